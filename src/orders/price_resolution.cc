/*
 * Works out what a customer pays for a product from the database's price lists. RESUELVEPRECIO
 * reads the company settings, the customer, the additional tax and the VAT, then PONEPRECIO and
 * PONEDESC read the product's list row for the net price and up to four discounts. When reuse is
 * on, each look-up goes through a map keyed by Key(...), and any failed look-up is recorded
 * through Failed so the line ends as kLookupFailed. While gathering, every look-up except the
 * settings one records its key and answers with a blank. FetchWanted then reads those keys
 * set-based, one dependency stage per call, into the same maps the one-by-one look-ups consult.
 */
#include "orders/price_resolution.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <type_traits>

#include "config/safe_divide.h"
#include "config/text.h"
#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "orders/conditions.h"
#include "orders/formula_text.h"
#include "orders/rounding.h"

namespace orders {

namespace {

// The list row's fixed columns; value/formula pairs start after them.
constexpr size_t kFirstPairPosition = 29;  // counting from 1

// Joins the two parts of a cache key with the unit separator, so ("ab","c") and ("a","bc") give
// different keys as long as neither part holds that character. FetchWanted builds its keys the
// same way, so its answers land where the look-ups search.
std::string Key(const std::string& a, const std::string& b) { return a + '\x1f' + b; }

// The text of a number as the observer reports and DiscountsText print it.
std::string Number(double n) { return db::NACSB(n); }

// An empty date prints as "(empty)"; any other date prints as day and month padded to two digits
// and year to four, separated by slashes. The 16-byte buffer holds those ten characters plus the
// terminator.
std::string DateText(const db::Date& d) {
  if (d.empty()) return "(empty)";
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%04d", d.day, d.month, d.year);
  return buffer;
}

// The numbers of the list row are kept to six decimals.
db::Value SixDecimals(std::string raw, int) {
  // The column's text is parsed with strtod and rounded half away from zero, so "1.23456789"
  // becomes 1.234568.
  return db::Value::Number(RoundHalfAway(std::strtod(raw.c_str(), nullptr), 6));
}

// The last three characters of a list identifier ("TABPP" + code); trailing
// blanks of a char column are not part of it.
std::string ListCode(const std::string& identifier) {
  // Example: "TABPP001  " loses its two blanks and gives "001"; an identifier of three characters
  // or fewer is returned whole.
  std::string id = identifier;
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id.size() <= 3 ? id : id.substr(id.size() - 3);
}

// The list numbers kept to six decimals, set before a row is loaded.
void SixDecimalNumbers(db::SqlRow& row) {
  for (db::SqlColumn& column : row) {
    if (column.kind == 'N') column.converter = SixDecimals;
  }
}

// The same for the one number of a list row that a price is made of, when the
// rest of the row is read as the discount look-up reads it.
void SixDecimalPrice(db::SqlRow& row) {
  // Only PP01UD, the one number PriceRowFrom reads, is rounded. The pair values taken from the
  // same row are left as the discount look-up reads them, so both kinds of answer match their
  // one-by-one reads.
  for (db::SqlColumn& column : row) {
    if (column.kind == 'N' && column.name == "PP01UD") column.converter = SixDecimals;
  }
}

constexpr const char* kCustomerColumns = "LVEN,DIPRVE,NUVECR,DIASVENCI,KOFUEN";
// OPERA must come last, because DiscountPairsFrom takes the last column it is given as the OPERA
// text.
constexpr const char* kDiscountColumns = "TABPRE.*,TABPP.OPERA";
// ListPriceStatement as a look-up: its FROM, keys and columns.
constexpr const char* kListPriceFrom =
    "TABPRE WITH (NOLOCK) INNER JOIN TABPP WITH (NOLOCK) ON TABPRE.KOLT=TABPP.KOLT";
// Beyond TABPRE.*, PriceRowFrom reads MELT for the list kind and ECUDEF01UD for the fallback
// formula.
constexpr const char* kListPriceColumns =
    "TABPRE.*,TABPP.MELT,TABPP.ECUDEF01UD,TABPP.ECUDEF02UD";
// The set-based reads of a list row serve both look-ups of a key from one
// row: the discount look-up's columns (the list row, then OPERA) and then the
// list kind columns of the price look-up.
constexpr const char* kListRowColumns =
    "TABPRE.*,TABPP.OPERA,TABPP.MELT,TABPP.ECUDEF01UD,TABPP.ECUDEF02UD";
// Counted off the end of a set-based row so that DiscountPairsFrom sees only TABPRE.* and OPERA,
// with OPERA last, as in the one-by-one discount read. It must match the number of columns after
// OPERA in kListRowColumns.
constexpr size_t kListKindColumns = 3;  // MELT, ECUDEF01UD, ECUDEF02UD
// The set-based reads name only the columns their answers are made of.
constexpr const char* kAdditionalTaxColumns = "TABIMPR.KOIM,TABIMPR.NOAPLICEN";
// Only the VAT percentage is asked for, because the company travels in the FROM text built by
// VatFrom.
constexpr const char* kVatColumns = "MAEPR.POIVPR";

// Wraps each text as a text value in the order given; that order must follow the key columns of
// the read it serves, e.g. (product, list) for TABPRE.KOPR, TABPRE.KOLT.
std::vector<db::Value> Texts(std::initializer_list<std::string> texts) {
  std::vector<db::Value> values;
  for (const std::string& t : texts) values.push_back(db::Value::Text(t));
  return values;
}

}  // namespace

// The company is quoted into the join condition, so the VAT read keys on MAEPR.KOPR alone and one
// FROM text serves only one company. This is why FetchWanted groups the wanted VAT keys by
// company.
std::string VatFrom(const std::string& company) {
  return "MAEPR WITH (NOLOCK) INNER JOIN MAEPREM WITH (NOLOCK) ON MAEPR.KOPR=MAEPREM.KOPR AND "
         "MAEPREM.EMPRESA=" +
         db::QuoteText(company) + " ";
}

// Product and list are both quoted into the statement, and TOP 1 keeps a single row. The same text
// is recorded as the failed statement when its cursor fails.
std::string ListPriceStatement(const std::string& product, const std::string& list) {
  return std::string("SELECT TOP 1 ") + kListPriceColumns + " FROM " + kListPriceFrom +
         " WHERE TABPRE.KOPR=" + db::QuoteText(product) + " AND TABPRE.KOLT=" +
         db::QuoteText(list);
}

// Example: count 2 with days 0 gives date + 60 days; count 2 with days 15 gives date + 30.
db::Date SUMAMESALCLIENTE(const db::Date& date, long count, long days) {
  return AddDays(date, count * (days == 0 ? 30 : days));
}

// All three dates start at today. A nonzero DIPRVE moves the first and last due dates to today
// plus DIPRVE rounded to whole days, and a nonzero NUVECR then puts the last due date NUVECR - 1
// periods after the first. Example: DIPRVE 30, NUVECR 3, DIASVENCI 0 gives first due today + 30
// and last due today + 90. With NUVECR 1 the last due date equals the first.
DueDates CustomerDueDates(const db::Date& today, double diprve, double nuvecr, double diasvenci) {
  DueDates d{today, today, today};
  if (diprve != 0) {
    d.first_due = AddDays(d.issue, std::lround(diprve));
    d.last_due = d.first_due;
  }
  if (nuvecr != 0) {
    d.last_due = SUMAMESALCLIENTE(d.first_due, std::lround(nuvecr) - 1, std::lround(diasvenci));
  }
  return d;
}

// Every enumerator has a case, so the empty text after the switch is returned only for a value
// outside them.
const char* StepName(PriceStep step) {
  switch (step) {
    case PriceStep::kSettings: return "settings";
    case PriceStep::kList: return "list";
    case PriceStep::kDates: return "due dates";
    case PriceStep::kAdditionalTax: return "additional tax";
    case PriceStep::kVat: return "VAT";
    case PriceStep::kListRow: return "list row";
    case PriceStep::kListKind: return "list kind";
    case PriceStep::kBasePrice: return "base price";
    case PriceStep::kTax: return "tax";
    case PriceStep::kNetPrice: return "net price";
    case PriceStep::kDiscount: return "discount";
    case PriceStep::kDiscounts: return "discounts";
  }
  return "";
}

// Always names all four slots, zeros included, separated by commas.
std::string DiscountsText(const std::array<double, 4>& discounts) {
  std::string text;
  for (size_t i = 0; i < discounts.size(); ++i) {
    text += (i ? ", DCTO" : "DCTO") + std::to_string(i + 1) + " " + Number(discounts[i]);
  }
  return text;
}

// When the formula holds no "#", find gives npos and substr takes the whole text. Example: "a b #
// C" is tested as "a b", so capitals after the "#" do not make a price formula inactive.
bool PriceFormulaActive(const std::string& formula) {
  return HasNoCapitals(config::Trim(formula.substr(0, formula.find('#'))));
}

// An empty Clock falls back to LocalClock, which RESUELVEPRECIO asks for today's date.
PriceResolver::PriceResolver(db::Session& session, FormulaEvaluator& evaluator, Clock clock)
    : session_(session),
      evaluator_(evaluator),
      clock_(clock ? std::move(clock) : Clock(LocalClock)) {}

// Switching reuse either on or off clears every kept answer and every wanted key.
void PriceResolver::set_cache_enabled(bool on) {
  cache_on_ = on;
  ClearCache();
}

// Gathering stays off while reuse is off, because its answers reach the look-ups only through the
// kept maps. The formula cache is given the same setting.
void PriceResolver::set_gathering(bool on) {
  gathering_ = on && cache_on_;
  if (formulas_) formulas_->set_gathering(gathering_);
}

// Empties the wanted keys as well as the kept answers. misses_ keeps counting, and the formula
// cache is not touched here.
void PriceResolver::ClearCache() {
  wanted_customers_.clear();
  wanted_additional_taxes_.clear();
  wanted_vats_.clear();
  wanted_tax_rates_.clear();
  wanted_price_rows_.clear();
  wanted_discount_rows_.clear();
  settings_.clear();
  customers_.clear();
  additional_taxes_.clear();
  vats_.clear();
  tax_rates_.clear();
  price_rows_.clear();
  discount_rows_.clear();
}

// Only the first failure of a line is recorded, so failed_statement_ names the look-up that failed
// first; later failures only keep failed_ set. RESUELVEPRECIO resets all three fields at the start
// of each line.
void PriceResolver::Failed(const std::string& statement, const std::string& driverText) {
  if (!failed_) {
    failed_statement_ = statement;
    failed_text_ = driverText;
  }
  failed_ = true;
}

// The evaluator's failure() is checked after every evaluation. The value is returned either way,
// and a failure turns the line into kLookupFailed through failed_.
double PriceResolver::Evaluate(const PriceContext& context, const std::string& formula) {
  const double value = evaluator_.RESUECUSQL(context, formula);
  if (const std::optional<ReadFailure>& failure = evaluator_.failure()) {
    Failed(failure->statement, failure->diagnostic.message);
  }
  return value;
}

bool PriceResolver::Seek(const std::string& table, db::SqlRow& row,
                         const std::vector<std::string>& keys,
                         const std::vector<std::string>& values, const std::string& columns,
                         bool& failed) {
  std::vector<db::Value> literals;
  for (const std::string& v : values) literals.push_back(db::Value::Text(v));
  // Every key value is sent as a text literal.
  const bool found = db::SEEKSQL(session_, table, row, keys, literals, columns);
  // A look-up whose query or fetch failed reads as not found: the session
  // tells it apart (a failed query also leaves a row without columns).
  failed = !found && (row.empty() || session_.LastFailed());
  if (failed) {
    // The recorded statement is rebuilt from the same table, keys, literals and columns, so it
    // names the read that failed.
    Failed(db::SeekStatement(table, keys, literals, columns), session_.last_failure.message);
  }
  return found;
}

std::optional<std::optional<std::string>> PriceResolver::SettingsList(const std::string& company,
                                                                      const std::string& modality) {
  // An outer nullopt means the read failed, and nothing is kept. An inner nullopt means there is
  // no CONFIEST row, and that answer is kept like a found list. Gathering does not apply here: the
  // settings row is always read at once.
  const std::string key = Key(company, modality);
  if (auto it = settings_.find(key); it != settings_.end()) return it->second;
  db::SqlRow row;
  bool failed = false;
  std::optional<std::string> list;
  if (Seek("CONFIEST", row, {"EMPRESA", "MODALIDAD"}, {company, modality},
           "ESUCURSAL,EBODEGA,ELISTAVEN", failed)) {
    list = db::VCC(session_, row, "ELISTAVEN").text();
  }
  if (failed) return std::nullopt;
  if (cache_on_) settings_[key] = list;
  return list;
}

std::optional<PriceResolver::Customer> PriceResolver::CustomerRow(const std::string& customer,
                                                                  const std::string& branch) {
  const std::string key = Key(customer, branch);
  if (auto it = customers_.find(key); it != customers_.end()) return it->second;
  // While gathering, a key not yet kept is counted as a miss and recorded for FetchWanted. The
  // line goes on with a blank customer, so the company's default list is used for now, and that
  // blank is not kept.
  if (gathering_) {
    ++misses_;
    wanted_customers_.insert({customer, branch});
    return Customer{};
  }
  db::SqlRow row;
  bool failed = false;
  Seek("MAEEN", row, {"KOEN", "SUEN"}, {customer, branch}, kCustomerColumns, failed);
  // A failed read returns nothing and keeps nothing; a row that is not found still yields a
  // Customer made of blanks.
  if (failed) return std::nullopt;
  const Customer c = CustomerFrom(row);
  if (cache_on_) customers_[key] = c;
  return c;
}

// A customer that is not found reads as the blanks SEEKSQL gives.
PriceResolver::Customer PriceResolver::CustomerFrom(db::SqlRow& row) {
  Customer c;
  c.lven = db::VCC(session_, row, "LVEN").text();
  c.diprve = db::VCC(session_, row, "DIPRVE").number();
  c.nuvecr = db::VCC(session_, row, "NUVECR").number();
  c.diasvenci = db::VCC(session_, row, "DIASVENCI").number();
  return c;
}

std::optional<std::optional<std::string>> PriceResolver::AdditionalTax(const std::string& product) {
  if (auto it = additional_taxes_.find(product); it != additional_taxes_.end()) {
    return it->second;
  }
  // While gathering, the answer is "no additional tax", and that answer is not kept.
  if (gathering_) {
    ++misses_;
    wanted_additional_taxes_.insert(product);
    return std::optional<std::string>();
  }
  db::SqlRow row;
  bool failed = false;
  // This one-by-one read asks for TABIMPR.*, while the set-based read asks only for KOIM and
  // NOAPLICEN, the two columns AdditionalTaxFrom reads.
  const bool found = Seek(kAdditionalTaxFrom, row, {"KOPR"}, {product}, "TABIMPR.*", failed);
  if (failed) return std::nullopt;
  const std::optional<std::string> code = AdditionalTaxFrom(found, row);
  if (cache_on_) additional_taxes_[product] = code;
  return code;
}

std::optional<std::string> PriceResolver::AdditionalTaxFrom(bool found, db::SqlRow& row) {
  // No row, or a NOAPLICEN naming VENTAS in any letter case, means no additional tax; otherwise
  // the code is KOIM. Only taxes whose TABIM rate is nonzero join in kAdditionalTaxFrom, so a tax
  // with a zero rate reads as not found.
  if (!found) return std::nullopt;
  const std::string excluded = Upper(db::VCC(session_, row, "NOAPLICEN").text());
  if (excluded.find("VENTAS") != std::string::npos) return std::nullopt;
  return db::VCC(session_, row, "KOIM").text();
}

std::optional<double> PriceResolver::VatPercent(const std::string& company,
                                                const std::string& product) {
  const std::string key = Key(company, product);
  if (auto it = vats_.find(key); it != vats_.end()) return it->second;
  // While gathering, the VAT reads as 0 until FetchWanted keeps the real value.
  if (gathering_) {
    ++misses_;
    wanted_vats_.insert({company, product});
    return 0.0;
  }
  db::SqlRow row;
  bool failed = false;
  double vat = 0;
  // VatFrom carries the company, so only the product is a key; a product with no row reads as 0%.
  if (Seek(VatFrom(company), row, {"MAEPR.KOPR"}, {product}, "", failed)) {
    vat = db::VCC(session_, row, "POIVPR").number();
  }
  if (failed) return std::nullopt;
  if (cache_on_) vats_[key] = vat;
  return vat;
}

std::optional<double> PriceResolver::TaxRate(const std::string& code) {
  if (auto it = tax_rates_.find(code); it != tax_rates_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_tax_rates_.insert(code);
    return 0.0;
  }
  db::SqlRow row;
  bool failed = false;
  double rate = 0;
  // A code without a TABIM row reads as a rate of 0.
  if (Seek("TABIM", row, {"KOIM"}, {code}, "POIM", failed)) {
    rate = db::VCC(session_, row, "POIM").number();
  }
  if (failed) return std::nullopt;
  if (cache_on_) tax_rates_[code] = rate;
  return rate;
}

std::optional<PriceResolver::PriceRow> PriceResolver::ListPriceRow(const std::string& list,
                                                                   const std::string& product) {
  const std::string key = Key(list, product);
  if (auto it = price_rows_.find(key); it != price_rows_.end()) return it->second;
  // While gathering, a blank PriceRow (found false) makes PONEPRECIO answer 0 for now.
  if (gathering_) {
    ++misses_;
    wanted_price_rows_.insert({list, product});
    return PriceRow{};
  }
  const std::string sql = ListPriceStatement(product, list);
  db::SqlRow row;
  bool found = false;
  // Unlike the other look-ups, this one reads through a cursor on ListPriceStatement, whose tables
  // are read WITH (NOLOCK).
  db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found);
  // A cursor that did not open, or a session that reports a failure, counts as a failed read. The
  // cursor is released if it was opened, and nothing is kept.
  if (!cursor || session_.LastFailed()) {  // reported by the cursor
    Failed(sql, session_.last_failure.message);
    if (cursor) db::LIBERACURSOR(session_, cursor);
    return std::nullopt;
  }
  if (found) {
    SixDecimalNumbers(row);
    db::VCT(row);
  }
  // The answer is built from the row before LIBERACURSOR releases the cursor.
  const PriceRow result = PriceRowFrom(found, row);
  db::LIBERACURSOR(session_, cursor);
  if (cache_on_) price_rows_[key] = result;
  return result;
}

