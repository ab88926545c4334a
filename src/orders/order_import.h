// The order import: every new handheld order of the destination
// (CABECERA_PEDIDOS / DETALLE_PEDIDOS with no FECHA_PROCESO) becomes a sales
// order (NVV) in the ERP's inbox (PDAENCA / PDADETA), numbered per seller and
// priced by the ERP's own lists, and is marked processed in the destination.
// One import is one transaction on the current connection, with XACT_ABORT
// on: it lands completely or not at all. A failure rolls it back and adds one
// problem line. It takes at most `nPedidosPorCiclo` orders, the oldest
// captured first; the rest wait for the next imports.
//
// Before the commit the import checks that every staged order became one
// inbox header with all its lines (as many as the destination held when the
// order was staged), and that its transaction is still the one open at the
// server; anything else rolls back, naming what differed. A commit that goes
// unanswered (the connection lost) is told as of unknown outcome: its orders
// are kept in a file (ImportOptions::unsettled_file) and the next import
// settles it from their FECHA_PROCESO before anything else, and says so.
//
// An order whose document key (type, number, customer) still collides with
// another document after numbering is left out of the cycle (no header, no
// lines), stays new for the next cycle, and is named in a problem line of its
// own; the other orders are imported and committed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/session.h"
#include "orders/clock.h"
#include "orders/held_orders.h"
#include "orders/order_statements.h"
#include "orders/price_resolution.h"

namespace orders {

// Prices one line as PriceResolver::RESUELVEPRECIO(modality, product,
// customer, customerBranch, company) does. Tests put a scripted pricing here.
using PriceLookup = std::function<ResolvedPrice(
    const std::string& modality, const std::string& product, const std::string& customer,
    const std::string& customerBranch, const std::string& company)>;

// The problem text of an import abandoned because a line's price could not be
// known (a look-up of pricing failed): the statement, then " -> " and the
// driver's text when there is one.
std::string UnknownPriceText(const std::string& failedStatement,
                             const std::string& driverText = "");

// What one import did.
struct ImportSummary {
  bool committed = false;
  long orders = 0;  // headers inserted into PDAENCA
  long lines = 0;   // lines inserted into PDADETA
  bool would_commit = false;  // a dry run got as far as the commit
  bool commit_unknown = false;  // the commit went unanswered: settled next time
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
  // The orders the ERP refused, which a real run would hold, with the
  // driver's text (id, seller, customer and reason are filled).
  std::vector<HeldOrder> held;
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
  // Where the orders of an import whose commit went unanswered are kept until
  // the next import settles them (read, settled and removed at its start).
  // Empty: nothing is kept or settled.
  std::filesystem::path unsettled_file{};
  // The record of held orders (SECUENCIAPDA): the held orders whose rows,
  // wait and retry flag say so are left out of the staging, a refused order
  // is held, a held order that imports is released. Null: nothing is left
  // out, and a refused order is only named in its problem line. A dry run
  // reads the record and never writes it.
  HeldOrders* held = nullptr;
  // How long a held order waits before it is tried again (Reintentar pedidos).
  std::chrono::minutes retry_after{config::kDefaultReintentarPedidos};
  // The time held orders are judged and recorded at; empty: the system clock.
  std::function<HeldClock::time_point()> held_now{};
  // Which pending orders may be staged; empty: all (the isolation of refused
  // orders restricts its attempts with it).
  StagingFilter staging{};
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

// The problem line of an import whose transaction was no longer open when it
// was about to commit; `detail` is the driver's text.
std::string TransactionLostProblem(const std::string& detail);

// The problem line of an order whose inbox rows differ from what was staged.
std::string MismatchProblem(const std::string& orderId, long inDestination, long staged,
                            long linesRead, long headersInserted, long linesInserted);

// The collision problem line of an order left out of the cycle.
std::string CollisionProblem(const std::string& orderId, const std::string& number,
                             const std::string& customer);

// SECUENCIAPDA: builds the collation clause from cCollationOrigen and runs the
// cycle's import, isolating the orders the ERP refuses (orders/order_isolation.h):
// a clean import is one transaction, as PDAENCAYDETA_PEDIDOS. `clock` gives the cycle's time (OBS) and date (markings); empty: the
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

// How one import attempt ended, for the isolation of refused orders.
enum class AttemptEnd {
  kDone,             // committed (or, dry, got as far as the commit)
  kBeforeStaging,    // failed before the orders were staged and read
  kStatement,        // a statement failed: `failure` is its diagnostic
  kNumbering,        // a seller's counter could not give a number (no statement failed)
  kPricing,          // a line's price could not be known: `failure` as captured
  kVerify,           // the inbox rows differ from what was staged
  kTransactionLost,  // the transaction was no longer open before the commit
  kCommit,           // the commit failed or went unanswered (its lines are given)
};

// An order as the attempt staged it.
struct StagedOrder {
  std::string id;        // ID_PEDIDO
  std::string seller;    // KOFUDO
  std::string customer;  // ENDO
};

struct AttemptOutcome {
  ImportSummary summary;
  AttemptEnd end = AttemptEnd::kDone;
  db::Diagnostic failure{SQL_SUCCESS, "", 0, ""};  // captured before the rollback
  std::string problem;  // the abandoned attempt's problem line, not yet given
  std::string reason;   // the driver's text of the failure (else the problem text)
  std::vector<StagedOrder> staged;    // in the order numbered
  std::vector<std::string> imported;  // the orders committed (dry: would be)
};

// One attempt: a single transaction over the orders `options.staging`
// allows. Lines of settled commits, collisions and unanswered commits go to
// `problems`; an abandoned attempt's own line is left in `problem`.
AttemptOutcome RunImportAttempt(db::Session& session, const PriceLookup& price,
                                const config::TInicio& ini, const std::string& collationClause,
                                std::vector<std::string>& problems, const Clock& clock,
                                const ImportOptions& options, const PriceGathering& gathering);

// PDAENCAYDETA_PEDIDOS: one import with the given collation clause.
ImportSummary PDAENCAYDETA_PEDIDOS(db::Session& session, const PriceLookup& price,
                                   const config::TInicio& ini, const std::string& collationClause,
                                   std::vector<std::string>& problems, const Clock& clock = {},
                                   const ImportOptions& options = {},
                                   const PriceGathering& gathering = {});

}  // namespace orders
