#include "shell/order_cycle.h"

namespace shell {

OrderCycle::OrderCycle(ProcessContext& ctx, orders::Clock clock)
    : ctx_(ctx),
      source_(ctx),
      cached_(source_),
      evaluator_(cached_, ctx.TABMACRO, ctx.CNUMEROEMPRESA, clock),
      resolver_(ctx, evaluator_, clock) {
  // Gathering the prices' look-ups covers the evaluator's reads too.
  resolver_.set_formula_cache(&cached_);
}

orders::ImportSummary OrderCycle::Run(const config::TInicio& ini,
                                      std::vector<std::string>& problems,
                                      const orders::ImportOptions& options) {
  cached_.Clear();  // what the evaluator read belongs to the previous import
  return orders::SECUENCIAPDA(ctx_, resolver_, ini, problems, {}, options);
}

std::string OrderSummaryLine(const orders::ImportSummary& summary) {
  return "orders: " + std::to_string(summary.orders) + " pedidos, " +
         std::to_string(summary.lines) + " lineas" +
         (summary.committed ? "" : ", sin confirmar");
}

}  // namespace shell