PriceResolver::PriceRow PriceResolver::PriceRowFrom(bool found, db::SqlRow& row) {
  PriceRow result;
  // A missing row gives found false with zero and empty fields, and PONEPRECIO then prices 0.
  if (!found) return result;
  result.found = true;
  result.pp01ud = db::VCC(session_, row, "PP01UD").number();
  result.ecuacion = db::VCC(session_, row, "ECUACION").text();
  result.melt = db::VCC(session_, row, "MELT").text();
  result.ecudef01ud = db::VCC(session_, row, "ECUDEF01UD").text();
  return result;
}

std::optional<std::vector<PriceResolver::DiscountPair>> PriceResolver::DiscountPairs(
    const std::string& list, const std::string& product) {
  const std::string key = Key(list, product);
  if (auto it = discount_rows_.find(key); it != discount_rows_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_discount_rows_.insert({list, product});
    return std::vector<DiscountPair>();
  }
  db::SqlRow row;
  bool failed = false;
  // The key columns are TABPRE.KOPR then TABPRE.KOLT, so the values go product first and list
  // second, even though the cache key is (list, product).
  const bool found = Seek(kDiscountRowFrom, row, {"TABPRE.KOPR", "TABPRE.KOLT"}, {product, list},
                          kDiscountColumns, failed);
  if (failed) return std::nullopt;
  // Here the row holds exactly TABPRE.* and OPERA, so all of its columns are passed.
  std::vector<DiscountPair> pairs = DiscountPairsFrom(found, row, row.size());
  if (cache_on_) discount_rows_[key] = pairs;
  return pairs;
}

