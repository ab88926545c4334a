// The statement each thread has handed to the database driver and is waiting
// on, kept in a fixed buffer of the thread's own so that the crash handler can
// name it from inside a signal handler (a watchdog abort of a wedged cycle
// shows which statement it hung in). Setting it copies at most
// kCurrentStatementBytes bytes and allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace config {

inline constexpr size_t kCurrentStatementBytes = 4096;

// Marks `sql` as this thread's statement in progress (cut to the buffer).
void BeginStatement(std::string_view sql) noexcept;
// This thread has no statement in progress any more.
void EndStatement() noexcept;

// Copies this thread's statement in progress into `out` (at most `size`
// bytes, no terminator) and returns its length; 0 when there is none.
// Async-signal-safe: the crash handler calls it on the thread it describes.
size_t CurrentStatement(char* out, size_t size) noexcept;

// Begins on construction, ends on destruction.
class StatementInProgress {
 public:
  explicit StatementInProgress(std::string_view sql) noexcept { BeginStatement(sql); }
  ~StatementInProgress() { EndStatement(); }
  StatementInProgress(const StatementInProgress&) = delete;
  StatementInProgress& operator=(const StatementInProgress&) = delete;
};

}  // namespace config
