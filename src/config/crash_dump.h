// The fatal-signal side of the error report. A signal handler may only make
// async-signal-safe calls: no allocation, no streams, no localtime, no
// symbol look-up. So the handler writes a raw dump (signal, time, every
// thread's return addresses and statement in progress, the process's
// mappings) with plain system calls and a fixed buffer, then starts the
// program itself again as `program --symbolize-crash DUMP`, which turns the
// dump into Error.log (crash_report.h) while the crashed process waits. A
// dump left behind (the helper could not run) is turned into Error.log at the
// next start.
//
// The dump and Error.log are created with mode 0600 and never through a
// symbolic link.
#pragma once

#include <signal.h>

#include <filesystem>

namespace config {

inline constexpr const char* kCrashDumpName = "Error.crash";
inline constexpr const char* kSymbolizeCrashFlag = "--symbolize-crash";

// Loads what a capture would load lazily (the unwinder), notes the executable
// and the start time, and installs the handler through which the other
// threads write their calls. Not signal-safe; ERRORSYS calls it.
void PrepareCrashDump();

// The dump goes to `directory`/Error.crash from now on.
void SetCrashDumpDirectory(const std::filesystem::path& directory);

// Inside a fatal-signal handler: writes the dump of signal `sig` (its
// `info` and the interrupted `context` may be null), asks every other thread
// for its calls (each answers within a bounded wait or is listed as silent),
// and runs the symbolizing helper, waiting for it. Returns whether the dump
// was written. Async-signal-safe.
bool DumpCrash(int sig, const siginfo_t* info, const void* context) noexcept;

}  // namespace config
