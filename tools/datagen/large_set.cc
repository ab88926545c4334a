/*
 * Generates a repeatable data set for the ERP origin (settings, product classification, products,
 * customers, sellers, price lists and an invoice history) and for the destination (CLIENTES,
 * VENDEDORES and handheld orders). Every fact about a product, customer, list row, invoice or
 * order comes from an Rng built from the scale's seed, a stream and the row's number, so any row
 * can be worked out again without being stored. That is how ExpectedPrice and ProductTaxesOf give
 * the same values PriceLists and Products wrote. Writers add rows through Inserter objects and
 * flush them, the first failure ends the fill with its message in the caller's error string, and
 * CheckScale guards each public entry point.
 */
#include "large_set.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>

#include "db/statement.h"
#include "rows.h"

namespace datagen {
namespace {

// The tables of the random source: each row's numbers come from (seed, one of
// these, row number).
enum Stream : std::uint64_t {
  // These values take part in every row's seed: renumbering a stream changes all the data of that
  // kind for a given seed.
  kProductStream = 1,
  kCustomerStream,
  kListRowStream,
  kInvoiceStream,
  kOrderStream,
};

// Sizes kFamilyNames and the family codes; Family(f) writes f + 1, so 8 families give F01 to F08.
constexpr int kFamilies = 8;
constexpr int kSubfamilies = 4;     // per family
constexpr int kSubsubfamilies = 3;  // per subfamily
constexpr int kZones = 10;
// Settings writes this value as MARGEN into PNOMDIM, and kConstant prices multiply by it, so the
// database and the expected price agree only while both read this one constant.
constexpr double kMargin = 1.2;     // the PNOMDIM constant MARGEN

// snprintf cuts anything longer than 47 characters; the patterns used here give short codes, e.g.
// Format("P%06ld", 1) is "P000001".
std::string Format(const char* pattern, long number) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, number);
  return text;
}

// std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. Round3 keeps three
// decimals, so 924.36974 becomes 924.370.
double Round(double number) { return std::round(number); }  // half away from zero
double Round3(double number) { return std::round(number * 1000.0) / 1000.0; }

// An empty database name means the session's current database; otherwise a three-part name such as
// "[db].dbo.MAEPR".
std::string Table(const std::string& database, const std::string& name) {
  return database.empty() ? "dbo." + name : "[" + database + "].dbo." + name;
}

