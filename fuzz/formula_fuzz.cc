// The formula evaluator end to end (RESUECUSQL) over a scripted source: the
// first input line is the formula (with its "#" rounding code, list
// references "<LLL>FIELD", conditional groups, names of the catalogue), the
// other lines "NAME=text" fill the product's row of every list, so that
// formulas brought in from the list go through every stage as well.
// Properties: the result is finite; each expansion of list references ends
// within kMaxListPasses passes; the value is the same with or without the
// cache in front of the source and with or without an observer.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "formula_world.h"
#include "fuzz_check.h"
#include "orders/cached_formula_source.h"
#include "orders/formula.h"
#include "orders/formula_observer.h"

namespace {

// Counts the list passes of each evaluation, nested ones apart.
class PassCounter : public orders::FormulaObserver {
 public:
  void OnStep(int depth, orders::FormulaStep step, const std::string& text) override {
    QV_FUZZ_CHECK(depth >= 0 && depth < 1000, "depth %d", depth);
    if (step == orders::FormulaStep::kSplit) passes_[depth] = 0;
    if (step == orders::FormulaStep::kListPass) {
      QV_FUZZ_CHECK(++passes_[depth] <= orders::kMaxListPasses + 1,
                    "more than %d list passes at depth %d: %s", orders::kMaxListPasses, depth,
                    qvfuzz::Shown(text).c_str());
    }
    ++steps;
  }
  long steps = 0;

 private:
  std::map<int, int> passes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> lines = qvfuzz::Lines(data, size, 1);
  const std::string formula = lines[0];
  lines.erase(lines.begin());
  const orders::PriceContext context = qvfuzz::FuzzContext();

  qvfuzz::FuzzFormulaSource source(lines);
  orders::CachedFormulaSource cached(source);
  orders::FormulaEvaluator evaluator(cached, qvfuzz::FuzzCatalogue(), "01", qvfuzz::FuzzClock);
  PassCounter counter;
  evaluator.set_observer(&counter);
  const double value = evaluator.RESUECUSQL(context, formula);
  QV_FUZZ_CHECK(std::isfinite(value), "%s gave %g", qvfuzz::Shown(formula).c_str(), value);
  QV_FUZZ_CHECK(counter.steps > 0, "no step reported");

  // Again on the same evaluator (its list fields and the cache now filled).
  const double again = evaluator.RESUECUSQL(context, formula);
  QV_FUZZ_CHECK(again == value, "%s gave %.17g, then %.17g", qvfuzz::Shown(formula).c_str(),
                value, again);

  // Without the cache and without an observer.
  qvfuzz::FuzzFormulaSource plain_source(lines);
  orders::FormulaEvaluator plain(plain_source, qvfuzz::FuzzCatalogue(), "01", qvfuzz::FuzzClock);
  const double uncached = plain.RESUECUSQL(context, formula);
  QV_FUZZ_CHECK(uncached == value, "%s gave %.17g with the cache, %.17g without",
                qvfuzz::Shown(formula).c_str(), value, uncached);
  QV_FUZZ_CHECK(plain_source.queries == source.queries / 2,
                "%s sent %ld value queries alone, %ld twice with the cache",
                qvfuzz::Shown(formula).c_str(), plain_source.queries, source.queries);
  return 0;
}
