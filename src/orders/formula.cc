/*
 * Evaluates a price-list formula to a number. RESUECUSQL splits off the rounding code, substitutes
 * document values, resolves list references in repeated passes (EXPANDEMENORMAYOR driving
 * EVECTRADOC), replaces conditional chains (SACACORCHETES, which calls RESUECUSQL again for value
 * conditions), qualifies columns and places product master values. It then runs one value query
 * through the source, or computes the text directly, and applies REDONDEO. depth_ is shared across
 * the nested calls: it tags observer reports, and only the outer call clears failure_. CheckRead
 * runs after every source read and keeps the first failure not caused by the formula's text.
 */
#include "orders/formula.h"

#include <algorithm>
#include <cstdio>

#include "config/text.h"
#include "db/failure.h"
#include "db/literals.h"
#include "orders/arithmetic.h"
#include "orders/conditions.h"
#include "orders/qualify.h"
#include "orders/rounding.h"

namespace orders {

namespace {

// The list fields whose formula lives in a column of another name.
constexpr std::pair<const char*, const char*> kFormulaColumns[] = {
    {"PP01UD", "ECUACION"}, {"PP02UD", "ECUACIONU2"}, {"MG01UD", "EMG01UD"},
    {"MG02UD", "EMG02UD"},  {"DTMA01UD", "EDTMA01UD"}, {"DTMA02UD", "EDTMA02UD"},
};

// The first TABPRE position (1-based) of the extra value/formula pairs.
constexpr size_t kFirstPairPosition = 29;

// The index of the formula column that goes with column `index`, or -1: the
// named formula columns, and for a value column of an extra pair the formula
// column that follows it.
int FormulaColumnOf(const ListRow& row, int index) {
  // The named formula columns are checked first; a match returns IndexOf, which is -1 when the row
  // lacks that formula column.
  for (const auto& [field, formula] : kFormulaColumns) {
    if (row.names[index] == field) return row.IndexOf(formula);
  }
  // Positions are 1-based. Index 28 gives position 29, offset 0 (even), so it returns 29 when a
  // 30th column exists. Index 29 gives offset 1 (odd), so it returns -1.
  const size_t position = static_cast<size_t>(index) + 1;
  if (position >= kFirstPairPosition && (position - kFirstPairPosition) % 2 == 0 &&
      static_cast<size_t>(index) + 1 < row.names.size()) {
    return index + 1;
  }
  return -1;
}

// Text values are read by their leading number, so "12.5 kg" counts as 12.5 and text without
// digits counts as 0.
double NumberOf(const db::Value& v) {
  return v.is_text() ? LeadingNumber(v.text()) : v.number();
}

// The product master names that live in MAEPR, in the order of their query.
constexpr const char* kMasterNames[] = {"MAEPREM.RLUD", "MAEPREM.CAMICO", "MAEPREM.TTREPR",
                                        "MAEPREM.LTSUBIC", "MAEPREM.PESOUBIC"};

// Raises depth_ on entry and lowers it when the scope ends, so depth_ is restored on every return.
// Starting from -1, the outer RESUECUSQL sees 0 and each nested call sees one more.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }

