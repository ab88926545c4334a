/*
 * Turns the held-orders record's answer to a retry request into a message and an exit status: 0
 * when the retry is set, 2 when the order is not held or the record fails.
 */
#include "shell/retry_order.h"

#include "orders/held_orders.h"
#include "platform/platform.h"

namespace shell {

int RunRetryOrder(const std::filesystem::path& program_dir, const std::string& order_id,
                  std::ostream& out, std::ostream& errors) {
  orders::HeldOrders held(program_dir / "bases" / orders::kHeldOrdersFileName);
  switch (held.RequestRetry(order_id)) {
    case orders::RetryRequest::kSet:
      out << "order " << order_id << " will be tried again at the next order cycle\n";
      return ui::kExitOk;
    case orders::RetryRequest::kNotHeld:
      errors << "quorix-velmora: order " << order_id << " is not held (" << held.file().string()
             << ")\n";
      return ui::kExitRefused;
    case orders::RetryRequest::kFailed:
      // A failure falls through to the shared message below, which uses the record's own error
      // text.
      break;
  }
  errors << "quorix-velmora: " << held.error() << "\n";
  return ui::kExitRefused;
}

}  // namespace shell
