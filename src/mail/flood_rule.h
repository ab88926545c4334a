// No flood of identical mails: a run whose problem lines are the same as the
// ones last mailed for its cycle mails nothing for `repeat_minutes`; the next
// mail says how many runs repeated them and since when. A clean run after
// mailed problems gives one short "recovered" mail. Per cycle ("orders",
// "export"), in memory; one object serves both cycle threads (it locks).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mail {

struct FloodDecision {
  enum class Kind { kNothing, kProblems, kRecovered };
  Kind kind = Kind::kNothing;
  // For kProblems: runs with the same lines that mailed nothing since the
  // last mail (0 when none), and when the first of them ran.
  int repeated_runs = 0;
  std::time_t repeated_since = 0;
};

class FloodRule {
 public:
  // 0 mails every run with problems; a negative count is taken as 0.
  explicit FloodRule(int repeat_minutes = 60);
  void SetRepeatMinutes(int minutes);

  // What to mail after a run of `cycle` at `now` with `problems` (empty for a
  // clean run). A kProblems or kRecovered answer counts as mailed. Lines
  // compare exactly and in order. A clock set back before the last mail
  // starts the window again at `now` (it never makes every run mail).
  FloodDecision OnRun(const std::string& cycle, const std::vector<std::string>& problems,
                      std::time_t now);

 private:
  struct CycleState {
    std::vector<std::string> last_mailed;  // empty: nothing outstanding
    std::time_t last_mail = 0;
    int repeated_runs = 0;
    std::time_t repeated_since = 0;
  };
  std::mutex mutex_;
  int repeat_minutes_;
  std::map<std::string, CycleState> cycles_;
};

}  // namespace mail
