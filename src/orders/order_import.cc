#include "orders/order_import.h"

#include <cstdio>

#include "config/collation.h"
#include "db/cursor.h"
#include "db/local_tables.h"
#include "db/statement.h"
#include "orders/numbering.h"
#include "orders/order_isolation.h"
#include "orders/order_statements.h"
#include "orders/rounding.h"
#include "orders/unsettled_orders.h"

namespace orders {
namespace {

constexpr const char* kProblemPrefix = "Problema -> ";

std::string RightTrim(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string TransactionLostText(const std::string& detail) {
  return "La transacción de la importación ya no estaba abierta en el servidor (" + detail +
         "); no se confirmó";
}

std::string MismatchProblemText(const std::string& orderId, long inDestination, long staged,
                                long linesRead, long headersInserted, long linesInserted) {
  return "Pedido " + orderId + " no coincide: " + std::to_string(inDestination) +
         " líneas en el destino, " + std::to_string(linesRead) + " leídas, " +
         std::to_string(linesInserted) + " insertadas; leído " + std::to_string(staged) +
         " veces, " + std::to_string(headersInserted) +
         " encabezados insertados; la importación se deshizo";
}

// The problem line that settles an import whose commit went unanswered.
std::string SettledText(const std::vector<std::string>& ids,
                        const std::vector<std::string>& processed) {
  const std::string count = std::to_string(ids.size());
  if (processed.size() == ids.size()) {
    return std::string(kProblemPrefix) + "La importación anterior de " + count +
           " pedidos, cuya confirmación quedó sin respuesta, sí se confirmó: sus pedidos "
           "figuran procesados";
  }
  if (processed.empty()) {
    return std::string(kProblemPrefix) + "La importación anterior de " + count +
           " pedidos, cuya confirmación quedó sin respuesta, no se confirmó: sus pedidos "
           "siguen pendientes y se importan de nuevo";
  }
  std::vector<std::string> pending;
  for (const std::string& id : ids) {
    bool done = false;
    for (const std::string& p : processed) done = done || p == RightTrim(id);
    if (!done) pending.push_back(RightTrim(id));
  }
  return std::string(kProblemPrefix) + "La importación anterior de " + count +
         " pedidos, cuya confirmación quedó sin respuesta, dejó solo " +
         std::to_string(processed.size()) + " procesados; revise los pendientes: " +
         Join(pending);
}

std::string TimeOfDay(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// A staged line with its ERP price, held from pricing to its update.
struct PricedLine {
  std::string orderId;
  std::string lineId;
  std::string number;  // the header's new number
  std::string product;
  std::string branch;  // the customer's branch the line was priced for
  double quantity = 0;
  double discount = 0;  // the handheld's DCTOVEN
  double vat = 0;       // POIVLI
  ResolvedPrice price;
};

// One import: the steps in order, every failure leading to the one rollback.
class ImportRun {
 public:
  ImportRun(db::Session& session, const PriceLookup& price, const config::TInicio& ini,
            const std::string& coll, const Clock& clock, const ImportOptions& options,
            const PriceGathering& gathering)
      : session_(session),
        price_(price),
        ini_(ini),
        options_(options),
        gathering_(gathering),
        numbering_(session, InboxHeaders(ini)) {
    const ClockReading now = clock ? clock() : LocalClock();
    sql_ = ComposeImportStatements(ini, coll, TimeOfDay(now.seconds), now.today,
                                   options.staging);
  }

  // How the run ended; complete once Run has returned.
  AttemptOutcome& outcome() { return outcome_; }

  ImportSummary Run(std::vector<std::string>& problems) {
    ImportSummary summary = RunSteps(problems);
    outcome_.summary = summary;
    outcome_.staged = staged_;
    if (summary.committed || summary.would_commit) {
      outcome_.end = AttemptEnd::kDone;
      outcome_.imported = imported_;
    }
    return summary;
  }

 private:
  ImportSummary RunSteps(std::vector<std::string>& problems) {
    ImportSummary summary;
    // An earlier import whose commit went unanswered is settled first: until
    // it is, nothing tells whether its orders are still new.
    if (!options_.unsettled_file.empty() && !options_.dry_run && !SettleEarlierCommit(problems)) {
      outcome_.end = AttemptEnd::kBeforeStaging;
      return summary;
    }
    // Leftovers of an earlier, abandoned import on this connection; usually
    // there are none, so these results are not looked at.
    db::EJECUTESQL(session_, sql_.drop_headers);
    db::EJECUTESQL(session_, sql_.drop_lines);

    if (!Exec(sql_.xact_abort) || !Exec(sql_.begin)) return Abandon(problems);
    // No box waits for a person while the transaction holds its locks: they
    // are shown once it has committed or rolled back (the end of this run).
    const ui::MessageHold hold(session_.platform);
    const bool done =
        Exec(sql_.stage_headers) && NumberOrders() && Exec(sql_.head_office) &&
        SetCollisionsAside() && Exec(sql_.insert_headers, &summary.orders) &&
        Exec(sql_.take_keys) && Exec(sql_.stage_lines) && Exec(sql_.product_data) &&
        PriceLines() && Exec(sql_.link_lines) && Exec(sql_.insert_lines, &summary.lines) &&
        Exec(sql_.mark_orders) && Exec(sql_.mark_lines) && Exec(sql_.validate_headers) &&
        Exec(sql_.validate_lines) && Exec(sql_.totals) && VerifyImported() &&
        TransactionStillOpen();
    if (!done) return Abandon(problems);
    error_.clear();
    if (options_.dry_run) {
      // The end of a dry run: the rollback takes back every row written and
      // every number taken, and the staging tables made inside it.
      if (!db::EJECUTESQL(session_, sql_.rollback, &error_)) {
        outcome_.end = AttemptEnd::kCommit;
        problems.push_back(kProblemPrefix + error_);
        return ImportSummary{};
      }
      for (const auto& line : collisions_) problems.push_back(line);
      summary.would_commit = true;
      return summary;
    }
    if (!Exec(sql_.commit)) {
      outcome_.end = AttemptEnd::kCommit;
      return CommitFailed(summary, problems);
    }

    db::EJECUTESQL(session_, sql_.drop_lines);
    db::EJECUTESQL(session_, sql_.drop_headers);
    for (const auto& line : collisions_) problems.push_back(line);
    summary.committed = true;
    return summary;
  }

  bool Exec(const std::string& sql, long* affected = nullptr) {
    return db::EJECUTESQL(session_, sql, &error_, affected);
  }

  // Rolls the attempt back. Its problem line is left in the outcome: the
  // caller gives it, or replaces it with the lines of the orders it holds.
  ImportSummary Abandon(std::vector<std::string>& /*problems*/) {
    // What failed is taken before the rollback, which clears it.
    if (step_ == AttemptEnd::kStatement) outcome_.failure = session_.last_failure;
    outcome_.end = staged_known_ ? step_ : AttemptEnd::kBeforeStaging;
    if (!outcome_.failure.message.empty()) {
      outcome_.reason = outcome_.failure.message;
    } else if (outcome_.reason.empty()) {
      outcome_.reason = error_;
    }
    db::EJECUTESQL(session_, sql_.rollback);
    outcome_.problem = kProblemPrefix + error_;
    session_.Trace(outcome_.problem);
    return ImportSummary{};
  }

  void Problem(std::vector<std::string>& problems, const std::string& line) {
    problems.push_back(line);
    session_.Trace(line);
  }

  // Checks, per staged order, that it was staged once, that it became one
  // inbox header, and that its lines read and inserted are as many as the
  // destination held (LINEAS). Keeps the ids of the orders the commit would
  // make processed.
  bool VerifyImported() {
    db::LocalTable* rows = CopyToLocal(sql_.verify, "PasoV");
    if (!rows) return false;
    imported_.clear();
    std::string first;
    long differing = 0;
    for (rows->GoTop(); !rows->Eof(); rows->Skip()) {
      const std::string id = RightTrim(rows->Get("ID_PEDIDO").text());
      const auto count = [&](const char* column) {
        return static_cast<long>(rows->Get(column).number());
      };
      const long lines = count("LINEAS"), staged = count("STAGED"), read = count("LINES_READ"),
                 headers = count("HEADERS_IN"), inserted = count("LINES_IN");
      if (staged != 1 || headers != 1 || read != lines || inserted != lines) {
        if (differing++ == 0) first = MismatchProblemText(id, lines, staged, read, headers, inserted);
      }
      imported_.push_back(id);
    }
    session_.locals.CIERRABORRA("PasoV");
    if (differing == 0) return true;
    step_ = AttemptEnd::kVerify;
    error_ = first;
    if (differing > 1) error_ += " (y " + std::to_string(differing - 1) + " pedidos más)";
    return false;
  }

  // The transaction the import began is the one open at the server: had the
  // server ended it (and the import not noticed), the commit would confirm
  // only what ran after, outside it.
  bool TransactionStillOpen() {
    if (Exec(sql_.check_transaction)) return true;
    step_ = AttemptEnd::kTransactionLost;
    error_ = TransactionLostText(error_);
    return false;
  }

  // The commit failed. A transaction still open is rolled back; whether the
  // server committed is then read from the orders the import marked. When
  // that cannot be read either, the outcome is unknown: the orders are kept
  // for the next import to settle.
  ImportSummary CommitFailed(const ImportSummary& attempted, std::vector<std::string>& problems) {
    const std::string failure = error_;
    db::EJECUTESQL(session_, sql_.rollback);
    if (imported_.empty()) {
      Problem(problems, kProblemPrefix + failure);
      return ImportSummary{};
    }
    std::vector<std::string> processed;
    if (ProcessedOrders(imported_, &processed, /*quiet=*/true)) {
      ImportSummary summary = attempted;
      if (processed.size() == imported_.size()) {
        // The server committed; only its answer failed.
        summary.committed = true;
        for (const auto& line : collisions_) problems.push_back(line);
        Problem(problems, std::string(kProblemPrefix) + "La confirmación respondió \"" +
                              failure + "\", pero los " + std::to_string(imported_.size()) +
                              " pedidos figuran procesados: la importación quedó confirmada");
        return summary;
      }
      Problem(problems, kProblemPrefix + failure);
      if (!processed.empty()) Problem(problems, SettledText(imported_, processed));
      return ImportSummary{};
    }
    ImportSummary summary = attempted;
    summary.commit_unknown = true;
    std::string line = std::string(kProblemPrefix) +
                       "Sin respuesta a la confirmación de la importación (" + failure +
                       "): no se sabe si se confirmaron sus " + std::to_string(imported_.size()) +
                       " pedidos; el próximo ciclo lo comprobará";
    std::string error;
    if (!SaveUnsettledOrders(options_.unsettled_file, imported_, &error)) {
      line += ". No se pudo guardar la lista de pedidos (" + error + "): " + Join(imported_);
    }
    Problem(problems, line);
    return summary;
  }

  // Reads which of `ids` the destination shows processed. False when the
  // read failed.
  bool ProcessedOrders(const std::vector<std::string>& ids, std::vector<std::string>* processed,
                       bool quiet) {
    processed->clear();
    db::LocalTable* rows = CopyToLocal(ProcessedOrdersQuery(ini_, ids), "PasoS", quiet);
    if (!rows) return false;
    for (rows->GoTop(); !rows->Eof(); rows->Skip()) {
      processed->push_back(RightTrim(rows->Get("ID_PEDIDO").text()));
    }
    session_.locals.CIERRABORRA("PasoS");
    return true;
  }

  // Settles the outcome of an earlier import whose commit went unanswered,
  // with one problem line that tells it. False (with a problem line) when it
  // cannot be settled now: this import then waits, as its orders' state is
  // not known.
  bool SettleEarlierCommit(std::vector<std::string>& problems) {
    std::vector<std::string> ids;
    std::string error;
    if (!LoadUnsettledOrders(options_.unsettled_file, &ids, &error)) {
      Problem(problems, std::string(kProblemPrefix) +
                            "No se pudo leer la lista de pedidos sin confirmar: " + error);
      return false;
    }
    if (ids.empty()) return ForgetOrComplain(problems);
    std::vector<std::string> processed;
    if (!ProcessedOrders(ids, &processed, false)) {
      Problem(problems, std::string(kProblemPrefix) +
                            "No se pudo comprobar si se confirmó la importación anterior (" +
                            error_ + "); se comprobará en el próximo ciclo");
      return false;
    }
    Problem(problems, SettledText(ids, processed));
    return ForgetOrComplain(problems);
  }

  bool ForgetOrComplain(std::vector<std::string>& problems) {
    std::string error;
    if (ForgetUnsettledOrders(options_.unsettled_file, &error)) return true;
    Problem(problems, std::string(kProblemPrefix) +
                          "No se pudo borrar la lista de pedidos sin confirmar: " + error);
    return false;
  }

  // Copies a query's whole result into the local table `name` (left open),
  // so that further statements can run while its rows are walked. A query or
  // copy that fails abandons the import: walking a partial result would import
  // orders unnumbered or unpriced.
  db::LocalTable* CopyToLocal(const std::string& sql, const std::string& name,
                              bool quiet = false) {
    db::SqlRow row;
    bool found = false;
    std::string driver_text;
    db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found, quiet, &driver_text);
    if (!cursor) {
      db::LIBERACURSOR(session_, cursor);
      error_ = "SIN EXITO -> " + (driver_text.empty() ? "" : driver_text + " -> ") + sql;
      return nullptr;
    }
    std::string fetch_error;  // set only when a fetch failed part way
    const bool copied =
        db::GENDBF(session_, cursor, row, name, false, "", {}, true, found, &fetch_error);
    db::LIBERACURSOR(session_, cursor);
    db::LocalTable* table = copied ? session_.locals.Find(name) : nullptr;
    if (!table) {
      session_.locals.CIERRABORRA(name);
      error_ = !fetch_error.empty() ? db::FetchFailureText(fetch_error, sql)
                                    : "No se pudo crear la tabla local " + name;
    }
    return table;
  }

  // Gives each staged order its seller's next number, in the order read.
  bool NumberOrders() {
    db::LocalTable* headers = CopyToLocal(sql_.read_headers, "PasoE");
    if (!headers) return false;
    // From here the attempt knows its orders: a failure about one of them
    // can be traced to it.
    for (headers->GoTop(); !headers->Eof(); headers->Skip()) {
      staged_.push_back({RightTrim(headers->Get("ID_PEDIDO").text()),
                         RightTrim(headers->Get("KOFUDO").text()),
                         RightTrim(headers->Get("ENDO").text())});
    }
    staged_known_ = true;
    if (!options_.per_line) {
      const bool ok = NumberAllOrders(*headers);
      session_.locals.CIERRABORRA("PasoE");
      return ok;
    }
    bool ok = true;
    for (headers->GoTop(); ok && !headers->Eof(); headers->Skip()) {
      std::string number;
      ok = numbering_.DANUMEDOCPDA(headers->Get("KOFUDO").text(), headers->Get("ENDO").text(),
                                   &number, &error_);
      if (!ok) NumberingFailed(headers->Get("KOFUDO").text());
      ok = ok && Exec(NumberUpdate(number, headers->Get("ID_PEDIDO").text()));
      if (ok) AddToReport(*headers, number);
    }
    session_.locals.CIERRABORRA("PasoE");
    return ok;
  }

  // The numbers of every staged order in a few statements.
  bool NumberAllOrders(db::LocalTable& headers) {
    std::vector<std::pair<std::string, std::string>> orders;
    for (headers.GoTop(); !headers.Eof(); headers.Skip()) {
      orders.push_back({headers.Get("KOFUDO").text(), headers.Get("ENDO").text()});
    }
    std::vector<std::string> numbers;
    if (!numbering_.NumberAll(orders, &numbers, &error_)) {
      NumberingFailed("");
      return false;
    }
    std::vector<std::pair<std::string, std::string>> updates;
    size_t i = 0;
    for (headers.GoTop(); !headers.Eof(); headers.Skip(), ++i) {
      updates.push_back({headers.Get("ID_PEDIDO").text(), numbers[i]});
      AddToReport(headers, numbers[i]);
    }
    for (const std::string& sql : NumberUpdates(updates)) {
      if (!Exec(sql)) return false;
    }
    return true;
  }

  // The numbering gave up. Without a failed statement it was the data: a
  // seller's counter with no next number, or too many numbers taken.
  void NumberingFailed(const std::string& seller) {
    if (session_.LastFailed()) return;
    step_ = AttemptEnd::kNumbering;
    // Too many taken numbers leave the problem text empty, as ever; the
    // reason a held order is given names it.
    if (error_.empty()) {
      outcome_.reason = "Más de " + std::to_string(kMaxTakenNumbers) + " números ya tomados" +
                        (seller.empty() ? std::string() : " del vendedor " + RightTrim(seller));
    }
  }

  // Adds the order at the headers' position, numbered, to the report.
  void AddToReport(db::LocalTable& headers, const std::string& number) {
    if (!options_.report) return;
    ReportedOrder order;
    order.orderId = RightTrim(headers.Get("ID_PEDIDO").text());
    order.seller = RightTrim(headers.Get("KOFUDO").text());
    order.number = number;
    order.customer = RightTrim(headers.Get("ENDO").text());
    options_.report->orders.push_back(order);
  }

  // Takes out of the cycle every staged header whose document key is taken,
  // remembering a problem line for each.
  bool SetCollisionsAside() {
    db::SqlRow row;
    bool found = false;
    db::Cursor cursor = db::CREARCURSOR(session_, row, sql_.read_collisions, found);
    int next = cursor && found ? 1 : 0;
    std::string fetch_error;
    for (; next == 1; next = db::SKIPSQL(cursor, row, &fetch_error)) {
      const std::string orderId = db::VCC(session_, row, "ID_PEDIDO").text();
      collisions_.push_back(CollisionProblem(orderId, db::VCC(session_, row, "NUDO").text(),
                                             db::VCC(session_, row, "ENDO").text()));
      if (ReportedOrder* order = Reported(orderId)) order->set_aside = true;
    }
    db::LIBERACURSOR(session_, cursor);
    // A read that failed part way would leave orders set aside without their
    // problem lines, and reported as imported: the import gives up.
    if (next == db::kFetchFailed) {
      error_ = db::FetchFailureText(fetch_error, sql_.read_collisions);
      return false;
    }
    // The removal is what keeps the data sound; a query that could not run
    // only loses the report, so otherwise only the removal can abandon the
    // import.
    return Exec(sql_.drop_collisions);
  }

  // Prices every staged line, then writes the prices and values line by line.
  bool PriceLines() {
    db::LocalTable* lines = CopyToLocal(sql_.read_lines, "Paso");
    if (!lines) return false;
    if (gathering_.gather && gathering_.fetch && !options_.per_line) Gather(*lines);
    std::vector<PricedLine> priced;
    for (lines->GoTop(); !lines->Eof(); lines->Skip()) {
      const std::string product = RightTrim(lines->Get("KOPR").text());
      const std::string branch = RightTrim(lines->Get("SUC_CLI").text());
      const auto price = price_(ini_.cModalidad, product, RightTrim(lines->Get("ENDO").text()),
                                branch, ini_.cEmpresa);
      if (!price.priced()) {
        // No order is imported with a price that is not known. The pricing's
        // failed look-up was its last statement: its diagnostic tells whether
        // the line's data caused it.
        step_ = AttemptEnd::kPricing;
        outcome_.failure = session_.last_failure;
        session_.locals.CIERRABORRA("Paso");
        error_ = price.status == PriceStatus::kNoSettingsRow
                     ? std::string(kNoSettingsProblem)
                     : UnknownPriceText(price.failed_statement, price.failed_text);
        return false;
      }
      priced.push_back({lines->Get("ID_PEDIDO").text(), lines->Get("ID_DETALLE_PEDIDO").text(),
                        RightTrim(lines->Get("NUDOENCA").text()), product, branch,
                        lines->Get("CAPRCO1").number(), lines->Get("DCTOVEN").number(),
                        lines->Get("POIVLI").number(), price});
    }
    session_.locals.CIERRABORRA("Paso");

    std::vector<PricedLineUpdate> updates;
    for (const PricedLine& line : priced) {
      const LineValues values =
          ComputeLineValues(line.price.price, line.quantity, line.discount, line.vat);
      if (ReportedOrder* order = Reported(line.orderId)) {
        order->lines.push_back({RightTrim(line.lineId), line.product, line.quantity,
                                line.discount, line.vat, line.price, values});
        order->branch = line.branch;
        order->totals.net += values.net;
        order->totals.tax += values.tax;
        order->totals.gross += values.gross;
      }
      PricedLineUpdate update;
      update.number = line.number;
      update.price = line.price.price;
      update.net = values.net;
      update.gross = values.gross;
      for (int i = 0; i < 4; ++i) update.discounts[i] = line.price.discounts[i];
      update.lineId = line.lineId;
      update.orderId = line.orderId;
      if (options_.per_line) {
        if (!Exec(LinePriceUpdate(update))) return false;
      } else {
        updates.push_back(update);
      }
    }
    for (const std::string& sql : LinePriceUpdates(updates)) {
      if (!Exec(sql)) return false;
    }
    return true;
  }

  // Prices every line while gathering, and reads what the prices lacked,
  // until nothing is lacking (or a bound on the stages is reached: what is
  // still lacking is then read line by line).
  void Gather(db::LocalTable& lines) {
    constexpr int kMaxStages = 12;
    struct Key {
      std::string product, customer, branch;
    };
    std::vector<Key> pending;
    for (lines.GoTop(); !lines.Eof(); lines.Skip()) {
      pending.push_back({RightTrim(lines.Get("KOPR").text()), RightTrim(lines.Get("ENDO").text()),
                         RightTrim(lines.Get("SUC_CLI").text())});
    }
    gathering_.gather(true);
    for (int stage = 0; stage < kMaxStages && !pending.empty(); ++stage) {
      std::vector<Key> still;
      for (const Key& key : pending) {
        const long before = gathering_.misses ? gathering_.misses() : -1;
        price_(ini_.cModalidad, key.product, key.customer, key.branch, ini_.cEmpresa);
        if (before < 0 || gathering_.misses() != before) still.push_back(key);
      }
      pending = std::move(still);
      if (!gathering_.fetch()) break;
    }
    gathering_.gather(false);
  }

  // The reported order with destination id `orderId`; null without a report.
  ReportedOrder* Reported(const std::string& orderId) {
    if (!options_.report) return nullptr;
    for (ReportedOrder& order : options_.report->orders) {
      if (order.orderId == RightTrim(orderId)) return &order;
    }
    return nullptr;
  }

  db::Session& session_;
  const PriceLookup& price_;
  const config::TInicio& ini_;
  const ImportOptions& options_;
  const PriceGathering& gathering_;
  DocumentNumbering numbering_;
  ImportStatements sql_;
  std::string error_;  // the failing step's message
  std::vector<std::string> collisions_;
  std::vector<std::string> imported_;  // the orders the commit makes processed
  std::vector<StagedOrder> staged_;    // the orders read for numbering
  bool staged_known_ = false;          // the staged orders were read
  AttemptEnd step_ = AttemptEnd::kStatement;  // what a failure is, unless a step says
  AttemptOutcome outcome_;
};

}  // namespace

LineValues ComputeLineValues(double price, double quantity, double discountPercent,
                             double vatPercent) {
  LineValues v;
  v.net = RoundHalfAway(price * quantity * (1.0 - discountPercent / 100.0), 0);
  v.tax = RoundHalfAway(v.net * vatPercent / 100.0, 0);
  v.gross = v.net + v.tax;
  return v;
}

std::string UnknownPriceText(const std::string& failedStatement, const std::string& driverText) {
  return "Precio no resuelto, falló la consulta: " + failedStatement +
         (driverText.empty() ? std::string() : " -> " + driverText);
}

std::string TransactionLostProblem(const std::string& detail) {
  return kProblemPrefix + TransactionLostText(detail);
}

std::string MismatchProblem(const std::string& orderId, long inDestination, long staged,
                            long linesRead, long headersInserted, long linesInserted) {
  return kProblemPrefix + MismatchProblemText(RightTrim(orderId), inDestination, staged,
                                              linesRead, headersInserted, linesInserted);
}

std::string CollisionProblem(const std::string& orderId, const std::string& number,
                             const std::string& customer) {
  return std::string(kProblemPrefix) + "Pedido " + RightTrim(orderId) +
         " no importado: el documento NVV " + RightTrim(number) + " del cliente " +
         RightTrim(customer) + " ya existe; queda pendiente para el próximo ciclo";
}

namespace {

// An origin collation that is not a collation name: one problem line, and no
// order is read or written (its comparisons could not run as meant).
bool RefusedCollation(db::Session& session, const config::TInicio& ini,
                      std::vector<std::string>& problems) {
  const std::string bad = config::CollationProblem("de origen", ini.cCollationOrigen);
  if (bad.empty()) return false;
  const std::string line = std::string(kProblemPrefix) + bad + "; importación no efectuada";
  problems.push_back(line);
  session.Trace(line);
  return true;
}

}  // namespace

ImportSummary SECUENCIAPDA(db::Session& session, const PriceLookup& price,
                           const config::TInicio& ini, std::vector<std::string>& problems,
                           const Clock& clock, const ImportOptions& options) {
  if (RefusedCollation(session, ini, problems)) return {};
  return ImportIsolating(session, price, ini, CollationClause(ini.cCollationOrigen), problems,
                         clock, options, PriceGathering{});
}

ImportSummary SECUENCIAPDA(db::Session& session, PriceResolver& resolver,
                           const config::TInicio& ini, std::vector<std::string>& problems,
                           const Clock& clock, const ImportOptions& options) {
  if (RefusedCollation(session, ini, problems)) return {};
  resolver.ClearCache();
  PriceGathering gathering;
  gathering.gather = [&resolver](bool on) { resolver.set_gathering(on); };
  gathering.fetch = [&resolver] { return resolver.FetchWanted(); };
  gathering.misses = [&resolver] { return resolver.gathering_misses(); };
  const PriceLookup price = [&resolver](const std::string& modality, const std::string& product,
                                        const std::string& customer,
                                        const std::string& customerBranch,
                                        const std::string& company) {
    return resolver.RESUELVEPRECIO(modality, product, customer, customerBranch, company);
  };
  return ImportIsolating(session, price, ini, CollationClause(ini.cCollationOrigen), problems,
                         clock, options, gathering);
}

AttemptOutcome RunImportAttempt(db::Session& session, const PriceLookup& price,
                                const config::TInicio& ini, const std::string& collationClause,
                                std::vector<std::string>& problems, const Clock& clock,
                                const ImportOptions& options, const PriceGathering& gathering) {
  ImportRun run(session, price, ini, collationClause, clock, options, gathering);
  run.Run(problems);
  return std::move(run.outcome());
}

ImportSummary PDAENCAYDETA_PEDIDOS(db::Session& session, const PriceLookup& price,
                                   const config::TInicio& ini, const std::string& collationClause,
                                   std::vector<std::string>& problems, const Clock& clock,
                                   const ImportOptions& options,
                                   const PriceGathering& gathering) {
  AttemptOutcome outcome =
      RunImportAttempt(session, price, ini, collationClause, problems, clock, options, gathering);
  if (!outcome.problem.empty()) problems.push_back(outcome.problem);
  return outcome.summary;
}

}  // namespace orders
