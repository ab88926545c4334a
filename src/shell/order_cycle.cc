/*
 * Keeps one chain of formula reading over a single database session: a session-backed source feeds
 * a cache, the evaluator reads through that cache, and the resolver uses the evaluator and is also
 * given the cache. Run clears the cache, fills in the import options the caller left unset, and
 * hands everything to SECUENCIAPDA.
 */
#include "shell/order_cycle.h"

#include <utility>

namespace shell {

// The initializers follow the order the fields are declared in, and each one is built from the
// field before it, so reordering the fields would pass a member an unbuilt neighbour.
OrderCycle::OrderCycle(db::Session& session, const orders::Catalogue& catalogue,
                       std::string company, orders::Clock clock)
    : session_(session),
      source_(session),
      cached_(source_),
      evaluator_(cached_, catalogue, std::move(company), clock),
      resolver_(session, evaluator_, clock) {
  // Gathering the prices' look-ups covers the evaluator's reads too.
  resolver_.set_formula_cache(&cached_);
}

OrderCycle::OrderCycle(ProcessContext& ctx, orders::Clock clock)
    : OrderCycle(ctx, ctx.TABMACRO, ctx.CNUMEROEMPRESA, std::move(clock)) {}

orders::ImportSummary OrderCycle::Run(const config::TInicio& ini,
                                      std::vector<std::string>& problems,
                                      const orders::ImportOptions& options) {
  cached_.Clear();  // what the evaluator read belongs to the previous import
  orders::ImportOptions given = options;
  // Options the caller sets win; a dry run never receives the unsettled file.
  if (!given.dry_run && given.unsettled_file.empty()) given.unsettled_file = unsettled_file_;
  if (!given.held && held_) given.held = &*held_;
  // The retry wait always comes from the INI, in minutes, overriding any caller value.
  given.retry_after = std::chrono::minutes(ini.nReintentarPedidos);
  return orders::SECUENCIAPDA(session_, resolver_, ini, problems, {}, given);
}

std::string OrderSummaryLine(const orders::ImportSummary& summary) {
  // committed takes precedence: 3 orders with 7 lines rolled back give "orders: 3 pedidos, 7
  // lineas, sin confirmar".
  return "orders: " + std::to_string(summary.orders) + " pedidos, " +
         std::to_string(summary.lines) + " lineas" +
         (summary.committed        ? ""
          : summary.commit_unknown ? ", confirmación desconocida"
                                   : ", sin confirmar");
}

}  // namespace shell