// ---- Calendar ---------------------------------------------------------------

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
long DaysFromCivil(int y, int m, int d) {
  // Counts years from March so the leap day falls last. Trace of 1970-01-01: y = 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: 0 gives "19700101", and kHistoryStart gives "20230101".
std::string CivilText(long days) {  // YYYYMMDD
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp + (mp < 10 ? 3 : -9);
  const long y = yoe + era * 400 + (m <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", y, m, d);
  return text;
}

// ---- Products -----------------------------------------------------------------

struct AdditionalTax {
  const char* code;
  double rate;
};
// ILA and IAB are charged; EXE has rate 0, which the pricing's join leaves out.
constexpr AdditionalTax kTaxes[] = {{"ILA", 10}, {"IAB", 18}, {"EXE", 0}};

// None of these facts is stored; ProductOf recomputes them from the seed whenever a writer or an
// expected price needs them.
struct ProductFacts {
  long number = 0;
  bool enabled = true;  // has its MAEPREM row for the company
  int family = 0, subfamily = 0, subsub = 0;
  int rlud = 1;         // units of the first unit in one of the second
  double vat = 19;
  double base = 0;      // list price in 01P, a multiple of 100
  int tax = -1;         // index in kTaxes, -1: none
  bool tax_not_on_sales = false;  // NOAPLICEN names sales
  char blocked = ' ';   // BLOQUEAPR
  long stock = 0;
};

// The draws come in a fixed order from one Rng, so adding, removing or reordering a draw changes
// every later field of every product for the same seed.
ProductFacts ProductOf(const Scale& scale, long p) {
  Rng rng(scale.seed, kProductStream, static_cast<std::uint64_t>(p));
  ProductFacts f;
  f.number = p;
  f.enabled = !rng.Percent(2);
  f.family = static_cast<int>(rng.Below(kFamilies));
  f.subfamily = static_cast<int>(rng.Below(kSubfamilies));
  f.subsub = static_cast<int>(rng.Below(kSubsubfamilies));
  static constexpr int kUnits[] = {1, 6, 12, 24};
  // Below(4) picks an index into kUnits, which has four entries.
  f.rlud = kUnits[rng.Below(4)];
  f.vat = rng.Percent(5) ? 0 : 19;
  // The list price 01P is 100 times a draw, so it is always a multiple of 100.
  f.base = 100.0 * rng.Between(5, 400);
  if (rng.Percent(12)) {
    // Below(3) picks one of the three entries of kTaxes, EXE included.
    f.tax = static_cast<int>(rng.Below(3));
    f.tax_not_on_sales = rng.Percent(20);
  }
  if (rng.Percent(1)) f.blocked = 'V';
  f.stock = rng.Percent(8) ? 0 : rng.Between(1, 500);
  return f;
}

// The additional tax rate the pricing of a gross list applies.
double AppliedTaxRate(const ProductFacts& f) {
  // A product with no tax, a tax whose NOAPLICEN is VENTAS, or EXE at rate 0 all give 0, and
  // ProductTaxesOf then names no additional tax.
  if (f.tax < 0 || f.tax_not_on_sales) return 0;
  return kTaxes[f.tax].rate;
}

// A product that orders may name: enabled for the company.
long OrderableProduct(const Scale& scale, Rng& rng) {
  // The loop draws from the caller's Rng until it lands on an enabled product, so the number of
  // draws it uses varies and shifts every draw the caller makes after it.
  for (;;) {
    const long p = rng.Below(scale.products);
    if (ProductOf(scale, p).enabled) return p;
  }
}

// ---- Customers ----------------------------------------------------------------

struct CustomerFacts {
  int list = -1;   // own LVEN list, -1: the default
  int seller = 0;
  int zone = 0;
  int diprve = 0, nuvecr = 0, diasvenci = 0;
  bool has_seller = true;
};

// The list draw happens only with more than one list; with one list, Percent(30) is skipped, so
// every later draw of the customer comes one step earlier. Between(1, price_lists - 1) keeps an
// own list off list 0, which -1 already stands for.
CustomerFacts CustomerOf(const Scale& scale, long c) {
  Rng rng(scale.seed, kCustomerStream, static_cast<std::uint64_t>(c));
  CustomerFacts f;
  if (scale.price_lists > 1 && rng.Percent(30)) {
    f.list = static_cast<int>(rng.Between(1, scale.price_lists - 1));
  }
  f.seller = static_cast<int>(rng.Below(scale.sellers));
  f.has_seller = !rng.Percent(3);
  f.zone = static_cast<int>(rng.Below(kZones));
  static constexpr int kFirstDue[] = {0, 30, 60};
  f.diprve = kFirstDue[rng.Below(3)];
  f.nuvecr = static_cast<int>(rng.Below(4));
  f.diasvenci = rng.Percent(50) ? 0 : 30;
  return f;
}

// Codes count from 1: Family(0) is "F01" and Zone(9) is "Z10".
std::string Family(int family) { return Format("F%02ld", family + 1); }
std::string Subfamily(int sub) { return Format("S%02ld", sub + 1); }
std::string Subsub(int subsub) { return Format("H%02ld", subsub + 1); }
std::string Zone(int zone) { return Format("Z%02ld", zone + 1); }

const char* const kFamilyNames[kFamilies] = {"Bebidas", "Lacteos", "Abarrotes", "Limpieza",
                                             "Snacks", "Congelados", "Panaderia", "Licores"};
// kCustomerKinds and kCustomerKindNames must keep the same length and order; customers take the
// kind at c % 4.
const char* const kCustomerKinds[] = {"MIN", "SUP", "KIO", "RES"};
const char* const kCustomerKindNames[] = {"Minimarket", "Supermercado", "Kiosco", "Restaurante"};

// ---- Price lists --------------------------------------------------------------

const char* PriceFormula(PriceKind kind) {
  switch (kind) {
    case PriceKind::kStored: return "";
    case PriceKind::kInactiveFormula: return "PP01UD*2#3";
    case PriceKind::kFactor: return "pp01ud*1.1#3";
    case PriceKind::kDiscountFactor: return "pp01ud*{5}#3";
    case PriceKind::kPerUnit: return "pp02ud/rlud#3";
    case PriceKind::kConstant: return "pp01ud*margen#3";
    case PriceKind::kValueCondition:
      return "[0,10,caprco1,pp01ud][11,99999,caprco1,pp01ud*0.9]#3";
    case PriceKind::kDateCondition:
      return "[f(01/01/00),f(31/12/98),f(hoy),pp01ud*1.05][f(01/01/99),f(31/12/99),f(hoy),"
             "pp01ud]#3";
    case PriceKind::kListReference: return "<01P>pp01ud*0.9#3";
    case PriceKind::kInactiveReference: return "<01P>PP01UD*0.9#3";
  }
  return "";
}

// The discount formula of pair 0 to 3 names that pair's own field: pair 1 gives "dto02+2" for
// kOwnValue and "DTO02+9" for the inactive form.
std::string DiscountFormula(DiscountKind kind, int pair) {
  const std::string own = "dto0" + std::to_string(pair + 1);
  switch (kind) {
    case DiscountKind::kStored: return "";
    case DiscountKind::kInactiveFormula: return "DTO0" + std::to_string(pair + 1) + "+9";
    case DiscountKind::kOwnValue: return own + "+2";
    case DiscountKind::kMargin: return "mg01ud/2";
    case DiscountKind::kValueCondition: return "[0,10,caprco1,3][11,99999,caprco1,5]";
    case DiscountKind::kNumber: return "2.5";
  }
  return "";
}

// Only list index 1 (code 02P) is gross, and only when there is more than one list, so list 0 is
// always net.
bool GrossList(const Scale& scale, int list) { return list == 1 && scale.price_lists > 1; }

// PP02UD and MG01UD go into TABPRE but are not part of ListRowFacts; PriceLists asks for them to
// write the row.
struct ListRowExtras {
  double pp02ud = 0;
  double mg01ud = 0;
};

// Builds one TABPRE row and the net price and discounts the pricing should derive from it. The
// stream index list * products + p gives each pair its own sequence: with 120 products, list 2 and
// product 5 use 245.
ListRowFacts ListRowWithExtras(const Scale& scale, int list, long p, ListRowExtras* extras) {
  const ProductFacts product = ProductOf(scale, p);
  Rng rng(scale.seed, kListRowStream,
          static_cast<std::uint64_t>(list) * static_cast<std::uint64_t>(scale.products) +
              static_cast<std::uint64_t>(p));
  ListRowFacts f;
  f.gross = GrossList(scale, list);
  // Lists after 0 lower the base by 3 percent per list and round to a multiple of 100: base 1000
  // on list 2 gives 1000 * 94 / 10000 = 9.4, rounded to 9, so 900. The floor below keeps every
  // stored price at least 100.
  double stored = list == 0 ? product.base : 100.0 * Round(product.base * (100 - 3 * list) / 10000.0);
  if (stored < 100) stored = 100;
  // A gross list stores the price with 19 percent VAT, again as a multiple of 100: 900 * 1.19 /
  // 100 = 10.71, rounded to 11, so 1100.
  if (f.gross) stored = 100.0 * Round(stored * 1.19 / 100.0);

  // The price's kind: formulas that need the product's company row only for
  // enabled products; references to 01P only where 01P's own price is stored
  // (an active formula there would refer back to itself).
  const long r = rng.Below(100);
  PriceKind kind = PriceKind::kStored;
  // Draws 0 to 59 keep a stored price and 60 to 64 give an inactive formula. The bands 65 to 90
  // apply only to enabled products, and other products stay stored there.
  if (r >= 60 && r < 65) kind = PriceKind::kInactiveFormula;
  if (product.enabled) {
    if (r >= 65 && r < 70) kind = PriceKind::kFactor;
    if (r >= 70 && r < 75) kind = PriceKind::kDiscountFactor;
    if (r >= 75 && r < 79) kind = PriceKind::kPerUnit;
    if (r >= 79 && r < 83) kind = PriceKind::kConstant;
    if (r >= 83 && r < 87) kind = PriceKind::kValueCondition;
    if (r >= 87 && r < 91) kind = PriceKind::kDateCondition;
  }
  double reference = 0;
  // ListRowOf on list 0 never reaches this branch, so the recursion stops after one level. When
  // 01P's own row carries an active formula, the kind set above (stored for r from 91) is kept.
  if (r >= 91 && list != 0) {
    const ListRowFacts first = ListRowOf(scale, 0, p);
    if (first.price_kind == PriceKind::kStored || first.price_kind == PriceKind::kInactiveFormula) {
      // 91 to 95 give an active reference to 01P, and 96 to 99 give the inactive form.
      kind = r < 96 ? PriceKind::kListReference : PriceKind::kInactiveReference;
      reference = first.stored_price;
    }
  }
  // A referencing row stores 0 as its own PP01UD; its price comes from 01P's stored price kept in
  // reference.
  if (kind == PriceKind::kListReference || kind == PriceKind::kInactiveReference) stored = 0;
  f.stored_price = stored;
  f.price_kind = kind;
  f.price_formula = PriceFormula(kind);
  // The second unit's price holds rlud first units less 2 percent: stored 900 with rlud 6 gives
  // 5292, and kPerUnit then yields Round(5292 / 6) = 882.
  const double pp02ud = stored * product.rlud * 98 / 100;
  double base = stored;
  // Each case yields what the matching formula from PriceFormula evaluates to. A reference takes
  // 90 percent of 01P's stored price: 1000 gives 900.
  switch (kind) {
    case PriceKind::kStored:
    case PriceKind::kInactiveFormula:
    case PriceKind::kValueCondition: base = stored; break;
    case PriceKind::kFactor: base = Round(stored * 1.1); break;
    case PriceKind::kDiscountFactor: base = Round(stored * 0.95); break;
    case PriceKind::kPerUnit: base = Round(pp02ud / product.rlud); break;
    case PriceKind::kConstant: base = Round(stored * kMargin); break;
    case PriceKind::kDateCondition: base = Round(stored * 1.05); break;
    case PriceKind::kListReference:
    case PriceKind::kInactiveReference: base = Round(reference * 0.9); break;
  }
  // A gross list's price is brought back to net by the VAT and the applied additional tax.
  // Products that are not enabled count with VAT 0, as ProductTaxesOf reports. Example: 1100 with
  // VAT 19 and no tax gives 110000 / 119 = 924.370.
  if (f.gross) {
    const double vat = product.enabled ? product.vat : 0;
    base = Round3(base * 100 / (100 + vat + AppliedTaxRate(product)));
  }
  f.price = base;

  // Twice a draw between 5 and 15, so the margin is even.
  const double mg01ud = 2.0 * rng.Between(5, 15);
  // For each of the four discount pairs, kZeroShare is the share that draws 0; otherwise one of
  // the three kValues of that pair is chosen.
  static constexpr int kZeroShare[4] = {50, 75, 90, 97};
  static constexpr int kValues[4][3] = {{2, 3, 5}, {1, 2, 2}, {1, 1, 1}, {1, 1, 1}};
  int place = 0;
  for (int pair = 0; pair < 4; ++pair) {
    const double value = rng.Percent(kZeroShare[pair]) ? 0 : kValues[pair][rng.Below(3)];
    const long k = rng.Below(100);
    DiscountKind dk = DiscountKind::kStored;
    // The thresholds override one another in turn: below 85 stored, 85 to 87 inactive, 88 to 90
    // own value, 91 to 93 margin, 94 to 96 value condition, 97 up a fixed number.
    if (k >= 85) dk = DiscountKind::kInactiveFormula;
    if (k >= 88) dk = DiscountKind::kOwnValue;
    if (k >= 91) dk = DiscountKind::kMargin;
    if (k >= 94) dk = DiscountKind::kValueCondition;
    if (k >= 97) dk = DiscountKind::kNumber;
    // The stored discount is written for every kind, while the computed discount below is what the
    // pricing should apply.
    f.stored_discounts[pair] = value;
    f.discount_kinds[pair] = dk;
    f.discount_formulas[pair] = DiscountFormula(dk, pair);
    double discount = value;
    switch (dk) {
      case DiscountKind::kStored:
      case DiscountKind::kInactiveFormula: discount = value; break;
      case DiscountKind::kOwnValue: discount = value + 2; break;
      case DiscountKind::kMargin: discount = mg01ud / 2; break;
      case DiscountKind::kValueCondition: discount = 3; break;
      case DiscountKind::kNumber: discount = 2.5; break;
    }
    // Only nonzero computed discounts are kept, packed from the front: computed pairs 0, 3, 0, 2.5
    // give discounts {3, 2.5}. There are four pairs, so place never passes 4.
    if (discount != 0 && place < 4) f.discounts[place++] = discount;
  }
  // ListRowOf passes nullptr, so the extras are filled only for PriceLists.
  if (extras) *extras = {pp02ud, mg01ud};
  return f;
}

// ---- Invoices -----------------------------------------------------------------

struct InvoiceLine {
  long product = 0;
  double quantity = 0;
  double price = 0;     // list net unit price
  double discount = 0;  // line discount percentage
  double net = 0;
  // History gives origin lines ids of their own and links the invoice line to them.
  int origin = -1;      // 0 or 1: which origin order, -1: none
};

struct Invoice {
  long customer = 0;
  bool has_seller = true;
  int seller = 0;
  long date = 0;  // days since 1970-01-01
  int origins = 0;  // 0, 1 or 2 origin orders
  // Paid amount over gross, used for VAAB: 0, 0.5 or 1.
  double paid_share = 1;  // VAABDO / VABRDO
  int instalments = 1;
  std::vector<InvoiceLine> lines;
};

// Invoice dates fall within 730 days from this one.
const long kHistoryStart = DaysFromCivil(2023, 1, 1);

// An invoice's seller is its customer's, but whether it has one is drawn separately. Two origin
// orders are possible only with more than one line. Draws below 15 leave it unpaid and 15 to 19
// half paid. Each line is priced at the product's 01P base, e.g. 900 times 3 less 10 percent nets
// 2430.
Invoice InvoiceOf(const Scale& scale, long i) {
  Rng rng(scale.seed, kInvoiceStream, static_cast<std::uint64_t>(i));
  Invoice inv;
  inv.customer = rng.Below(scale.customers);
  const CustomerFacts customer = CustomerOf(scale, inv.customer);
  inv.seller = customer.seller;
  inv.has_seller = !rng.Percent(4);
  inv.date = kHistoryStart + rng.Below(730);
  if (rng.Percent(scale.from_orders_percent)) {
    inv.origins = (scale.lines_per_invoice > 1 && rng.Percent(5)) ? 2 : 1;
  }
  const long paid = rng.Below(100);
  inv.paid_share = paid < 15 ? 0 : paid < 20 ? 0.5 : 1;
  inv.instalments = static_cast<int>(rng.Between(1, 3));
  for (int j = 0; j < scale.lines_per_invoice; ++j) {
    InvoiceLine line;
    line.product = OrderableProduct(scale, rng);
    line.quantity = static_cast<double>(rng.Between(1, 24));
    if (rng.Percent(5)) line.quantity += 0.5;
    line.price = ProductOf(scale, line.product).base;
    static constexpr double kDiscounts[] = {0, 0, 0, 5, 10};
    line.discount = kDiscounts[rng.Below(5)];
    line.net = Round(line.price * line.quantity * (1 - line.discount / 100));
    if (inv.origins == 1) line.origin = 0;
    // With two origins, the first half of the lines go to order 0: 4 lines give 0, 0, 1, 1, and 3
    // lines give 0, 1, 1 because 3 / 2 is 1.
    if (inv.origins == 2) line.origin = j < scale.lines_per_invoice / 2 ? 0 : 1;
    inv.lines.push_back(line);
  }
  return inv;
}

// ---- Handheld orders ----------------------------------------------------------

struct OrderLine {
  long product = 0;
  double quantity = 0;
  double discount = 0;
};

struct Order {
  long customer = 0;
  // Orders drawn with a branch name that branch's code; the others read CASAMATRIZ.
  int branch = -1;  // -1: head office (CASAMATRIZ)
  int seller = 0;
  long start_seconds = 0;  // time of day the order began
  bool notes = false;
  std::vector<OrderLine> lines;
};

// A branch is drawn only when Percent(70) fails; otherwise the order goes to the head office. The
// seller is usually the customer's own. The set rejects a product already on the order and draws
// again, so an order's lines name distinct products.
Order OrderOf(const Scale& scale, long k) {
  Rng rng(scale.seed, kOrderStream, static_cast<std::uint64_t>(k));
  Order order;
  order.customer = rng.Below(scale.customers);
  if (!rng.Percent(70)) order.branch = static_cast<int>(rng.Below(scale.branches_per_customer));
  const CustomerFacts customer = CustomerOf(scale, order.customer);
  order.seller = rng.Percent(90) ? customer.seller : static_cast<int>(rng.Below(scale.sellers));
  // The order begins at 08:00:00 plus a draw below nine hours of seconds.
  order.start_seconds = 8 * 3600 + rng.Below(9 * 3600);
  order.notes = rng.Percent(30);
  std::set<long> used;
  while (static_cast<int>(order.lines.size()) < scale.lines_per_order) {
    const long p = OrderableProduct(scale, rng);
    if (!used.insert(p).second) continue;
    OrderLine line;
    line.product = p;
    line.quantity = static_cast<double>(rng.Between(1, 12));
    if (rng.Percent(10)) line.quantity += 0.5;
    static constexpr double kDiscounts[] = {0, 0, 0, 0, 0, 0, 5, 10, 12.5};
    line.discount = kDiscounts[rng.Below(9)];
    order.lines.push_back(line);
  }
  return order;
}

// 3723 seconds gives "010203".
std::string Clock(long seconds) {  // HHMMSS
  char text[64];
  std::snprintf(text, sizeof text, "%02ld%02ld%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// ---- Writing ------------------------------------------------------------------

// Runs the writers of one fill: each adds its rows, the first failure stops.
class Fill {
 public:
  // All writers of a fill share one error string, so the message of the first failing Add or Flush
  // reaches the caller of FillOrigin.
  Fill(db::Session& session, std::string database, std::string* error, Progress progress)
      : session_(session), database_(std::move(database)), error_(error),
        progress_(std::move(progress)) {}

  // Each Inserter targets the fill's database through Table, so an empty database writes to the
  // current one.
  Inserter Into(const std::string& table, const std::string& columns) {
    return Inserter(session_, Table(database_, table), columns, progress_);
  }
  std::string* error() { return error_; }

 private:
  db::Session& session_;
  std::string database_;
  std::string* error_;
  Progress progress_;
};

// Writes 8 families, 32 subfamilies and 96 subsubfamilies, e.g. "Bebidas linea 1 formato 2"; the
// flushes run families first, then subfamilies, then subsubfamilies.
bool Classification(Fill& fill) {
  Inserter fm = fill.Into("TABFM", "KOFM,NOKOFM");
  Inserter pf = fill.Into("TABPF", "KOFM,KOPF,NOKOPF");
  Inserter hf = fill.Into("TABHF", "KOFM,KOPF,KOHF,NOKOHF");
  for (int f = 0; f < kFamilies; ++f) {
    if (!fm.Add(Values().Text(Family(f)).Text(kFamilyNames[f]), fill.error())) return false;
    for (int s = 0; s < kSubfamilies; ++s) {
      const std::string sub_name = std::string(kFamilyNames[f]) + " linea " + std::to_string(s + 1);
      if (!pf.Add(Values().Text(Family(f)).Text(Subfamily(s)).Text(sub_name), fill.error())) {
        return false;
      }
      for (int h = 0; h < kSubsubfamilies; ++h) {
        if (!hf.Add(Values().Text(Family(f)).Text(Subfamily(s)).Text(Subsub(h)).Text(
                        sub_name + " formato " + std::to_string(h + 1)),
                    fill.error())) {
          return false;
        }
      }
    }
  }
  return fm.Flush(fill.error()) && pf.Flush(fill.error()) && hf.Flush(fill.error());
}

// Every product gets a MAEPR row and a MAEST stock row. MAEPREM only lists enabled products, and
// TABIMPR only products with a tax, with NOAPLICEN "VENTAS" when the tax is not for sales. TABIM
// then lists all three taxes, EXE included.
bool Products(Fill& fill, const Scale& scale) {
  Inserter pr = fill.Into("MAEPR",
                          "KOPR,NOKOPR,UD01PR,FMPR,PFPR,HFPR,UD02PR,RLUD,BLOQUEAPR,KOGE,TIPR,"
                          "POIVPR,CAMICO,TTREPR,LTSUBIC,PESOUBIC");
  Inserter prem = fill.Into("MAEPREM", "EMPRESA,KOPR");
  Inserter st = fill.Into("MAEST", "EMPRESA,KOSU,KOBO,KOPR,STFI1");
  Inserter impr = fill.Into("TABIMPR", "KOIM,KOPR,NOAPLICEN");
  for (long p = 0; p < scale.products; ++p) {
    const ProductFacts f = ProductOf(scale, p);
    const std::string code = ProductCode(p);
    const std::string name = std::string(kFamilyNames[f.family]) + " " + code + " x" +
                             std::to_string(f.rlud);
    Values row;
    // The chained values fill the 16 columns above in the same order; BLOQUEAPR is "V" or empty.
    row.Text(code).Text(name).Text("UN").Text(Family(f.family)).Text(Subfamily(f.subfamily))
        .Text(Subsub(f.subsub)).Text("CJ").Int(f.rlud).Text(f.blocked == ' ' ? "" : "V")
        .Text("").Text("FPN").Number(f.vat).Int(1).Int(1 + p % 7).Number(f.rlud * 0.5)
        .Number(f.rlud * 0.6);
    if (!pr.Add(row, fill.error())) return false;
    if (f.enabled && !prem.Add(Values().Text(kCompany).Text(code), fill.error())) return false;
    if (!st.Add(Values().Text(kCompany).Text(kBranch).Text(kWarehouse).Text(code).Int(f.stock),
                fill.error())) {
      return false;
    }
    if (f.tax >= 0 && !impr.Add(Values().Text(kTaxes[f.tax].code).Text(code).Text(
                                    f.tax_not_on_sales ? "VENTAS" : ""),
                                fill.error())) {
      return false;
    }
  }
  Inserter im = fill.Into("TABIM", "KOIM,POIM");
  for (const AdditionalTax& tax : kTaxes) {
    if (!im.Add(Values().Text(tax.code).Number(tax.rate), fill.error())) return false;
  }
  return pr.Flush(fill.error()) && prem.Flush(fill.error()) && st.Flush(fill.error()) &&
         impr.Flush(fill.error()) && im.Flush(fill.error());
}

// Ten zones, the four customer kinds under TIPOENTIDA, one country and five cities coded 001 to
// 005.
bool CustomerReference(Fill& fill) {
  Inserter zo = fill.Into("TABZO", "KOZO,NOKOZO");
  for (int z = 0; z < kZones; ++z) {
    if (!zo.Add(Values().Text(Zone(z)).Text("Zona " + std::to_string(z + 1)), fill.error())) {
      return false;
    }
  }
  Inserter carac = fill.Into("TABCARAC", "KOTABLA,KOCARAC,NOKOCARAC");
  for (size_t k = 0; k < std::size(kCustomerKinds); ++k) {
    if (!carac.Add(Values().Text("TIPOENTIDA").Text(kCustomerKinds[k]).Text(kCustomerKindNames[k]),
                   fill.error())) {
      return false;
    }
  }
  Inserter pa = fill.Into("TABPA", "KOPA,NOKOPA");
  Inserter ci = fill.Into("TABCI", "KOPA,KOCI,NOKOCI");
  if (!pa.Add(Values().Text("CL").Text("Chile"), fill.error())) return false;
  for (int c = 0; c < 5; ++c) {
    if (!ci.Add(Values().Text("CL").Text(Format("%03ld", c + 1)).Text(
                    "Ciudad " + std::to_string(c + 1)),
                fill.error())) {
      return false;
    }
  }
  return zo.Flush(fill.error()) && carac.Flush(fill.error()) && pa.Flush(fill.error()) &&
         ci.Flush(fill.error());
}

// Customer 0 gives "Comercial 000001"; FillDestination uses the same name, so both databases
// agree.
std::string CustomerName(long c) { return "Comercial " + CustomerCode(c).substr(1); }

// Each customer gets branches_per_customer MAEEN rows and one contact. Branch 0 is "P" under the
// bare name, and later branches are "S" with " local n". LVEN is empty for the default list or,
// e.g., "TABPP02P".
bool Customers(Fill& fill, const Scale& scale) {
  Inserter en = fill.Into(
      "MAEEN",
      "KOEN,SUEN,TIPOSUC,NOKOEN,SIEN,RTEN,DIEN,CPOSTAL,FOEN,EMAIL,ZOEN,TIPOEN,TAMAEN,RUEN,LVEN,"
      "KOFUEN,RUTALUN,RUTAMAR,RUTAMIE,RUTAJUE,RUTAVIE,RUTASAB,RUTADOM,DIPRVE,NUVECR,DIASVENCI");
  Inserter con = fill.Into("MAEENCON", "KOEN,RUTCONTACT,NOKOCON,CARGOCON,FONOCON,EMAILCON");
  for (long c = 0; c < scale.customers; ++c) {
    const CustomerFacts f = CustomerOf(scale, c);
    const std::string code = CustomerCode(c);
    const std::string name = CustomerName(c);
    const std::string lven = f.list < 0 ? "" : "TABPP" + ListCode(f.list);
    // c % 6 is 0 to 5, so the seventh route column, RUTADOM, is 0 for every customer.
    const int visit = static_cast<int>(c % 6);  // the weekday of the visit
    for (int b = 0; b < scale.branches_per_customer; ++b) {
      Values row;
      row.Text(code).Text(BranchCode(b)).Text(b == 0 ? "P" : "S")
          .Text(b == 0 ? name : name + " local " + std::to_string(b + 1))
          .Text("Almacen " + code.substr(1)).Text(Format("76%06ld-5", c + 1))
          .Text("Calle " + std::to_string(c % 300 + 1) + " " + std::to_string(100 + b * 10))
          .Text(Format("%07ld", 8320000 + c % 1000)).Text(Format("2%08ld", c))
          .Text("compras" + std::to_string(c + 1) + "@cliente.cl").Text(Zone(f.zone))
          .Text(kCustomerKinds[c % std::size(kCustomerKinds)]).Text(c % 3 == 0 ? "GRA" : "PEQ")
          .Text(Format("R%02ld", f.seller + 1)).Text(lven)
          .Text(f.has_seller ? SellerCode(f.seller) : "");
      for (int day = 0; day < 7; ++day) row.Int(day == visit ? 1 : 0);
      row.Int(f.diprve).Int(f.nuvecr).Int(f.diasvenci);
      if (!en.Add(row, fill.error())) return false;
    }
    if (!con.Add(Values().Text(code).Text(Format("12%06ld-3", c + 1)).Text(
                         "Encargado " + code.substr(1)).Text("Administrador")
                     .Text(Format("9%08ld", c)).Text("encargado" + std::to_string(c + 1) +
                                                     "@cliente.cl"),
                 fill.error())) {
      return false;
    }
  }
  return en.Flush(fill.error()) && con.Flush(fill.error());
}

// Even-numbered sellers also get a VENDEDORYNOTA number of 100 + 7 * s padded to ten digits: s = 2
// gives "0000000114".
bool SalesForce(Fill& fill, const Scale& scale) {
  Inserter fu = fill.Into("TABFU", "KOFU,NOKOFU");
  Inserter notes = fill.Into("VENDEDORYNOTA", "VENDEDOR,NUMERONVV");
  for (int s = 0; s < scale.sellers; ++s) {
    if (!fu.Add(Values().Text(SellerCode(s)).Text("Vendedor " + std::to_string(s + 1)),
                fill.error())) {
      return false;
    }
    // Numbers given by earlier imports to every other seller.
    if (s % 2 == 0 &&
        !notes.Add(Values().Text(SellerCode(s)).Text(Format("%010ld", 100 + 7 * s)), fill.error())) {
      return false;
    }
  }
  return fu.Flush(fill.error()) && notes.Flush(fill.error());
}

// All three Adds run before any Flush, and the chain stops at the first false. ELISTACOM is the
// last list: 3 lists give "TABPP03P".
bool Settings(Fill& fill, const Scale& scale) {
  Inserter confiest =
      fill.Into("CONFIEST", "EMPRESA,MODALIDAD,ESUCURSAL,EBODEGA,ELISTAVEN,ELISTACOM,ELISTAINT");
  Inserter configp = fill.Into("CONFIGP", "EMPRESA,RAZON");
  Inserter pnomdim = fill.Into("PNOMDIM", "CODIGO,NOMBRE,DEPENDENCIA,VALOR");
  const std::string last_list = "TABPP" + ListCode(scale.price_lists - 1);
  return confiest.Add(Values().Text(kCompany).Text(kModality).Text(kBranch).Text(kWarehouse)
                          .Text(kDefaultList).Text(last_list).Text(kDefaultList),
                      fill.error()) &&
         configp.Add(Values().Text(kCompany).Text("Distribuidora Norte"), fill.error()) &&
         pnomdim.Add(Values().Text("MARGEN").Text("Margen general de venta").Text("Valor_propio")
                         .Number(kMargin),
                     fill.error()) &&
         confiest.Flush(fill.error()) && configp.Flush(fill.error()) &&
         pnomdim.Flush(fill.error());
}

// TABPP is flushed before TABPRE gets any row. TABPRE holds one row per list and product, 3 * 120
// = 360 at the small scale, with the four discount pairs as its last eight columns.
bool PriceLists(Fill& fill, const Scale& scale) {
  Inserter pp = fill.Into("TABPP", "KOLT,NOKOLT,FEVI,MELT,ECUDEF01UD,OPERA,ECUDEF02UD");
  for (int l = 0; l < scale.price_lists; ++l) {
    const bool gross = GrossList(scale, l);
    if (!pp.Add(Values().Text(ListCode(l)).Text(std::string("Lista ") + (gross ? "bruta " : "") +
                                                  ListCode(l))
                    .Text("20240101").Text(gross ? "B" : "N").Text("").Text("XX").Text(""),
                fill.error())) {
      return false;
    }
  }
  if (!pp.Flush(fill.error())) return false;
  Inserter pre = fill.Into(
      "TABPRE",
      "KOLT,KOPR,PP01UD,PP02UD,MG01UD,MG02UD,DTMA01UD,DTMA02UD,RLUD,ECUACION,ECUACIONU2,PM01UD,"
      "PM02UD,PPUL01,PPUL02,CAPRCO,MONEDA,TIMO,TAMO,REDON,FEVIDE,FEVIHA,FEULMO,KOFUULMO,RECARGO,"
      "EXENTO,OBSERVA,ESTADO,DTO01,EDTO01,DTO02,EDTO02,DTO03,EDTO03,DTO04,EDTO04");
  for (int l = 0; l < scale.price_lists; ++l) {
    for (long p = 0; p < scale.products; ++p) {
      ListRowExtras extras;
      const ListRowFacts f = ListRowWithExtras(scale, l, p, &extras);
      const ProductFacts product = ProductOf(scale, p);
      Values row;
      row.Text(ListCode(l)).Text(ProductCode(p)).Number(f.stored_price).Number(extras.pp02ud)
          .Number(extras.mg01ud).Int(0).Int(0).Int(0).Int(product.rlud).Text(f.price_formula)
          .Text("").Number(product.base * 0.7).Number(product.base * 0.7 * product.rlud)
          .Number(product.base * 0.65).Number(product.base * 0.65 * product.rlud).Int(1)
          .Text("$").Text("N").Int(1).Text("3").Text("20240101").Text("20991231")
          .Text("20240101").Text(SellerCode(0)).Int(0).Text(product.vat == 0 ? "S" : "N")
          .Text("").Text("");
      for (int pair = 0; pair < 4; ++pair) {
        row.Number(f.stored_discounts[pair]).Text(f.discount_formulas[pair]);
      }
      if (!pre.Add(row, fill.error())) return false;
    }
  }
  return pre.Flush(fill.error());
}

// For each invoice, its origin order headers are added first, then its lines with their origin
// lines, then the invoice header. Invoice ids run 1 to n and origin ids n + 2i + o + 1: with n =
// 150, invoice 0 owns 151 and 152. Lines take i * per + j + 1, and origin lines add n * per, so
// with per = 4 they run 601 to 1200.
bool History(Fill& fill, const Scale& scale) {
  Inserter edo = fill.Into("MAEEDO",
                           "IDMAEEDO,EMPRESA,TIDO,NUDO,SUDO,ENDO,KOFUDO,FEEMDO,FEULVEDO,VANEDO,"
                           "VABRDO,VAABDO,NUVEDO");
  Inserter ddo = fill.Into("MAEDDO",
                           "IDMAEDDO,IDMAEEDO,KOPRCT,CAPRCO1,UD01PR,PPPRNE,PPPRNELT,PODTGLLI,LILG,"
                           "IDRST,ARCHIRST,KOFULIDO");
  const long n = scale.invoices;
  const long per = scale.lines_per_invoice;
  for (long i = 0; i < n; ++i) {
    const Invoice inv = InvoiceOf(scale, i);
    const std::string customer = CustomerCode(inv.customer);
    const std::string seller = inv.has_seller ? SellerCode(inv.seller) : "";
    const long invoice_id = i + 1;
    // Origin orders: ids after the invoices, two slots per invoice; their
    // lines after the invoices' lines, one slot per invoice line.
    double origin_net[2] = {0, 0};
    for (long j = 0; j < per; ++j) {
      const InvoiceLine& line = inv.lines[j];
      if (line.origin >= 0) origin_net[line.origin] += line.net;
    }
    for (int o = 0; o < inv.origins; ++o) {
      const long id = n + 2 * i + o + 1;
      // Origin orders are dated one and two days before the invoice.
      const long date = inv.date - 1 - o;
      Values row;
      row.Int(id).Text(kCompany).Text("NVV").Text(Format("%010ld", 2 * i + o + 1)).Text(kBranch)
          .Text(customer).Text(seller).Text(CivilText(date)).Text(CivilText(date))
          .Number(origin_net[o]).Number(Round(origin_net[o] * 1.19)).Int(0).Int(1);
      if (!edo.Add(row, fill.error())) return false;
    }
    double net = 0;
    for (long j = 0; j < per; ++j) {
      const InvoiceLine& line = inv.lines[j];
      net += line.net;
      // The line's unit price after its discount, not rounded: 900 less 10 percent is 810.
      const double unit = line.price * (1 - line.discount / 100);
      if (line.origin >= 0) {
        Values origin;
        origin.Int(n * per + i * per + j + 1).Int(n + 2 * i + line.origin + 1)
            .Text(ProductCode(line.product)).Number(line.quantity).Text("UN").Number(unit)
            .Number(line.price).Number(line.discount).Text("SI").Int(0).Text("").Text(seller);
        if (!ddo.Add(origin, fill.error())) return false;
      }
      Values row;
      row.Int(i * per + j + 1).Int(invoice_id).Text(ProductCode(line.product)).Number(line.quantity)
          .Text("UN").Number(unit).Number(line.price).Number(line.discount).Text("SI");
      if (line.origin >= 0) {
        // The invoice line points to its origin line by id and names its table; a line without an
        // origin gets 0 and an empty name.
        row.Int(n * per + i * per + j + 1).Text("MAEDDO");
      } else {
        row.Int(0).Text("");
      }
      row.Text(seller);
      if (!ddo.Add(row, fill.error())) return false;
    }
    // Net 2430 gives gross Round(2891.7) = 2892; half paid gives 1446. The due date is 30 days per
    // instalment.
    const double gross = Round(net * 1.19);
    Values row;
    row.Int(invoice_id).Text(kCompany).Text("FCV").Text(Format("%010ld", i + 1)).Text(kBranch)
        .Text(customer).Text(seller).Text(CivilText(inv.date))
        .Text(CivilText(inv.date + 30L * inv.instalments)).Number(net).Number(gross)
        .Number(Round(gross * inv.paid_share)).Int(inv.instalments);
    if (!edo.Add(row, fill.error())) return false;
  }
  return edo.Flush(fill.error()) && ddo.Flush(fill.error());
}

// Writes orders first to first + count - 1. Each line's price is what ExpectedPrice derives for
// the customer's list, and the totals sum values rounded per line. A list of the new ids is
// collected only when ids is given.
bool Orders(db::Session& session, const std::string& destination, const Scale& scale, long first,
            long count, std::vector<std::string>* ids, std::string* error,
            const Progress& progress) {
  Inserter head(session, Table(destination, "CABECERA_PEDIDOS"),
                "ID_PEDIDO,ID_CUENTA,ID_DIRECCION_ENTREGA,ID_VENDEDOR,NOTAS_VENDEDOR,"
                "HORA_INICIO_PEDIDO,HORA_FIN_PEDIDO,GPS_LATITUD,GPS_LONGITUD,FECHA_INICIO_PEDIDO,"
                "FECHA_ENTREGA_PEDIDO,MONTO_TOT_PED_C_DTO_S_IMP,MON_TOT_PED_C_DTO_IMP,TIPO_PEDIDO,"
                "FECHA_PROCESO",
                progress);
  Inserter lines(session, Table(destination, "DETALLE_PEDIDOS"),
                 "ID_PEDIDO,ID_DETALLE_PEDIDO,CODIGO_ARTICULO,ID_LISTA_PRECIO,CANTIDAD_PEDIDA,"
                 "PRECIO_UNITARIO_LISTA,PORCENTAJE_DESCUENTO_APLICADO,FECHA_ULTIMA_MODIFICACION",
                 progress);
  for (long k = first; k < first + count; ++k) {
    const Order order = OrderOf(scale, k);
    const std::string id = OrderId(k);
    // Head office orders take branch 0 to pick a list; ListOf ignores the branch anyway.
    const int branch = order.branch < 0 ? 0 : order.branch;
    const std::string list = "TABPP" + ListCode(ListOf(scale, order.customer, branch));
    double net = 0, gross = 0;
    for (size_t j = 0; j < order.lines.size(); ++j) {
      const OrderLine& line = order.lines[j];
      // The handheld shows the list's price; the import prices the line again.
      const double price = ExpectedPrice(scale, order.customer, branch, line.product).price;
      // Price 924.37, quantity 2 and 10 percent give Round(1663.866) = 1664; the VAT of 19 percent
      // adds Round(316.16) = 316 to the gross.
      const double value = Round(price * line.quantity * (1 - line.discount / 100));
      net += value;
      gross += value + Round(value * ProductOf(scale, line.product).vat / 100);
      Values row;
      row.Text(id).Text(std::to_string(j + 1)).Text(ProductCode(line.product)).Text(list)
          .Number(line.quantity).Number(price).Number(line.discount).Null();
      if (!lines.Add(row, error)) return false;
    }
    Values row;
    // The end time is 300 to 899 seconds after the start, and the GPS point moves with k.
    row.Text(id).Text(CustomerCode(order.customer))
        .Text(order.branch < 0 ? "CASAMATRIZ" : BranchCode(order.branch))
        .Text(SellerCode(order.seller))
        .Text(order.notes ? "Entregar antes de las " + std::to_string(9 + k % 8) + ":00" : "")
        .Text(Clock(order.start_seconds)).Text(Clock(order.start_seconds + 300 + k % 600))
        .Number(-33.4 - static_cast<double>(k % 1000) / 10000)
        .Number(-70.6 - static_cast<double>(k % 997) / 10000)
        .Text("20240301" + Clock(order.start_seconds)).Text("20240304000000").Number(net)
        .Number(gross).Text("VENTA").Null();
    if (!head.Add(row, error)) return false;
    if (ids) ids->push_back(id);
  }
  // Headers first: a reader never sees lines of an order it cannot see.
  return head.Flush(error) && lines.Flush(error);
}

}  // namespace

// ---- Public -------------------------------------------------------------------

Scale Scale::Issue() { return Scale{}; }

// Five lines per order need at least ten products under CheckScale; 120 is enough.
Scale Scale::Small() {
  Scale s;
  s.products = 120;
  s.customers = 30;
  s.branches_per_customer = 3;
  s.sellers = 5;
  s.price_lists = 3;
  s.invoices = 150;
  s.lines_per_invoice = 4;
  s.orders = 20;
  s.lines_per_order = 5;
  return s;
}

// Returns an empty string when the scale is usable, else the first broken rule. The upper limits
// match the widths of the codes: two digits for sellers and lists, three for branches, six for
// products and customers.
std::string CheckScale(const Scale& s) {
  if (s.products < 1 || s.customers < 1 || s.branches_per_customer < 1 || s.sellers < 1 ||
      s.price_lists < 1 || s.invoices < 0 || s.lines_per_invoice < 1 || s.orders < 0 ||
      s.lines_per_order < 1) {
    return "every size must be at least 1 (invoices and orders at least 0)";
  }
  if (s.from_orders_percent < 0 || s.from_orders_percent > 100) {
    return "the share of invoices from orders is a percentage";
  }
  if (s.sellers > 99) return "at most 99 sellers (codes V01 to V99)";
  if (s.price_lists > 99) return "at most 99 price lists (codes 01P to 99P)";
  if (s.branches_per_customer > 999) return "at most 999 branches per customer";
  if (s.products > 999999 || s.customers > 999999) return "at most 999999 products and customers";
  // Five lines per order need at least ten products.
  if (s.lines_per_order * 2 > s.products) return "an order's lines need twice as many products";
  return "";
}

// Codes count from 1: product 0 is "P000001", list 1 is "02P" and branch 0 is "001".
std::string ProductCode(long product) { return Format("P%06ld", product + 1); }
std::string CustomerCode(long customer) { return Format("C%06ld", customer + 1); }
std::string BranchCode(int branch) { return Format("%03ld", branch + 1); }
std::string SellerCode(int seller) { return Format("V%02ld", seller + 1); }
std::string ListCode(int list) { return Format("%02ldP", list + 1); }

// OrderId(0) gives "PDA-000001-20240301".
std::string OrderId(long order) {
  // The import uses the id only to tell the orders apart.
  return "PDA-" + Format("%06ld", order + 1) + "-20240301";
}

ListRowFacts ListRowOf(const Scale& scale, int list, long product) {
  return ListRowWithExtras(scale, list, product, nullptr);
}

// Products that are not enabled report VAT 0, and an additional tax is named only when its applied
// rate is nonzero.
ProductTaxes ProductTaxesOf(const Scale& scale, long product) {
  const ProductFacts f = ProductOf(scale, product);
  ProductTaxes taxes;
  taxes.vat = f.enabled ? f.vat : 0;
  if (AppliedTaxRate(f) != 0) taxes.additional_tax = kTaxes[f.tax].code;
  return taxes;
}

// A customer without a list of its own maps to list 0, code 01P.
int ListOf(const Scale& scale, long customer, int /*branch*/) {
  const CustomerFacts f = CustomerOf(scale, customer);
  return f.list < 0 ? 0 : f.list;
}

// The price and packed discounts of the row for the customer's list and the product, as
// ListRowWithExtras derives them.
Price ExpectedPrice(const Scale& scale, long customer, int branch, long product) {
  const ListRowFacts row = ListRowOf(scale, ListOf(scale, customer, branch), product);
  return {row.price, row.discounts};
}

// A named database is reached through its own sys.sp_updatestats; an empty name runs it in the
// current database.
bool UpdateStatistics(db::Session& session, const std::string& database, std::string* error) {
  const std::string sql =
      database.empty() ? "EXEC sp_updatestats" : "EXEC [" + database + "].sys.sp_updatestats";
  return db::EJECUTESQL(session, sql, error);
}

// The writers run in a fixed order, and the chain stops at the first failure, leaving the tables
// written before it filled.
bool FillOrigin(db::Session& session, const std::string& origin, const Scale& scale,
                std::string* error, const Progress& progress) {
  if (const std::string wrong = CheckScale(scale); !wrong.empty()) {
    *error = wrong;
    return false;
  }
  Fill fill(session, origin, error, progress);
  return Settings(fill, scale) && Classification(fill) && Products(fill, scale) &&
         CustomerReference(fill) && Customers(fill, scale) && SalesForce(fill, scale) &&
         PriceLists(fill, scale) && History(fill, scale);
}

// CLIENTES and VENDEDORES are flushed before the orders are written, and orders 0 to orders - 1
// follow.
bool FillDestination(db::Session& session, const std::string& destination, const Scale& scale,
                     std::string* error, const Progress& progress) {
  if (const std::string wrong = CheckScale(scale); !wrong.empty()) {
    *error = wrong;
    return false;
  }
  // The customers and sellers as an export leaves them: the import stages
  // only orders whose customer it finds in CLIENTES.
  Inserter clientes(session, Table(destination, "CLIENTES"),
                    "ID_CUENTA,ID_ZONA,ID_LISTA_PRECIO,ID_TIPO_CLIENTE,NOMBRE_FANTASIA,"
                    "RAZON_SOCIAL,CALLE,INDICADOR_ACCION,FECHA_ULTIMA_MODIFICACION,ACTIVO",
                    progress);
  // The zone, list and kind come from the same CustomerOf and codes as MAEEN in the origin.
  for (long c = 0; c < scale.customers; ++c) {
    const CustomerFacts f = CustomerOf(scale, c);
    Values row;
    row.Text(CustomerCode(c)).Text(Zone(f.zone)).Text(f.list < 0 ? "" : "TABPP" + ListCode(f.list))
        .Text(kCustomerKinds[c % std::size(kCustomerKinds)]).Text("Almacen " + CustomerCode(c).substr(1))
        .Text(CustomerName(c)).Text("Calle " + std::to_string(c % 300 + 1)).Text("A")
        .Text("20240301").Text("1");
    if (!clientes.Add(row, error)) return false;
  }
  Inserter vendedores(session, Table(destination, "VENDEDORES"),
                      "ID_VENDEDOR,NOMBRE_VENDEDOR,FECHA_ULTIMA_MODIFICACION,ACTIVO,"
                      "INDICADOR_ACCION,ES_VENDEDOR_HH",
                      progress);
  for (int s = 0; s < scale.sellers; ++s) {
    if (!vendedores.Add(Values().Text(SellerCode(s)).Text("Vendedor " + std::to_string(s + 1))
                            .Text("20240301").Text("1").Text("A").Text("S"),
                        error)) {
      return false;
    }
  }
  return clientes.Flush(error) && vendedores.Flush(error) &&
         Orders(session, destination, scale, 0, scale.orders, nullptr, error, progress);
}

// Adds orders from first on without progress reporting; starting at scale.orders gives ids that
// FillDestination did not use.
bool AddOrders(db::Session& session, const std::string& destination, const Scale& scale,
               long first, long count, std::vector<std::string>* ids, std::string* error) {
  if (const std::string wrong = CheckScale(scale); !wrong.empty()) {
    *error = wrong;
    return false;
  }
  return Orders(session, destination, scale, first, count, ids, error, {});
}

}  // namespace datagen
