// Turns the raw dump a fatal signal left (crash_dump.h) into Error.log: the
// dump's return addresses are named with libdw against the mappings the dump
// recorded, and the report is built as for any other error, ending with
// every thread's calls and the statement each was waiting on.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/error_report.h"

namespace config {

// One thread as the dump holds it.
struct DumpedThread {
  long id = 0;
  std::string name;
  bool faulted = false;
  bool answered = true;
  std::string statement;
  std::optional<std::uintptr_t> pc;      // the interrupted instruction
  std::vector<std::uintptr_t> returns;   // return addresses, innermost first
};

struct CrashDump {
  std::string executable;
  int signal = 0;
  std::optional<int> code;                 // si_code
  std::optional<long> sender;              // the process that sent the signal
  std::optional<std::uintptr_t> address;   // the faulting address
  std::time_t when = 0;
  std::optional<long> pid;
  std::optional<std::time_t> started;
  std::optional<std::uint64_t> rss_kb;
  std::optional<std::uint64_t> peak_kb;
  std::vector<DumpedThread> threads;
  std::string maps;                        // /proc/PID/maps at the crash
};

// The dump's content; none when `text` is not a dump.
std::optional<CrashDump> ParseCrashDump(const std::string& text);

// The error record of a dump: "SIGABRT"/6 "Aborted", with the faulting address
// of a fault and the sending process of a signal sent from outside.
ErrorRecord CrashError(const CrashDump& dump);

// The report's facts for a dump: the system's as they are now, with the
// crashed process's executable, times, memory, the faulting thread's calls
// and every thread's calls.
SystemFacts CrashFacts(const CrashDump& dump);

// Reads the dump at `dump_path` (never through a symbolic link), writes
// Error.log beside it and removes the dump. False when it is not a dump or
// Error.log cannot be written (the dump then stays).
bool SymbolizeCrashDump(const std::filesystem::path& dump_path);

// At start-up: a dump left in `directory` by a crash whose helper did not
// finish becomes Error.log now.
void RecoverCrashReport(const std::filesystem::path& directory);

// The program's first step: for `program --symbolize-crash DUMP` it turns the
// dump into Error.log and returns the exit status; otherwise none.
std::optional<int> RunCrashSymbolizer(int argc, char** argv);

}  // namespace config
