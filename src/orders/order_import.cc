#include "orders/order_import.h"

#include <cstdio>

#include "config/collation.h"
#include "db/cursor.h"
#include "db/local_tables.h"
#include "db/statement.h"
#include "orders/numbering.h"
#include "orders/order_statements.h"
#include "orders/rounding.h"

namespace orders {
namespace {

constexpr const char* kProblemPrefix = "Problema -> ";

std::string RightTrim(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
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
    sql_ = ComposeImportStatements(ini, coll, TimeOfDay(now.seconds), now.today);
  }

  ImportSummary Run(std::vector<std::string>& problems) {
    ImportSummary summary;
    // Leftovers of an earlier, abandoned import on this connection; usually
    // there are none, so these results are not looked at.
    db::EJECUTESQL(session_, sql_.drop_headers);
    db::EJECUTESQL(session_, sql_.drop_lines);

    // The transaction statements are sent without collecting a message.
    if (!db::EJECUTESQL(session_, sql_.begin)) return Abandon(problems);
    const bool done =
        Exec(sql_.stage_headers) && NumberOrders() && Exec(sql_.head_office) &&
        SetCollisionsAside() && Exec(sql_.insert_headers, &summary.orders) &&
        Exec(sql_.take_keys) && Exec(sql_.stage_lines) && Exec(sql_.product_data) &&
        PriceLines() && Exec(sql_.link_lines) && Exec(sql_.insert_lines, &summary.lines) &&
        Exec(sql_.mark_orders) && Exec(sql_.mark_lines) && Exec(sql_.validate_headers) &&
        Exec(sql_.validate_lines) && Exec(sql_.totals);
    if (!done) return Abandon(problems);
    error_.clear();
    if (options_.dry_run) {
      // The end of a dry run: the rollback takes back every row written and
      // every number taken, and the staging tables made inside it.
      if (!db::EJECUTESQL(session_, sql_.rollback, &error_)) {
        problems.push_back(kProblemPrefix + error_);
        return ImportSummary{};
      }
      for (const auto& line : collisions_) problems.push_back(line);
      summary.would_commit = true;
      return summary;
    }
    if (!db::EJECUTESQL(session_, sql_.commit)) return Abandon(problems);

    db::EJECUTESQL(session_, sql_.drop_lines);
    db::EJECUTESQL(session_, sql_.drop_headers);
    for (const auto& line : collisions_) problems.push_back(line);
    summary.committed = true;
    return summary;
  }

 private:
  bool Exec(const std::string& sql, long* affected = nullptr) {
    return db::EJECUTESQL(session_, sql, &error_, affected);
  }

  ImportSummary Abandon(std::vector<std::string>& problems) {
    db::EJECUTESQL(session_, sql_.rollback);
    const std::string line = kProblemPrefix + error_;
    problems.push_back(line);
    session_.Trace(line);
    return ImportSummary{};
  }

  // Copies a query's whole result into the local table `name` (left open),
  // so that further statements can run while its rows are walked. A query or
  // copy that fails abandons the import: walking a partial result would import
  // orders unnumbered or unpriced.
  db::LocalTable* CopyToLocal(const std::string& sql, const std::string& name) {
    db::SqlRow row;
    bool found = false;
    db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found);
    if (!cursor) {
      db::LIBERACURSOR(session_, cursor);
      error_ = "SIN EXITO -> " + sql;
      return nullptr;
    }
    const bool copied = db::GENDBF(session_, cursor, row, name, false, "", {}, true, found);
    db::LIBERACURSOR(session_, cursor);
    db::LocalTable* table = copied ? session_.locals.Find(name) : nullptr;
    if (!table) {
      session_.locals.CIERRABORRA(name);
      error_ = "No se pudo crear la tabla local " + name;
    }
    return table;
  }

  // Gives each staged order its seller's next number, in the order read.
  bool NumberOrders() {
    db::LocalTable* headers = CopyToLocal(sql_.read_headers, "PasoE");
    if (!headers) return false;
    if (!options_.per_line) {
      const bool ok = NumberAllOrders(*headers);
      session_.locals.CIERRABORRA("PasoE");
      return ok;
    }
    bool ok = true;
    for (headers->GoTop(); ok && !headers->Eof(); headers->Skip()) {
      std::string number;
      ok = numbering_.DANUMEDOCPDA(headers->Get("KOFUDO").text(), headers->Get("ENDO").text(),
                                   &number, &error_) &&
           Exec(NumberUpdate(number, headers->Get("ID_PEDIDO").text()));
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
    if (!numbering_.NumberAll(orders, &numbers, &error_)) return false;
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
    for (bool more = cursor && found; more; more = db::SKIPSQL(cursor, row) != 0) {
      const std::string orderId = db::VCC(session_, row, "ID_PEDIDO").text();
      collisions_.push_back(CollisionProblem(orderId, db::VCC(session_, row, "NUDO").text(),
                                             db::VCC(session_, row, "ENDO").text()));
      if (ReportedOrder* order = Reported(orderId)) order->set_aside = true;
    }
    db::LIBERACURSOR(session_, cursor);
    // The removal is what keeps the data sound; a failed read only loses the
    // report, so only the removal can abandon the import.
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
        // No order is imported with a price that is not known.
        session_.locals.CIERRABORRA("Paso");
        error_ = price.status == PriceStatus::kNoSettingsRow
                     ? std::string(kNoSettingsProblem)
                     : UnknownPriceText(price.failed_statement);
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

std::string UnknownPriceText(const std::string& failedStatement) {
  return "Precio no resuelto, falló la consulta: " + failedStatement;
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
  return PDAENCAYDETA_PEDIDOS(session, price, ini, CollationClause(ini.cCollationOrigen),
                              problems, clock, options);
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
  return PDAENCAYDETA_PEDIDOS(session, price, ini, CollationClause(ini.cCollationOrigen), problems,
                              clock, options, gathering);
}

ImportSummary PDAENCAYDETA_PEDIDOS(db::Session& session, const PriceLookup& price,
                                   const config::TInicio& ini, const std::string& collationClause,
                                   std::vector<std::string>& problems, const Clock& clock,
                                   const ImportOptions& options,
                                   const PriceGathering& gathering) {
  ImportRun run(session, price, ini, collationClause, clock, options, gathering);
  return run.Run(problems);
}

}  // namespace orders