std::vector<PriceResolver::DiscountPair> PriceResolver::DiscountPairsFrom(bool found,
                                                                          const db::SqlRow& row,
                                                                          size_t columns) {
  std::vector<DiscountPair> pairs;
  if (found) {
    // n limits the columns looked at. The set-based read passes fewer columns than the row holds,
    // so that column n is OPERA.
    const size_t n = std::min(columns, row.size());
    if (n == 0) return pairs;
    const std::string opera = row[n - 1].value.text();  // the last column
    // Position p = 27 + 2i is pair i; its OPERA character is the (28 + i)th.
    for (size_t p = kFirstPairPosition; p + 1 <= n; p += 2) {
      const size_t i = (p - 27) / 2;
      const size_t at = 28 + i - 1;
      DiscountPair pair;
      // A pair counts as a discount when its OPERA character is blank or OPERA is too short to
      // hold it, so an empty OPERA makes every pair a discount.
      pair.discount = at >= opera.size() || opera[at] == ' ';
      pair.value_column = row[p - 1].name;
      pair.value = row[p - 1].value.number();
      pair.formula = row[p].value.text();
      pairs.push_back(std::move(pair));
    }
  }
  return pairs;
}

long PriceResolver::gathering_misses() const {
  // The evaluator cache's misses are added when one is set.
  return misses_ + (formulas_ ? formulas_->misses() : 0);
}

