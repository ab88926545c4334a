#include "orders/order_isolation.h"

#include <algorithm>
#include <set>
#include <utility>

#include "db/failure.h"

namespace orders {

bool IsolatesOrder(const AttemptOutcome& outcome) {
  // Nothing staged: the failure cannot be traced to an order.
  if (outcome.staged.empty()) return false;
  switch (outcome.end) {
    case AttemptEnd::kStatement:
    case AttemptEnd::kPricing:
      // Only the values written can be one order's doing: a constraint or a
      // trigger of the site refusing them, a duplicate key, a conversion,
      // overflow, truncation or division by zero, a NULL into NOT NULL. A
      // syntax or name error is the import's own text against this schema:
      // the same for every order (isolating would hold every one). A lost
      // connection, time limit, deadlock or lost transaction says nothing of
      // the data; the next cycle tries again.
      return db::ClassifyFailure(outcome.failure) == db::FailureClass::kDataValue;
    case AttemptEnd::kNumbering:
      // A seller's counter with no next number of its width, or too many of
      // its numbers taken: the data of that seller's orders.
      return true;
    case AttemptEnd::kDone:
    case AttemptEnd::kBeforeStaging:  // no order staged yet: nothing to trace it to
    case AttemptEnd::kVerify:  // inbox rows differ: the server or a concurrent writer
    case AttemptEnd::kTransactionLost:  // the server ended the transaction
    case AttemptEnd::kCommit:  // its outcome is settled by its own rules
      return false;
  }
  return false;
}

namespace {

constexpr const char* kProblemPrefix = "Problema -> ";

std::vector<std::string> Ids(std::vector<StagedOrder>::const_iterator begin,
                             std::vector<StagedOrder>::const_iterator end) {
  std::vector<std::string> ids;
  for (auto it = begin; it != end; ++it) ids.push_back(it->id);
  return ids;
}

class Isolation {
 public:
  Isolation(db::Session& session, const PriceLookup& price, const config::TInicio& ini,
            const std::string& coll, std::vector<std::string>& problems, const Clock& clock,
            const ImportOptions& options, const PriceGathering& gathering)
      : session_(session),
        price_(price),
        ini_(ini),
        coll_(coll),
        problems_(problems),
        options_(options),
        gathering_(gathering) {
    // Every attempt writes the time and date of the cycle's start.
    const ClockReading start = clock ? clock() : LocalClock();
    clock_ = [start] { return start; };
    now_ = options.held_now ? options.held_now() : HeldClock::now();
  }

  ImportSummary Run() {
    ReadHolds();
    AttemptOutcome first = Attempt(options_.staging.only);
    if (first.end != AttemptEnd::kDone) {
      if (IsolatesOrder(first)) {
        Search(first);
      } else {
        GiveProblem(first);
      }
    }
    SettleHolds();
    return summary_;
  }

 private:
  // One attempt over `only` (empty: every pending order), the held orders
  // left out. Its summary is added to the cycle's.
  AttemptOutcome Attempt(const std::vector<std::string>& only) {
    ImportOptions options = options_;
    options.staging.only = only;
    options.staging.excluded.insert(options.staging.excluded.end(), excluded_.begin(),
                                    excluded_.end());
    // A failed attempt's orders are not reported: they are tried again.
    ImportReport report;
    if (options_.report) options.report = &report;
    AttemptOutcome outcome =
        RunImportAttempt(session_, price_, ini_, coll_, problems_, clock_, options, gathering_);
    summary_.orders += outcome.summary.orders;
    summary_.lines += outcome.summary.lines;
    summary_.committed = summary_.committed || outcome.summary.committed;
    summary_.would_commit = summary_.would_commit || outcome.summary.would_commit;
    summary_.commit_unknown = summary_.commit_unknown || outcome.summary.commit_unknown;
    if (outcome.end == AttemptEnd::kDone) {
      imported_.insert(outcome.imported.begin(), outcome.imported.end());
      if (options_.report) {
        for (ReportedOrder& order : report.orders) options_.report->orders.push_back(order);
      }
    }
    return outcome;
  }

  // Finds the orders responsible for `failed`'s failure among its staged
  // orders, importing the others. False when an attempt failed otherwise:
  // the cycle ends there.
  bool Search(const AttemptOutcome& failed) {
    const std::vector<StagedOrder>& orders = failed.staged;
    if (orders.size() == 1) {
      HoldOrder(orders.front(), failed.reason);
      return true;
    }
    const auto middle = orders.begin() + static_cast<long>((orders.size() + 1) / 2);
    for (const auto& part : {Ids(orders.begin(), middle), Ids(middle, orders.end())}) {
      AttemptOutcome outcome = Attempt(part);
      if (outcome.end == AttemptEnd::kDone) continue;
      // A part staging as many orders as the whole would search forever.
      if (!IsolatesOrder(outcome) || outcome.staged.size() >= orders.size()) {
        GiveProblem(outcome);
        return false;
      }
      if (!Search(outcome)) return false;
    }
    return true;
  }

