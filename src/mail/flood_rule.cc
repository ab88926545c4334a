#include "mail/flood_rule.h"

namespace mail {

FloodRule::FloodRule(int repeat_minutes) : repeat_minutes_(repeat_minutes < 0 ? 0 : repeat_minutes) {}

void FloodRule::SetRepeatMinutes(int minutes) {
  std::lock_guard<std::mutex> lock(mutex_);
  repeat_minutes_ = minutes < 0 ? 0 : minutes;
}

FloodDecision FloodRule::OnRun(const std::string& cycle, const std::vector<std::string>& problems,
                               std::time_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  CycleState& state = cycles_[cycle];
  FloodDecision decision;

  if (problems.empty()) {
    // Clean: one "recovered" mail when problems were mailed, then nothing.
    if (!state.last_mailed.empty()) decision.kind = FloodDecision::Kind::kRecovered;
    state = CycleState{};
    return decision;
  }

  if (repeat_minutes_ > 0 && problems == state.last_mailed) {
    const std::time_t window = static_cast<std::time_t>(repeat_minutes_) * 60;
    // A clock set back restarts the window rather than mailing every run
    // until it catches up.
    if (now < state.last_mail) state.last_mail = now;
    if (now - state.last_mail < window) {
      if (state.repeated_runs == 0) state.repeated_since = now;
      ++state.repeated_runs;
      return decision;
    }
    decision.repeated_runs = state.repeated_runs;
    decision.repeated_since = state.repeated_since;
  }

  // New lines, a window passed, or no window: mail now.
  decision.kind = FloodDecision::Kind::kProblems;
  state.last_mailed = problems;
  state.last_mail = now;
  state.repeated_runs = 0;
  state.repeated_since = 0;
  return decision;
}

}  // namespace mail
