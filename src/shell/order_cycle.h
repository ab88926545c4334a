// The order cycle's pricing machinery for the life of the process: the formula
// evaluator over the database (its look-ups reused within one import), and the
// price resolver. Run() is one order import (SECUENCIAPDA).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orders/cached_formula_source.h"
#include "orders/formula.h"
#include "orders/formula_source.h"
#include "orders/order_import.h"
#include "orders/price_resolution.h"
#include "shell/process_context.h"

namespace shell {

class OrderCycle {
 public:
  // Works on `session` (the order cycle's own in the service), with the
  // formula catalogue and the active company `company`; `session` and
  // `catalogue` must outlive the cycle. An empty clock reads the local one.
  OrderCycle(db::Session& session, const orders::Catalogue& catalogue, std::string company,
             orders::Clock clock = {});
  // On the process's own session, with the catalogue and active company as
  // start-up left them. `ctx` must outlive the cycle.
  explicit OrderCycle(ProcessContext& ctx, orders::Clock clock = {});

  orders::ImportSummary Run(const config::TInicio& ini, std::vector<std::string>& problems,
                            const orders::ImportOptions& options = {});

  // Where an import whose commit went unanswered keeps its orders for the
  // next one to settle (the program's bases/ directory holds it); empty, as
  // built: nothing is kept. A dry run never keeps or settles anything.
  void set_unsettled_file(std::filesystem::path file) { unsettled_file_ = std::move(file); }

  // The record of held orders (bases/held_orders.db): the import leaves out
  // the held orders with no reason to be tried, holds the orders the ERP
  // refuses and releases those that import; a dry run only reads it. Not
  // set, as built: refused orders are named but not held.
  void set_held_file(std::filesystem::path file) { held_.emplace(std::move(file)); }

  orders::PriceResolver& resolver() { return resolver_; }
  orders::FormulaEvaluator& evaluator() { return evaluator_; }
  db::Session& session() { return session_; }

 private:
  db::Session& session_;
  orders::SessionFormulaSource source_;
  orders::CachedFormulaSource cached_;
  orders::FormulaEvaluator evaluator_;
  orders::PriceResolver resolver_;
  std::filesystem::path unsettled_file_;
  std::optional<orders::HeldOrders> held_;
};

// "orders: N pedidos, M lineas" (+ ", sin confirmar" when rolled back, or
// ", confirmación desconocida" when the commit went unanswered).
std::string OrderSummaryLine(const orders::ImportSummary& summary);

}  // namespace shell
