/*
 * Turns the raw dump that the fatal-signal handler wrote into Error.log beside it. The dump's
 * key-value lines are parsed into a CrashDump, which becomes an error record and system facts that
 * BuildErrorReport and WriteErrorLog write out. RunCrashSymbolizer is the entry point for the
 * helper process that the handler starts. RecoverCrashReport handles a dump left by an earlier
 * run. The dump is removed only after Error.log is written, so a failed attempt leaves it for the
 * next start.
 */
#include "config/crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/crash_dump.h"
#include "config/error_handler.h"
#include "config/system_facts.h"

namespace config {

namespace {

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

const char* SignalDescription(int sig) {
  switch (sig) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Arithmetic exception";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Aborted";
    default: return "Fatal signal";
  }
}

// A whole file read with plain calls, refusing a symbolic link.
std::optional<std::string> ReadNoFollow(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link. A read error partway
  // through ends the loop and returns the text read so far.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Base 0 lets strtoll read decimal, 0x hex and leading-zero octal. An empty string, overflow
// (ERANGE) or trailing text such as "12 kB" gives none.
std::optional<long long> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// The 0x prefix is required, matching RawOut::Hex in the dump writer. "0x" alone gives none,
// because strtoull then consumes nothing.
std::optional<std::uintptr_t> Address(const std::string& text) {
  if (text.rfind("0x", 0) != 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
  if (errno != 0 || end == text.c_str() + 2 || *end != '\0') return std::nullopt;
  return static_cast<std::uintptr_t>(value);
}

// The interrupted instruction, when there is one, goes first, ahead of the return addresses. The
// flag passed to DescribeCalls says whether that first entry is the pc.
std::vector<StackFrame> Frames(const DumpedThread& thread, const std::string& maps) {
  std::vector<std::uintptr_t> addresses;
  if (thread.pc) addresses.push_back(*thread.pc);
  addresses.insert(addresses.end(), thread.returns.begin(), thread.returns.end());
  if (addresses.empty()) return {};
  return DescribeCalls(addresses, thread.pc.has_value(), &maps);
}

}  // namespace

// Unknown keys are skipped. Thread keys (name, statement, pc, frame) count only between a "thread"
// line and its "end" line. Process keys apply wherever they appear, and a later duplicate
// overwrites an earlier one.
std::optional<CrashDump> ParseCrashDump(const std::string& text) {
  static const std::string kMagic = "QV-CRASH 1\n";
  if (text.rfind(kMagic, 0) != 0) return std::nullopt;
  CrashDump dump;
  DumpedThread* thread = nullptr;
  size_t at = kMagic.size();
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    // Everything after the "maps" line is taken verbatim, and parsing stops there.
    if (key == "maps") {
      dump.maps = at < text.size() ? text.substr(at) : "";
      break;
    }
    if (key == "thread") {
      const size_t space = value.find(' ');
      DumpedThread t;
      // "thread 42 fault" gives id 42, faulted and answered. "thread 7 silent" gives answered
      // false. A missing or unreadable id becomes 0.
      t.id = static_cast<long>(Number(value.substr(0, space)).value_or(0));
      const std::string mark = space == std::string::npos ? "" : value.substr(space + 1);
      t.faulted = mark == "fault";
      t.answered = mark != "silent";
      dump.threads.push_back(t);
      // Taken again after each push_back, so a reallocation of the vector never leaves it stale.
      // Only the newest thread is filled in.
      thread = &dump.threads.back();
    } else if (key == "end") {
      thread = nullptr;
    } else if (thread != nullptr && key == "name") {
      thread->name = value;
    } else if (thread != nullptr && key == "statement") {
      // The length, then the text on lines of its own.
      const size_t size = static_cast<size_t>(Number(value).value_or(0));
      // The text may hold newlines, hence the byte count. The at > size test covers a last line
      // with no newline, where at is one past the end. A count longer than the remaining text
      // rejects the whole dump.
      if (at > text.size() || size > text.size() - at) return std::nullopt;
      thread->statement = text.substr(at, size);
      // The extra 1 skips the newline the writer puts after the text. For "statement 6" followed
      // by "SELECT", at moves past 7 bytes.
      at += size + 1;
    } else if (thread != nullptr && key == "pc") {
      thread->pc = Address(value);
    } else if (thread != nullptr && key == "frame") {
      if (auto a = Address(value)) thread->returns.push_back(*a);
    } else if (key == "exe") {
      dump.executable = value;
    } else if (key == "signal") {
      // A missing signal is 0, which SignalName and SignalDescription report as "SIGNAL" and
      // "Fatal signal".
      dump.signal = static_cast<int>(Number(value).value_or(0));
    } else if (key == "code") {
      if (auto n = Number(value)) dump.code = static_cast<int>(*n);
    } else if (key == "sender") {
      if (auto n = Number(value)) dump.sender = static_cast<long>(*n);
    } else if (key == "address") {
      dump.address = Address(value);
    } else if (key == "time") {
      dump.when = static_cast<std::time_t>(Number(value).value_or(0));
    } else if (key == "pid") {
      if (auto n = Number(value)) dump.pid = static_cast<long>(*n);
    } else if (key == "started") {
      if (auto n = Number(value)) dump.started = static_cast<std::time_t>(*n);
    } else if (key == "rss") {
      if (auto n = Number(value)) dump.rss_kb = static_cast<std::uint64_t>(*n);
    } else if (key == "peak") {
      if (auto n = Number(value)) dump.peak_kb = static_cast<std::uint64_t>(*n);
    }
  }
  return dump;
}

ErrorRecord CrashError(const CrashDump& dump) {
  ErrorRecord error;
  // Signal 11 with address 0x10 yields subsystem "SIGSEGV", subcode 11 and "Segmentation fault at
  // address " followed by the address as %p prints it.
  error.severity = 3;
  error.subSystem = SignalName(dump.signal);
  error.subCode = dump.signal;
  error.description = SignalDescription(dump.signal);
  if (dump.address) {
    char address[40];
    std::snprintf(address, sizeof address, " at address %p",
                  reinterpret_cast<void*>(*dump.address));
    error.description += address;
  }
  // A signal from another process: systemd's watchdog, an operator's kill.
  if (dump.sender && dump.pid && *dump.sender != *dump.pid) {
    error.description += ", sent by process " + std::to_string(*dump.sender);
  }
  return error;
}

SystemFacts CrashFacts(const CrashDump& dump) {
  // Facts are gathered now, at the dump's time, and then overwritten with the crashed process's
  // values where the dump has them.
  SystemFacts facts = GatherSystemFacts(dump.when);
  if (!dump.executable.empty()) {
    facts.executable = dump.executable;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(dump.executable, ec);
    facts.executable_size = ec ? std::nullopt : std::optional<std::uintmax_t>(size);
  }
  // Cleared first so that only the dump's values appear, not whatever GatherSystemFacts set. With
  // started 1000 and time 1600, seconds_running is 600.
  facts.seconds_running = std::nullopt;
  if (dump.started) facts.seconds_running = static_cast<long>(dump.when - *dump.started);
  facts.memory_in_use = std::nullopt;
  facts.memory_peak = std::nullopt;
  // The dump records kilobytes, so 1234 becomes 1263616 bytes.
  if (dump.rss_kb) facts.memory_in_use = *dump.rss_kb * 1024;
  if (dump.peak_kb) facts.memory_peak = *dump.peak_kb * 1024;
  facts.local_table_drivers = {kLocalTableDriver};
  for (const DumpedThread& t : dump.threads) {
    ThreadCalls thread;
    thread.id = t.id;
    thread.name = t.name;
    thread.faulted = t.faulted;
    thread.answered = t.answered;
    thread.statement = t.statement;
    thread.frames = Frames(t, dump.maps);
    // The faulting thread's frames also become the report's main call list.
    if (t.faulted) facts.frames = thread.frames;
    facts.threads.push_back(std::move(thread));
  }
  return facts;
}

bool SymbolizeCrashDump(const std::filesystem::path& dump_path) {
  std::optional<std::string> text = ReadNoFollow(dump_path);
  if (!text) return false;
  std::optional<CrashDump> dump = ParseCrashDump(*text);
  if (!dump) {
    std::fprintf(stderr, "quorix-velmora: %s is not a crash dump\n", dump_path.c_str());
    return false;
  }
  // Error.log goes into the dump's own directory, so the dump is removed only after a successful
  // write.
  if (!WriteErrorLog(dump_path.parent_path(), BuildErrorReport(CrashError(*dump),
                                                               CrashFacts(*dump)))) {
    return false;
  }
  std::error_code ec;
  // A failed removal is ignored, and the result stays true.
  std::filesystem::remove(dump_path, ec);
  return true;
}

void RecoverCrashReport(const std::filesystem::path& directory) {
  const std::filesystem::path dump = directory / kCrashDumpName;
  std::error_code ec;
  // symlink_status does not follow a link, so a symbolic link named Error.crash is left alone. A
  // status error also counts as not a regular file.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dump, ec))) {
    SymbolizeCrashDump(dump);
  }
}

std::optional<int> RunCrashSymbolizer(int argc, char** argv) {
  // Without the flag this is an ordinary start, and none lets the caller continue.
  if (argc < 2 || std::strcmp(argv[1], kSymbolizeCrashFlag) != 0) return std::nullopt;
  // Only a file named Error.crash is accepted. Exit status 2 marks wrong arguments, 1 a failed
  // symbolization and 0 success.
  if (argc != 3 || std::filesystem::path(argv[2]).filename() != kCrashDumpName) {
    std::fprintf(stderr, "quorix-velmora: %s takes the path of an %s\n", kSymbolizeCrashFlag,
                 kCrashDumpName);
    return 2;
  }
  // The crashed process's blocked signals came through execve.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  return SymbolizeCrashDump(argv[2]) ? 0 : 1;
}

}  // namespace config
