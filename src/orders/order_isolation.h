// Isolation of refused orders: one order the ERP refuses (a constraint, a
// trigger of the site, a value that does not fit, a seller's counter with no
// next number) does not hold back the other orders of the cycle.
//
// The cycle's import is first tried whole, exactly as a single import: one
// transaction, the same statements. When it fails on something one order's
// data can cause (IsolatesOrder), its staged orders are searched by halving:
// the first half is tried, then the second, each attempt its own transaction
// restricted to its orders; a half that fails the same way is halved again,
// down to single orders. A single order that fails is held (HeldOrders) and
// named in a problem line; every other order is imported. A failed attempt is
// rolled back whole, so the seller numbers it took are free again; the
// attempts that commit keep everything an import gives. One bad order among
// N costs about 2 x log2(N) attempts.
//
// Any other failure (the connection, a time limit, a deadlock, the import's
// own statement texts, the verification before the commit, the commit) ends
// the cycle at once with its problem line, as a single import does.
//
// Held orders are left out of the staging until their rows change, their
// wait has passed or a retry is asked (HeldOrders::Excluded); one that now
// imports is released, one refused again is held again (named again only when
// its reason changed), one whose try ended for another reason is marked tried.
// A dry run searches the same way, every attempt rolled back, and reports the
// orders it would hold without writing the record.
#pragma once

#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/session.h"
#include "orders/order_import.h"

namespace orders {

// Whether a failed attempt's failure can be one order's doing, so that its
// staged orders are searched for the one responsible.
bool IsolatesOrder(const AttemptOutcome& outcome);

// The cycle's import with isolation of refused orders and the held-orders
// record of `options.held`.
ImportSummary ImportIsolating(db::Session& session, const PriceLookup& price,
                              const config::TInicio& ini, const std::string& collationClause,
                              std::vector<std::string>& problems, const Clock& clock,
                              const ImportOptions& options, const PriceGathering& gathering);

}  // namespace orders