 private:
  int& depth_;
};

// Comma-separated with no trailing comma; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Labels the condition kind in observer reports.
const char* KindName(ConditionKind kind) {
  switch (kind) {
    case ConditionKind::kDate:
      return "date";
    case ConditionKind::kTime:
      return "time";
    case ConditionKind::kValue:
      break;
  }
  return "value";
}

// A date of a date condition as dd/mm/yyyy; the empty date (an unreadable
// one) is earlier than every date.
std::string ConditionDateText(const db::Date& d) {
  if (d.empty()) return "(empty date)";
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%04d", d.day, d.month, d.year);
  return buffer;
}

// Seconds since midnight as hh:mm:ss.
std::string ClockText(int seconds) {
  // For example, 3725 seconds gives 01:02:05: 3725/3600 = 1 hour, 3725/60 = 62, and 62%60 = 2
  // minutes, with 5 seconds left over.
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

}  // namespace

// Observer labels for each step; the empty string is reached only for a value outside the
// enumeration.
const char* StepName(FormulaStep step) {
  switch (step) {
    case FormulaStep::kSplit: return "formula";
    case FormulaStep::kDocumentValues: return "document values";
    case FormulaStep::kListPass: return "list references";
    case FormulaStep::kCondition: return "condition";
    case FormulaStep::kChains: return "conditional chains";
    case FormulaStep::kQualified: return "qualified";
    case FormulaStep::kValueQuery: return "value query";
    case FormulaStep::kQueryResult: return "query result";
    case FormulaStep::kDirect: return "direct computation";
    case FormulaStep::kRounded: return "rounded";
  }
  return "";
}

// A default-constructed Clock is replaced by LocalClock, so clock_ can always be called.
FormulaEvaluator::FormulaEvaluator(FormulaSource& source, const Catalogue& catalogue,
                                   std::string company, Clock clock)
    : source_(source),
      catalogue_(catalogue),
      company_(std::move(company)),
      clock_(clock ? std::move(clock) : Clock(LocalClock)) {}

// Once a layout has been read, the cached list is returned. Until then, the list is rebuilt from
// scratch on each call, so retries never duplicate entries.
const std::vector<std::string>& FormulaEvaluator::ExpandableFields() {
  if (fields_read_) return fields_;
  fields_ = {"PP01UD", "PP02UD", "RLUD", "MG01UD", "MG02UD", "DTMA01UD", "DTMA02UD"};
  const std::vector<std::string> columns = source_.ListColumns();
  CheckRead();
  // For 32 columns, this adds the names at positions 29 and 31 (columns[28] and columns[30]); with
  // no columns, nothing is added.
  for (size_t position = kFirstPairPosition; position <= columns.size(); position += 2) {
    fields_.push_back(columns[position - 1]);
  }
  // A layout that could not be read is asked again by the next evaluation.
  fields_read_ = !columns.empty();
  return fields_;
}

double FormulaEvaluator::RESUECUSQL(const PriceContext& context, const std::string& formula,
                                    const DocumentValues& values) {
  // The guard must come before the depth test, so that only the outer call (depth 0) clears
  // failure_. Nested calls from value conditions keep any failure already recorded.
  DepthGuard guard(depth_);
  if (depth_ == 0) failure_.reset();
  const SplitFormula split = SACAECUREDON(formula);
  if (observer_) Report(FormulaStep::kSplit, split.expression + " #" + split.code);

  // The text is upper-cased before the document values are substituted.
  std::string expression = ReplaceDocumentValues(Upper(split.expression), values);
  if (observer_) Report(FormulaStep::kDocumentValues, expression);

  // List references are resolved first. Chains are replaced only when a "[" is left, and
  // qualification follows, working on text that is free of references and chains.
  expression = EXPANDEMENORMAYOR(expression, context.product);
  if (expression.find('[') != std::string::npos) {
    expression = SACACORCHETES(context, expression);
    if (observer_) Report(FormulaStep::kChains, expression);
  }

  TableList tables;
  expression = CALIFICACAMPOS(catalogue_, expression, tables);
  // Runs after CALIFICACAMPOS because it looks for the qualified "MAEPREM." names.
  expression = PlaceMasterValues(expression, context.product, split.code);
  // Average prices are not read: each counts as 1 (the longer names first).
  for (const char* name : {"MAEPREM.PMIFRS", "MAEPREM.PMSUC", "MAEPREM.PM"}) {
    expression = ReplaceAll(std::move(expression), name, "1");
  }
  if (observer_) Report(FormulaStep::kQualified, expression + " [" + Joined(tables) + "]");

  // A zone condition is added only when the text names TABZO. Without a customer, or when no zone
  // is found, the zone is the empty string.
  SourceConditions conditions = RowConditions(context, company_);
  if (expression.find("TABZO.") != std::string::npos) {
    std::optional<std::string> zone;
    if (!context.customer.empty()) {
      zone = source_.CustomerZone(context.customer, context.customer_branch);
      CheckRead();
    }
    conditions.push_back(ZoneCondition(zone.value_or("")));
  }

  double result = 0.0;
  if (NamesTableWithoutCondition(conditions, tables)) {
    // A value of a document in progress (EDO, DDO): pricing has no such
    // document, and a query naming it can only fail.
    if (observer_) Report(FormulaStep::kQueryResult, "names a document value: 0");
  } else if (const FromWhere fw = FROMWHERE(conditions, tables); !fw.from.empty()) {
    const std::string sql = ValueQuery(expression, fw);
    if (observer_) Report(FormulaStep::kValueQuery, sql);
    const std::optional<double> value = source_.QueryValue(sql);
    CheckRead();
    if (observer_) {
      const std::optional<ReadFailure>& failed = source_.last_failure();
      Report(FormulaStep::kQueryResult,
             value    ? db::NACSB(*value)
             : failed ? (db::IsSyntaxOrName(failed->diagnostic) ? "failed by its text: 0: "
                                                                  : "failed, value unknown: ") +
                            failed->diagnostic.message
                      : "no row: 0");
    }
    // No row, or a failed query, leaves the result at 0; only a returned value is rounded.
    if (value) result = REDONDEO(*value, split.code);
  } else if (!expression.empty()) {
    double computed = 0.0;
    const bool ok = ComputeArithmetic(expression, &computed);
    if (observer_) {
      Report(FormulaStep::kDirect,
             expression + " = " + (ok ? db::NACSB(computed) : "not arithmetic: 0"));
    }
    // A direct result is first rounded to five decimals, then by the formula's code. Text that is
    // not arithmetic gives 0.
    if (ok) result = REDONDEO(RoundHalfAway(computed, 5), split.code);
  }
  if (observer_) Report(FormulaStep::kRounded, "#" + split.code + " " + db::NACSB(result));
  return result;
}

// Failures caused by syntax or an unknown name are skipped, because they count as the formula's
// own and yield 0. Only the first other failure is kept until the next outer call.
void FormulaEvaluator::CheckRead() {
  const std::optional<ReadFailure>& failed = source_.last_failure();
  if (failed && !failure_ && !db::IsSyntaxOrName(failed->diagnostic)) failure_ = failed;
}

std::string FormulaEvaluator::PlaceMasterValues(const std::string& expression,
                                                const std::string& product,
                                                const std::string& code) {
  // The master row is read only when at least one master name appears, and one read serves all
  // five names.
  const bool named = std::any_of(std::begin(kMasterNames), std::end(kMasterNames),
                                 [&](const char* name) {
                                   return expression.find(name) != std::string::npos;
                                 });
  if (!named) return expression;
  const std::optional<ProductMaster> master = source_.ProductMasterOf(product);
  CheckRead();
  std::string out = expression;
  // Index i of kMasterNames matches index i of ProductMaster. Without a master row, each name
  // becomes 1.
  for (size_t i = 0; i < std::size(kMasterNames); ++i) {
    std::string text = "1";
    if (master) {
      // RLUD keeps its five decimals; the others take the formula's rounding.
      text = db::NACSB(i == 0 ? RoundHalfAway((*master)[i], 5) : REDONDEO((*master)[i], code));
    }
    out = ReplaceAll(std::move(out), kMasterNames[i], text);
  }
  return out;
}

std::string FormulaEvaluator::EXPANDEMENORMAYOR(const std::string& input,
                                                const std::string& product) {
  // Loads fields_ before any pass, because EVECTRADOC hands it to ARREGLAXX.
  ExpandableFields();
  std::string text = config::Trim(input);
  // Each pass clears with SACAPARLLAVE and resolves with EVECTRADOC. A pass that brings in a
  // list's formula starts another pass over the new text, up to kMaxListPasses.
  for (int pass = 1; pass <= kMaxListPasses; ++pass) {
    text = SACAPARLLAVE(text);
    auto [complete, out] = EVECTRADOC(product, text);
    text = std::move(out);
    if (observer_) {
      Report(FormulaStep::kListPass, std::to_string(pass) + ": " + text +
                                         (complete ? "" : " (formula brought in)"));
    }
    if (complete) return text;
  }
  if (observer_) Report(FormulaStep::kListPass, "still unresolved: the formula is blank");
  return " ";
}

std::pair<bool, std::string> FormulaEvaluator::EVECTRADOC(const std::string& product,
                                                          const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    // Takes the three characters after "<" as the list code, and the field starts two characters
    // later. substr and the min below clamp both at the end of the text.
    const std::string list = Upper(text.substr(i + 1, 3));
    const size_t field_start = std::min(i + 5, text.size());
    const std::string field = EXTRAECAMPO(text, field_start);
    const ListRow row = source_.ListRowOf(list, product);
    CheckRead();
    const int index = field.empty() ? -1 : row.IndexOf(field);
    // An empty or unknown field drops the rest of the text from this reference onwards, and the
    // pass still counts as complete.
    if (index < 0) return {true, Upper(out)};  // not a list column: cut here
    const size_t after = field_start + field.size();
    if (row.found) {
      const int formula_index = FormulaColumnOf(row, index);
      const std::string formula = formula_index < 0 ? "" : row.values[formula_index].text();
      const double value = NumberOf(row.values[index]);
      // The list's formula replaces the reference when it is non-blank and either has no capitals
      // or the stored value is 0. The rest of the text is appended unread, so the next pass
      // rescans everything.
      if (!config::IsBlank(formula) && (HasNoCapitals(formula) || value == 0)) {
        return {false, out + ARREGLAXX(fields_, formula, list) + text.substr(after)};
      }
      out += db::NACSB(value);
    } else {
      // A list with no row for the product contributes 0.
      out += "0";
    }
    i = after;
  }
  return {true, Upper(out)};
}

