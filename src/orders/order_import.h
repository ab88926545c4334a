// The order import: every new handheld order of the destination
// (CABECERA_PEDIDOS / DETALLE_PEDIDOS with no FECHA_PROCESO) becomes a sales
// order (NVV) in the ERP's inbox (PDAENCA / PDADETA), numbered per seller and
// priced by the ERP's own lists, and is marked processed in the destination.
// One import is one transaction on the current connection: it lands
// completely or not at all. A failure rolls it back and adds one problem line.
//
// An order whose document key (type, number, customer) still collides with
// another document after numbering is left out of the cycle (no header, no
// lines), stays new for the next cycle, and is named in a problem line of its
// own; the other orders are imported and committed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/session.h"
#include "orders/clock.h"
#include "orders/price_resolution.h"

namespace orders {

// Prices one line as PriceResolver::RESUELVEPRECIO(modality, product,
// customer, customerBranch, company) does. Tests put a scripted pricing here.
using PriceLookup = std::function<ResolvedPrice(
    const std::string& modality, const std::string& product, const std::string& customer,
    const std::string& customerBranch, const std::string& company)>;

// The problem text of an import abandoned because a line's price could not be
// known (a look-up of pricing failed).
std::string UnknownPriceText(const std::string& failedStatement);

// What one import did.
struct ImportSummary {
  bool committed = false;
  long orders = 0;  // headers inserted into PDAENCA
  long lines = 0;   // lines inserted into PDADETA
  bool would_commit = false;  // a dry run got as far as the commit
};

// A line's values: VANELI = price x quantity x (1 - discount / 100) and the tax
// VANELI x VAT / 100, each rounded to whole units half away from zero, and
// VABRLI = VANELI + tax.
struct LineValues {
  double net = 0;
  double tax = 0;
  double gross = 0;
};
LineValues ComputeLineValues(double price, double quantity, double discountPercent,
                             double vatPercent);

// What an import did to each order, for a dry run's report.
struct ReportedLine {
  std::string lineId;  // ID_DETALLE_PEDIDO
  std::string product;
  double quantity = 0;
  double handheld_discount = 0;  // the handheld's DCTOVEN, the line's discount
  double vat = 0;
  ResolvedPrice price;           // the ERP's net unit price and DCTO1..DCTO4
  LineValues values;
};

struct ReportedOrder {
  std::string orderId;  // the destination's ID_PEDIDO
  std::string seller;   // KOFUDO
  std::string number;   // the number it gets
  std::string customer;
  std::string branch;   // as priced (the main branch for "CASAMATRIZ"); empty
                        // for an order set aside
  bool set_aside = false;  // its document key was taken: not imported
  std::vector<ReportedLine> lines;
  LineValues totals;    // the sums of its lines' values
};

struct ImportReport {
  std::vector<ReportedOrder> orders;
};

struct ImportOptions {
  // Every statement as in a real import, inside its transaction, ending with
  // ROLLBACK TRANSACTION instead of COMMIT TRANSACTION: nothing remains in
  // either database, seller numbers included.
  bool dry_run = false;
  // Filled with each order and line as the import numbers and prices them.
  ImportReport* report = nullptr;
  // Every number, look-up and line written with statements of its own, one
  // order or line at a time, instead of a few set-based statements. The
  // results are the same; kept to compare the two.
  bool per_line = false;
};

// Pricing many lines with a few statements: `gather(true)` makes the pricing
// record the look-ups it lacks instead of sending them, `fetch()` reads what
// was recorded set-based (false when nothing was), `gather(false)` ends it.
// The import prices every line while gathering until nothing is wanted, then
// prices them for real from what was read. Empty: each line is priced alone.
struct PriceGathering {
  std::function<void(bool on)> gather;
  std::function<bool()> fetch;
  // The look-ups gathering has recorded so far: a line whose pricing leaves
  // the count as it was needs nothing more, and is not priced again until
  // the real pricing. Empty: every line is priced on every stage.
  std::function<long()> misses;
};

// The collision problem line of an order left out of the cycle.
std::string CollisionProblem(const std::string& orderId, const std::string& number,
                             const std::string& customer);

// SECUENCIAPDA: builds the collation clause from cCollationOrigen and runs one
// import. `clock` gives the cycle's time (OBS) and date (markings); empty: the
// local clock. An origin collation that is not a collation name imports
// nothing: one problem line names it.
ImportSummary SECUENCIAPDA(db::Session& session, const PriceLookup& price,
                           const config::TInicio& ini, std::vector<std::string>& problems,
                           const Clock& clock = {}, const ImportOptions& options = {});

// The same with the service's price resolution; its kept look-ups are
// forgotten first, so every import reads the ERP's current values.
ImportSummary SECUENCIAPDA(db::Session& session, PriceResolver& resolver,
                           const config::TInicio& ini, std::vector<std::string>& problems,
                           const Clock& clock = {}, const ImportOptions& options = {});

// PDAENCAYDETA_PEDIDOS: one import with the given collation clause.
ImportSummary PDAENCAYDETA_PEDIDOS(db::Session& session, const PriceLookup& price,
                                   const config::TInicio& ini, const std::string& collationClause,
                                   std::vector<std::string>& problems, const Clock& clock = {},
                                   const ImportOptions& options = {},
                                   const PriceGathering& gathering = {});

}  // namespace orders