bool PriceResolver::FetchWanted() {
  // Each kind: the wanted keys as tuples, then one read (or one per two
  // thousand keys), each answer kept under the key its look-up uses.
  const auto fetch = [this](auto& wanted, const std::string& table,
                            const std::vector<std::string>& keyColumns,
                            const std::string& columns, auto tuple, auto keep,
                            std::function<void(db::SqlRow&)> prepare = {}) {
    using Key = typename std::decay_t<decltype(wanted)>::value_type;
    // The keys are copied out and the wanted set is cleared before reading, so it is empty for
    // keys the next pricing pass records.
    std::vector<Key> keys(wanted.begin(), wanted.end());
    wanted.clear();
    constexpr size_t kChunk = 2000;
    // Reads run in chunks of at most 2000 keys; e.g. 4500 keys take three reads, of 2000, 2000 and
    // 500.
    for (size_t start = 0; start < keys.size(); start += kChunk) {
      const size_t end = std::min(keys.size(), start + kChunk);
      std::vector<std::vector<db::Value>> tuples;
      for (size_t i = start; i < end; ++i) tuples.push_back(tuple(keys[i]));
      db::SeekMany(
          session_, table, keyColumns, tuples, columns,
          [&](size_t i, bool found, db::SqlRow& row) { keep(keys[start + i], found, row); },
          prepare);
    }
  };
  using Pair = std::pair<std::string, std::string>;
  // Keys of later stages were recorded from the placeholder answers of this
  // one (the default list for a customer not yet read, say): they are
  // dropped, and the lines still lacking answers record them again.
  if (!wanted_customers_.empty() || !wanted_additional_taxes_.empty() || !wanted_vats_.empty()) {
    // Stage one covers customers, additional taxes and VAT.
    wanted_tax_rates_.clear();
    wanted_price_rows_.clear();
    wanted_discount_rows_.clear();
    if (formulas_) formulas_->ForgetWanted();
    fetch(wanted_customers_, "MAEEN", {"KOEN", "SUEN"}, kCustomerColumns,
          [](const Pair& k) { return Texts({k.first, k.second}); },
          [this](const Pair& k, bool, db::SqlRow& row) {
            // The found flag is ignored here: CustomerFrom turns a row that was not found into a
            // blank customer, which is kept just as the one-by-one look-up keeps it.
            customers_[Key(k.first, k.second)] = CustomerFrom(row);
          });
    fetch(wanted_additional_taxes_, kAdditionalTaxFrom, {"KOPR"}, kAdditionalTaxColumns,
          [](const std::string& k) { return Texts({k}); },
          [this](const std::string& k, bool found, db::SqlRow& row) {
            additional_taxes_[k] = AdditionalTaxFrom(found, row);
          });
    // One company throughout an import; the VAT's FROM names it.
    std::map<std::string, std::set<std::string>> by_company;
    // Wanted VAT keys are grouped by company because each company needs its own FROM text; fetch
    // reads and clears each group.
    for (const Pair& k : wanted_vats_) by_company[k.first].insert(k.second);
    wanted_vats_.clear();
    for (auto& [company, products] : by_company) {
      fetch(products, VatFrom(company), {"MAEPR.KOPR"}, kVatColumns,
            [](const std::string& k) { return Texts({k}); },
            [this, company = company](const std::string& k, bool found, db::SqlRow& row) {
              // Kept under the same (company, product) key that VatPercent builds; a product
              // without a row keeps 0.
              vats_[Key(company, k)] = found ? db::VCC(session_, row, "POIVPR").number() : 0.0;
            });
    }
    // One stage per call: later stages wait for the next call, after the lines have been priced
    // again.
    return true;
  }
  if (!wanted_tax_rates_.empty() || !wanted_price_rows_.empty() ||
      !wanted_discount_rows_.empty()) {
    // Stage two covers tax rates and list rows, after the evaluator's wanted keys are dropped for
    // the same reason as above.
    if (formulas_) formulas_->ForgetWanted();
    fetch(wanted_tax_rates_, "TABIM", {"KOIM"}, "POIM",
          [](const std::string& k) { return Texts({k}); },
          [this](const std::string& k, bool found, db::SqlRow& row) {
            tax_rates_[k] = found ? db::VCC(session_, row, "POIM").number() : 0.0;
          });
    // Both look-ups of a line ask for the same key (list, product), so one
    // read answers both. It reads without NOLOCK, as the discount look-up
    // does, so it waits for a list row being written exactly when the one-by-
    // one reads would; it holds the price look-up's numbers to six decimals.
    std::set<Pair> list_rows = std::move(wanted_price_rows_);
    list_rows.insert(wanted_discount_rows_.begin(), wanted_discount_rows_.end());
    // The moved-from set is cleared explicitly, because a moved-from std::set is valid but its
    // contents are unspecified.
    wanted_price_rows_.clear();
    wanted_discount_rows_.clear();
    // Wanted pairs are (list, product) while the key columns are TABPRE.KOPR and TABPRE.KOLT, so
    // the tuple swaps them.
    fetch(list_rows, kDiscountRowFrom, {"TABPRE.KOPR", "TABPRE.KOLT"}, kListRowColumns,
          [](const Pair& k) { return Texts({k.second, k.first}); },
          [this](const Pair& k, bool found, db::SqlRow& row) {
            // Each answer fills both maps under the same Key(list, product). The discount pairs
            // see the row without its last three columns, so OPERA is their last column, as in
            // DiscountPairs.
            price_rows_[Key(k.first, k.second)] = PriceRowFrom(found, row);
            discount_rows_[Key(k.first, k.second)] =
                DiscountPairsFrom(found, row, row.size() - kListKindColumns);
          },
          SixDecimalPrice);
    return true;
  }
  // Once both earlier stages are empty, the rest is handed to the formula cache; with no cache
  // set, false means nothing was wanted.
  return formulas_ != nullptr && formulas_->FetchWanted();
}