std::string FormulaEvaluator::SACACORCHETES(const PriceContext& context,
                                            const std::string& text) {
  const size_t first = text.find('[');
  if (first == std::string::npos) return text;
  // The clock is read once, so every group in the call sees the same date and time.
  const ClockReading clock = clock_();
  const DateWords words = DateWordsOf(context, clock.today);
  // Text before the first "[" is copied unchanged.
  std::string out = text.substr(0, first);
  std::string rest = text.substr(first);
  while (true) {
    const ConditionalGroup group = EXTRAE(rest);
    const ConditionKind kind = KindOf(group);
    bool holds = false;
    std::string compared;  // a <= c <= b as compared, for the observer
    switch (kind) {
      case ConditionKind::kDate:
        holds = DateConditionHolds(group, words);
        if (observer_) {
          compared = ConditionDateText(ReadConditionDate(group.a, words)) + " <= " +
                     ConditionDateText(ReadConditionDate(group.c, words)) + " <= " +
                     ConditionDateText(ReadConditionDate(group.b, words));
        }
        break;
      case ConditionKind::kTime:
        holds = TimeConditionHolds(group, clock.seconds);
        if (observer_) {
          compared = ClockText(TimeOfPart(group.a, clock.seconds)) + " <= " +
                     ClockText(clock.seconds) + " <= " +
                     ClockText(TimeOfPart(group.b, clock.seconds));
        }
        break;
      // c is a nested formula, evaluated with only the two quantities as document values; a and b
      // are plain numbers.
      case ConditionKind::kValue: {
        const double tested =
            RESUECUSQL(context, group.c,
                       DocumentValues{0, 0, context.Quantity1(), context.Quantity2(), 0});
        holds = LeadingNumber(group.a) <= tested && tested <= LeadingNumber(group.b);
        if (observer_) {
          compared = db::NACSB(LeadingNumber(group.a)) + " <= " + db::NACSB(tested) +
                     " <= " + db::NACSB(LeadingNumber(group.b));
        }
        break;
      }
    }
    // The group is last when no further "[" follows it directly.
    const bool last = group.rest.empty() || group.rest[0] != '[';
    if (observer_) {
      Report(FormulaStep::kCondition,
             std::string(KindName(kind)) + " [" + group.a + "," + group.b + "," + group.c +
                 "," + group.v + "]: " + compared + (holds ? " holds" : " does not hold") +
                 (holds   ? ", value " + group.v + " taken"
                  : last  ? ", last of its chain: value " + group.v + " taken"
                          : ", next group"));
    }
    // A failing group that is not last moves on to the next group of the same chain.
    if (!holds && !last) {
      rest = group.rest;
      continue;
    }
    // Example: "[a1,b1,c1,5][a2,b2,c2,7]+2". If the first group holds, 5 is taken and QUEDARESTO
    // skips the second group, giving "5+2". If it fails, the second group is last, so 7 is taken
    // even if it fails too.
    out += kind == ConditionKind::kDate ? ExpandDiff(group.v, words) : group.v;
    const std::string remaining = QUEDARESTO(group.rest);
    const size_t next = remaining.find('[');
    out += remaining.substr(0, next);
    // Stops when no further chain starts; otherwise the loop repeats from the next "[".
    if (next == std::string::npos) break;
    rest = remaining.substr(next);
  }
  return out;
}

}  // namespace orders
