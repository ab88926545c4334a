// --retry-order ID: asks for a held order (one the ERP refused) to be tried at
// the next order cycle. The held-orders record is a file in bases/, so this
// works from a separate process while the service runs; its next cycle sees
// the request.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace shell {

// Sets the retry of `order_id` in the record of `program_dir`/bases. Prints
// what it did on `out` and returns 0; when no such order is held, or the
// record cannot be read, says so on `errors` and returns 2.
int RunRetryOrder(const std::filesystem::path& program_dir, const std::string& order_id,
                  std::ostream& out, std::ostream& errors);

}  // namespace shell