ResolvedPrice PriceResolver::RESUELVEPRECIO(const std::string& modality, const std::string& product,
                                            const std::string& customer,
                                            const std::string& customerBranch,
                                            const std::string& company) {
  // Failure state belongs to one line, so it is cleared before any look-up and failed_ reflects
  // only this call.
  failed_ = false;
  failed_statement_.clear();
  failed_text_.clear();
  ResolvedPrice result;

  const auto settings = SettingsList(company, modality);
  // A failed settings read ends the line at once with the failing statement and its driver text;
  // no price or discounts are worked out.
  if (!settings) {
    result.status = PriceStatus::kLookupFailed;
    result.failed_statement = failed_statement_;
    result.failed_text = failed_text_;
    return result;
  }
  if (!*settings) {
    if (observer_)
      Report(PriceStep::kSettings, "no CONFIEST row for EMPRESA " + db::QuoteText(company) +
                                       " and MODALIDAD " + db::QuoteText(modality));
    // No settings row ends the line with a zero price, zero discounts and no failure text.
    result.status = PriceStatus::kNoSettingsRow;
    return result;
  }
  std::string list = **settings;
  if (observer_)
    Report(PriceStep::kSettings, "CONFIEST EMPRESA " + db::QuoteText(company) + " MODALIDAD " +
                                     db::QuoteText(modality) + ": ELISTAVEN " +
                                     db::QuoteText(list));

  // A failed customer read leaves a blank customer, so the default list and today's dates are
  // used. failed_ still marks the line as kLookupFailed at the end.
  const Customer who = CustomerRow(customer, customerBranch).value_or(Customer{});
  // Example: with the default ELISTAVEN "TABPP001" and a customer LVEN of "TABPP002", the line is
  // priced from list "002"; a blank LVEN keeps the default.
  if (!config::IsBlank(who.lven)) list = who.lven;
  if (observer_) {
    const std::string why = config::IsBlank(who.lven)
                                ? "the company's default ELISTAVEN (the customer has no LVEN)"
                                : "the customer's LVEN " + db::QuoteText(who.lven);
    Report(PriceStep::kList, ListCode(list) + " from " + why);
  }

  // Due dates use the clock's today, so the same line can get different dates on another day.
  const DueDates dates = CustomerDueDates(clock_().today, who.diprve, who.nuvecr, who.diasvenci);
  if (observer_) {
    Report(PriceStep::kDates, "issue " + DateText(dates.issue) + ", first due " +
                                  DateText(dates.first_due) + ", last due " +
                                  DateText(dates.last_due));
  }

  // A failed tax read counts as no tax and a failed VAT read as 0%; both have already set failed_.
  const std::optional<std::string> tax = AdditionalTax(product).value_or(std::nullopt);
  const double vat = VatPercent(company, product).value_or(0.0);
  if (observer_) {
    Report(PriceStep::kAdditionalTax,
           tax ? db::QuoteText(*tax) + " (TABIMPR)"
               : std::string("none (the product has none, or its NOAPLICEN names VENTAS)"));
    Report(PriceStep::kVat, Number(vat) + "% (POIVPR)");
  }

  PriceContext context;
  context.product = product;
  // Only the last three characters of the list identifier go into the context, and they are the
  // TABPRE.KOLT key of both list-row reads.
  context.list_code = ListCode(list);
  context.customer = customer;
  context.customer_branch = customerBranch;
  context.issue_date = dates.issue;
  context.first_due_date = dates.first_due;
  context.last_due_date = dates.last_due;

  // Price and discounts are worked out even after a failed look-up, and they are returned
  // alongside kLookupFailed. While gathering, placeholder answers leave the status at kPriced, and
  // gathering_misses tells such lines apart.
  result.price = PONEPRECIO(context, vat, tax);
  result.discounts = PONEDESC(context);
  if (failed_) {
    result.status = PriceStatus::kLookupFailed;
    result.failed_statement = failed_statement_;
    result.failed_text = failed_text_;
  }
  return result;
}

