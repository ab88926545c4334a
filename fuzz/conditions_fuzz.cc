// Conditional chains: SACACORCHETES over any text (first input line), and the
// group parser (EXTRAE, QUEDARESTO, KindOf) and the date and time conditions
// over each group found in it, on a fixed clock. The tested expression of a
// value condition goes through the evaluator over the scripted source.
// Properties: a text without "[" is returned unchanged; without DIFF the result
// is made of pieces of the text, never longer; a group's parts hold no "," or
// "]"; what QUEDARESTO leaves does not start with "["; a date read is empty
// or a calendar date; a time is within a day of 99 hours.
#include <string>
#include <vector>

#include "formula_world.h"
#include "fuzz_check.h"
#include "orders/conditions.h"
#include "orders/formula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> lines = qvfuzz::Lines(data, size, 1);
  const std::string text = lines[0];
  lines.erase(lines.begin());

  qvfuzz::FuzzFormulaSource source(lines);
  orders::FormulaEvaluator evaluator(source, qvfuzz::FuzzCatalogue(), "01", qvfuzz::FuzzClock);
  const orders::PriceContext context = qvfuzz::FuzzContext();
  const std::string chosen = evaluator.SACACORCHETES(context, text);
  if (text.find('[') == std::string::npos) {
    QV_FUZZ_CHECK(chosen == text, "%s became %s", qvfuzz::Shown(text).c_str(),
                  qvfuzz::Shown(chosen).c_str());
  }
  if (orders::Upper(text).find("DIFF(") == std::string::npos) {
    QV_FUZZ_CHECK(chosen.size() <= text.size(), "%s grew into %s",
                  qvfuzz::Shown(text).c_str(), qvfuzz::Shown(chosen).c_str());
  }

  const orders::DateWords words = orders::DateWordsOf(context, qvfuzz::FuzzClock().today);
  const int now = qvfuzz::FuzzClock().seconds;
  for (size_t start = text.find('['); start != std::string::npos;
       start = text.find('[', start + 1)) {
    const std::string rest = text.substr(start);
    const orders::ConditionalGroup group = orders::EXTRAE(rest);
    for (const std::string* part : {&group.a, &group.b, &group.c, &group.v}) {
      QV_FUZZ_CHECK(part->find_first_of(",]") == std::string::npos, "part %s of %s",
                    qvfuzz::Shown(*part).c_str(), qvfuzz::Shown(rest).c_str());
    }
    QV_FUZZ_CHECK(group.rest.size() < rest.size(), "rest %s of %s",
                  qvfuzz::Shown(group.rest).c_str(), qvfuzz::Shown(rest).c_str());
    const std::string after = orders::QUEDARESTO(rest);
    QV_FUZZ_CHECK(after.empty() || after[0] != '[', "QUEDARESTO(%s) = %s",
                  qvfuzz::Shown(rest).c_str(), qvfuzz::Shown(after).c_str());

    (void)orders::KindOf(group);
    for (const std::string* part : {&group.a, &group.b, &group.c}) {
      const db::Date d = orders::ReadConditionDate(*part, words);
      QV_FUZZ_CHECK(d.empty() || (d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                                  d.day <= 31),
                    "%s read as %d-%d-%d", qvfuzz::Shown(*part).c_str(), d.year, d.month,
                    d.day);
      const int seconds = orders::TimeOfPart(*part, now);
      QV_FUZZ_CHECK(seconds >= 0 && seconds <= 99 * 3600 + 99 * 60, "%s read as %d s",
                    qvfuzz::Shown(*part).c_str(), seconds);
    }
    (void)orders::DateConditionHolds(group, words);
    (void)orders::TimeConditionHolds(group, now);
    (void)orders::ExpandDiff(group.v, words);
  }
  return 0;
}
