/*
 * Tests FloodRule, which decides on each run of a cycle whether its problem lines are mailed, held
 * back as a repeat, or reported as recovered. Play feeds a scripted list of steps into one rule,
 * turning each step's minute into a time from a fixed start. For each step it checks the decision
 * kind and, when held runs are reported, how many there were and since when. The scripts cover a
 * lasting fault, changed lines, recovery, separate cycles, a zero window and a clock set back. A
 * second test changes the window on a live rule and tries a window near the int limit.
 */
#include "mail/flood_rule.h"

#include <gtest/gtest.h>

namespace mail {
namespace {

using Kind = FloodDecision::Kind;
using Lines = std::vector<std::string>;

// One run of a script: the time in minutes from the start, the cycle and its
// problems, and what the rule must answer.
struct Step {
  int minute;
  const char* cycle;
  Lines problems;
  Kind kind;
  // 0 means no held runs are expected in the decision.
  int repeated_runs = 0;
  int repeated_since_minute = 0;  // checked when repeated_runs > 0
};

void Play(int repeat_minutes, const std::vector<Step>& script, const char* what) {
  SCOPED_TRACE(what);
  // A fixed start keeps every step time reproducible.
  constexpr std::time_t kStart = 1765640000;
  FloodRule rule(repeat_minutes);
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& step = script[i];
    const FloodDecision got =
        rule.OnRun(step.cycle, step.problems, kStart + step.minute * 60);
    // Declared inside the loop, so the trace covers only the current step.
    SCOPED_TRACE("step " + std::to_string(i) + " at minute " + std::to_string(step.minute));
    EXPECT_EQ(got.kind, step.kind);
    EXPECT_EQ(got.repeated_runs, step.repeated_runs);
    // repeated_since is compared only when held runs are expected.
    if (step.repeated_runs > 0) {
      EXPECT_EQ(got.repeated_since, kStart + step.repeated_since_minute * 60);
    }
  }
}

const Lines kA = {"Problema -> a"};
const Lines kB = {"Problema -> b"};
const Lines kAB = {"Problema -> a", "Problema -> b"};
const Lines kBA = {"Problema -> b", "Problema -> a"};

TEST(FloodRuleTest, ScriptedClock) {
  // At 0 the fault mails; 1, 2 and 59 fall inside the 60-minute window and are held. At 60 the
  // window has passed, so it mails and reports the 3 held runs since minute 1. The window restarts
  // at 60, so 61 is held and 125 mails with 1 run since 61.
  Play(60,
       {{0, "orders", kA, Kind::kProblems},
        {1, "orders", kA, Kind::kNothing},
        {2, "orders", kA, Kind::kNothing},
        {59, "orders", kA, Kind::kNothing},
        {60, "orders", kA, Kind::kProblems, 3, 1},   // the window passed: 3 runs since minute 1
        {61, "orders", kA, Kind::kNothing},
        {125, "orders", kA, Kind::kProblems, 1, 61},
        {200, "orders", kA, Kind::kProblems}},        // none repeated in between
       "a fault that lasts");
  // A changed set of lines mails at once, whatever the window; kAB and kBA differ only in order
  // and still count as new.
  Play(60,
       {{0, "orders", kA, Kind::kProblems},
        {1, "orders", kA, Kind::kNothing},
        {2, "orders", kB, Kind::kProblems},           // different lines mail at once
        {3, "orders", kAB, Kind::kProblems},
        {4, "orders", kBA, Kind::kProblems},          // order counts
        {5, "orders", kBA, Kind::kNothing}},
       "different lines");
  // The first clean run after problems is kRecovered; later clean runs say nothing.
  Play(60,
       {{0, "orders", kA, Kind::kProblems},
        {1, "orders", kA, Kind::kNothing},
        {2, "orders", {}, Kind::kRecovered},
        {3, "orders", {}, Kind::kNothing},            // recovered once
        {4, "orders", kA, Kind::kProblems},           // back again: mailed at once
        {5, "orders", {}, Kind::kRecovered}},
       "recovery");
  // Each cycle keeps its own state, and a cycle that is clean from its first run is kNothing, not
  // recovered.
  Play(60,
       {{0, "orders", {}, Kind::kNothing},            // clean from the start
        {1, "export", kA, Kind::kProblems},
        {2, "orders", kA, Kind::kProblems},           // cycles are apart
        {3, "export", kA, Kind::kNothing},
        {4, "orders", {}, Kind::kRecovered},
        {5, "export", kA, Kind::kNothing}},
       "cycles apart");
  // With a zero window, even a repeat in the same minute is mailed.
  Play(0,
       {{0, "orders", kA, Kind::kProblems},
        {0, "orders", kA, Kind::kProblems},
        {1, "orders", kA, Kind::kProblems},
        {2, "orders", {}, Kind::kRecovered}},
       "0 minutes mails every run");
  // When time goes back from 100 to 30, the run is held and the window restarts at 30. At 90 it
  // mails, counting the held runs at 30, 31 and 89.
  Play(60,
       {{100, "orders", kA, Kind::kProblems},
        {30, "orders", kA, Kind::kNothing},            // the clock set back 70 minutes
        {31, "orders", kA, Kind::kNothing},
        {89, "orders", kA, Kind::kNothing},
        {90, "orders", kA, Kind::kProblems, 3, 30}},  // a full window from minute 30
       "a clock set back");
}

TEST(FloodRuleTest, RepeatMinutesChangeAndNegativeMeansEveryRun) {
  FloodRule rule(60);
  EXPECT_EQ(rule.OnRun("orders", kA, 0).kind, Kind::kProblems);
  // OnRun takes seconds here: 60 s after the first mail is inside a 60-minute window.
  EXPECT_EQ(rule.OnRun("orders", kA, 60).kind, Kind::kNothing);
  // A negative window behaves like zero: every run mails.
  rule.SetRepeatMinutes(-5);
  EXPECT_EQ(rule.OnRun("orders", kA, 120).kind, Kind::kProblems);
  EXPECT_EQ(rule.OnRun("orders", kA, 121).kind, Kind::kProblems);
  rule.SetRepeatMinutes(1);
  // With a 1-minute window, the last mail was at 121: 150 is 29 s later and held, while 181 is
  // exactly 60 s later and mails.
  EXPECT_EQ(rule.OnRun("orders", kA, 150).kind, Kind::kNothing);
  EXPECT_EQ(rule.OnRun("orders", kA, 181).kind, Kind::kProblems);
  FloodRule huge(2147483647);  // minutes * 60 must not overflow
  EXPECT_EQ(huge.OnRun("orders", kA, 0).kind, Kind::kProblems);
  // 1e9 seconds is far inside a window of about 2^31 minutes, so the product did not wrap to a
  // small or negative value.
  EXPECT_EQ(huge.OnRun("orders", kA, 1000000000).kind, Kind::kNothing);
}

}  // namespace
}  // namespace mail