  void GiveProblem(const AttemptOutcome& outcome) {
    if (!outcome.problem.empty()) problems_.push_back(outcome.problem);
  }

  void Problem(const std::string& line) {
    problems_.push_back(line);
    session_.Trace(line);
  }

  // A single order the ERP refused: held with its reason (a dry run only
  // reports it), named once.
  void HoldOrder(const StagedOrder& order, const std::string& reason) {
    refused_.insert(order.id);
    HeldOrder held;
    held.order_id = order.id;
    held.seller = order.seller;
    held.customer = order.customer;
    held.reason = reason;
    const std::string line = HeldOrderProblem(order.id, order.seller, order.customer, reason);
    if (options_.dry_run) {
      if (options_.report) {
        options_.report->held.push_back(held);
      } else {
        Problem(line);
      }
      return;
    }
    if (!options_.held) {
      Problem(line);
      return;
    }
    // Read after the rollback: the rows as the destination holds them.
    const auto prints = ReadHeldFingerprints(session_, ini_.BaseDestino, {order.id});
    const auto found = prints.find(order.id);
    if (found != prints.end()) held.fingerprint = found->second;
    bool announce = false;
    if (!options_.held->Hold(held, now_, &announce)) {
      Problem(line + " (no se pudo registrar como retenido: " + options_.held->error() + ")");
      return;
    }
    if (announce) Problem(line);
  }

  // Leaves out the held orders with no reason to be tried again. A record
  // that cannot be read is said, and nothing is left out.
  void ReadHolds() {
    if (!options_.held) return;
    std::vector<HeldOrder> held;
    if (!options_.held->List(&held)) {
      Problem(std::string(kProblemPrefix) + "No se pudo leer el registro de pedidos retenidos: " +
              options_.held->error());
      return;
    }
    if (held.empty()) return;
    std::vector<std::string> ids;
    for (const HeldOrder& order : held) ids.push_back(order.order_id);
    const auto current = ReadHeldFingerprints(session_, ini_.BaseDestino, ids);
    std::vector<std::string> excluded;
    if (!options_.held->Excluded(current, now_, options_.retry_after, &excluded)) {
      Problem(std::string(kProblemPrefix) + "No se pudo leer el registro de pedidos retenidos: " +
              options_.held->error());
      return;
    }
    excluded_ = excluded;
    for (const std::string& id : ids) {
      if (std::find(excluded.begin(), excluded.end(), id) == excluded.end()) retried_.insert(id);
    }
  }

  // The held orders tried this cycle: released when imported, marked tried
  // when their try ended without a verdict (held again already when refused).
  void SettleHolds() {
    if (options_.dry_run || !options_.held) return;
    bool failed = false;
    for (const std::string& id : retried_) {
      if (refused_.count(id) > 0) continue;
      const bool ok = imported_.count(id) > 0 ? options_.held->Release(id)
                                              : options_.held->MarkTried(id, now_);
      if (!ok && !failed) {
        failed = true;
        Problem(std::string(kProblemPrefix) +
                "No se pudo actualizar el registro de pedidos retenidos: " +
                options_.held->error());
      }
    }
  }

  db::Session& session_;
  const PriceLookup& price_;
  const config::TInicio& ini_;
  const std::string& coll_;
  std::vector<std::string>& problems_;
  const ImportOptions& options_;
  const PriceGathering& gathering_;
  Clock clock_;
  HeldClock::time_point now_;
  ImportSummary summary_;
  std::vector<std::string> excluded_;  // held orders left out
  std::set<std::string> retried_;      // held orders tried this cycle
  std::set<std::string> refused_;      // orders held this cycle
  std::set<std::string> imported_;     // orders committed this cycle
};

}  // namespace

ImportSummary ImportIsolating(db::Session& session, const PriceLookup& price,
                              const config::TInicio& ini, const std::string& collationClause,
                              std::vector<std::string>& problems, const Clock& clock,
                              const ImportOptions& options, const PriceGathering& gathering) {
  Isolation isolation(session, price, ini, collationClause, problems, clock, options, gathering);
  return isolation.Run();
}

}  // namespace orders