double PriceResolver::PONEPRECIO(const PriceContext& context, double vatPercent,
                                 const std::optional<std::string>& additionalTaxCode) {
  const PriceRow row = ListPriceRow(context.list_code, context.product).value_or(PriceRow{});
  if (!row.found) {
    if (observer_)
      Report(PriceStep::kListRow, "no row of product " + db::QuoteText(context.product) +
                                      " in list " + db::QuoteText(context.list_code) +
                                      ": net price 0");
    return 0;
  }
  if (observer_)
    Report(PriceStep::kListRow, "row of product " + db::QuoteText(context.product) + " in list " +
                                    db::QuoteText(context.list_code));

  // A stored formula is evaluated when active, or when there is no stored price.
  double base = 0;
  // A PP01UD of exactly 0 counts as no stored price, and that lets an inactive formula be used.
  const bool no_stored_price = row.pp01ud == 0;
  const auto usable = [&](const std::string& formula) {
    return !config::IsBlank(formula) && (PriceFormulaActive(formula) || no_stored_price);
  };
  // Why a formula was taken, or passed over (composed for the observer only).
  const auto taken = [&](const std::string& formula) {
    return PriceFormulaActive(formula) ? std::string(" (active)")
                                       : std::string(" (inactive, but PP01UD is 0)");
  };
  const auto passed_over = [&](const char* column, const std::string& formula) {
    return config::IsBlank(formula) ? std::string(column) + " is empty"
                                    : std::string(column) + " " +
                                          db::QuoteText(config::Trim(formula)) +
                                          " is inactive and PP01UD is not 0";
  };
  // ECUACION wins over ECUDEF01UD, and the stored PP01UD is used only when neither formula is
  // usable. Example: PP01UD 0 with a nonblank ECUACION that holds capitals still evaluates
  // ECUACION.
  if (usable(row.ecuacion)) {
    base = Evaluate(context, row.ecuacion);
    if (observer_) {
      Report(PriceStep::kBasePrice, "ECUACION " + db::QuoteText(config::Trim(row.ecuacion)) +
                                        taken(row.ecuacion) + " = " + Number(base));
    }
  } else if (usable(row.ecudef01ud)) {
    base = Evaluate(context, row.ecudef01ud);
    if (observer_) {
      Report(PriceStep::kBasePrice, "ECUDEF01UD " + db::QuoteText(config::Trim(row.ecudef01ud)) +
                                        taken(row.ecudef01ud) + " = " + Number(base) + "; " +
                                        passed_over("ECUACION", row.ecuacion));
    }
  } else {
    base = row.pp01ud;
    if (observer_)
      Report(PriceStep::kBasePrice, "stored PP01UD " + Number(base) + " (" +
                                        passed_over("ECUACION", row.ecuacion) + "; " +
                                        passed_over("ECUDEF01UD", row.ecudef01ud) + ")");
  }

  const std::string kind = config::Trim(row.melt);
  if (observer_) Report(PriceStep::kListKind, "MELT " + db::QuoteText(kind));
  double net = 0;
  // MELT "N" means the base is already net. MELT "B" takes the VAT and any additional tax rate out
  // of the gross base together: base 119 with VAT 19 and no additional tax gives 11900 / 119 =
  // 100. With an additional tax of 10 it gives 11900 / 129, rounded to 92.248. Any other kind
  // leaves the net price at 0.
  if (kind == "N") {
    net = base;
    if (observer_) Report(PriceStep::kTax, "net list: the base price is net");
  } else if (kind == "B") {
    double rate = 0;
    // The rate is read only when the product carries an additional tax; a failed read counts as 0
    // but has set failed_.
    if (additionalTaxCode) rate = TaxRate(*additionalTaxCode).value_or(0.0);
    net = RoundHalfAway(config::SafeDivide(base * 100, 100 + vatPercent + rate), 3);
    if (observer_) {
      Report(PriceStep::kTax,
             "gross list: " + Number(base) + " x 100 / (100 + VAT " + Number(vatPercent) +
                 (additionalTaxCode ? " + additional tax " + Number(rate) : std::string()) +
                 "), to three decimals");
    }
  } else {
    if (observer_) Report(PriceStep::kTax, "unknown list kind: no price");
  }
  if (observer_) Report(PriceStep::kNetPrice, Number(net));
  return net;
}

std::array<double, 4> PriceResolver::PONEDESC(const PriceContext& context) {
  std::array<double, 4> discounts{};
  const auto pairs = DiscountPairs(context.list_code, context.product);
  // taken is the next free DCTO slot, from 0 up to 4.
  size_t taken = 0;
  if (pairs) {
    for (const DiscountPair& pair : *pairs) {
      if (!pair.discount) {
        if (observer_) {
          Report(PriceStep::kDiscount,
                 pair.value_column + ": not a discount (its OPERA character is not blank)");
        }
        continue;
      }
      // Unlike a price formula, the whole discount formula text is tested for capitals, including
      // the rounding code after "#".
      const bool active = !config::IsBlank(pair.formula) && HasNoCapitals(pair.formula);
      const double percent = active ? Evaluate(context, pair.formula) : pair.value;
      // A zero percentage takes no slot, so later discounts move up, and any nonzero discounts
      // after the fourth are dropped. Example: percentages 0, 5, 0 and 3 give DCTO1 5 and DCTO2 3.
      const bool placed = percent != 0 && taken < discounts.size();
      if (placed) discounts[taken++] = percent;
      if (observer_) {
        const std::string source =
            active ? "formula " + db::QuoteText(config::Trim(pair.formula))
            : config::IsBlank(pair.formula)
                ? std::string("stored")
                : "stored (formula " + db::QuoteText(config::Trim(pair.formula)) +
                      " is inactive)";
        // taken has already been advanced here, so it is the 1-based slot number.
        const std::string place = placed         ? " -> DCTO" + std::to_string(taken)
                                  : percent == 0 ? std::string(" (0 takes no place)")
                                                 : std::string(" (no place left)");
        Report(PriceStep::kDiscount,
               pair.value_column + ": " + source + " = " + Number(percent) + place);
      }
    }
  }
  if (observer_) {
    // A failed read and a list without the product both give no pairs.
    if (!pairs || pairs->empty()) {
      Report(PriceStep::kDiscount, "no discount pairs (no row of the product in the list)");
    }
    Report(PriceStep::kDiscounts, DiscountsText(discounts));
  }
  return discounts;
}

}  // namespace orders
