#include "config/error_handler.h"

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "config/crash_dump.h"
#include "config/system_facts.h"
#include "platform/platform.h"

namespace config {

namespace {

constexpr int kExitReported = ui::kExitProgramError;
// A report that has not finished by then (a fault inside the allocator, a
// stuck file system) is abandoned.
constexpr unsigned kWatchdogSeconds = 30;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<bool> g_handling{false};

// What the handler reads. Never destroyed, so that an error during the
// process's own exit still finds it.
struct HandlerSettings {
  std::filesystem::path directory;
  ErrorDialogHook dialog;
  OpenTablesSource open_tables;
};

HandlerSettings& Settings() {
  static HandlerSettings* settings = new HandlerSettings;
  return *settings;
}

void WatchdogExpired(int) { _exit(kExitReported); }

// Ends the process if the report does not finish in time, whatever signals
// the rest of the process has blocked.
void ArmWatchdog() {
  struct sigaction sa {};
  sa.sa_handler = WatchdogExpired;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  alarm(kWatchdogSeconds);
}

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}

void DisarmWatchdog() { alarm(0); }

// Builds the report of `error` with `calls` and writes Error.log (a failure
// to write it is ignored: the dialog is shown all the same). Returns the
// path of Error.log.
std::filesystem::path WriteReport(const ErrorRecord& error, const std::vector<StackFrame>& calls) {
  SystemFacts facts = GatherSystemFacts(std::time(nullptr));
  facts.frames = calls;
  facts.local_table_drivers = {kLocalTableDriver};
  HandlerSettings& settings = Settings();
  if (settings.open_tables) facts.open_tables = settings.open_tables();
  std::filesystem::path directory =
      settings.directory.empty() ? ExecutableDirectory() : settings.directory;
  WriteErrorLog(directory, BuildErrorReport(error, facts));
  return directory / kErrorLogName;
}

// The dialog's answer, kept to what the record offers; quit without a dialog.
ErrorChoice Ask(const ErrorRecord& error, const std::vector<StackFrame>& calls,
                const std::filesystem::path& error_log) {
  HandlerSettings& settings = Settings();
  if (!settings.dialog) return ErrorChoice::kQuit;
  ErrorChoice choice = settings.dialog(error, calls, error_log);
  if ((choice == ErrorChoice::kRetry && !error.canRetry) ||
      (choice == ErrorChoice::kDefault && !error.canDefault)) {
    return ErrorChoice::kQuit;
  }
  return choice;
}

// Writes the report of a fatal error, shows the dialog (quit only) when
// `may_ask` and a face set one, then ends. Inside a signal handler `may_ask`
// is false: a window toolkit cannot run there.
[[noreturn]] void FinishFatal(ErrorRecord error, const std::vector<StackFrame>& calls,
                              bool may_ask) {
  error.canRetry = false;
  error.canDefault = false;
  std::filesystem::path error_log = WriteReport(error, calls);
  if (may_ask) {
    // The report is written; from here on the process waits for the user,
    // not for a stuck report.
    DisarmWatchdog();
    Ask(error, calls, error_log);
  }
  _exit(kExitReported);
}

// Enters the handling of one error; a second one on the way ends the
// process at once.
void Enter() {
  if (g_handling.exchange(true)) _exit(kExitReported);
  ArmWatchdog();
}

// Only async-signal-safe calls from here: the signal may have come from
// inside the allocator (a corrupted heap) with its lock held, or from
// systemd's watchdog while any thread holds any lock. The dump names the
// signal, every thread's calls and statement, and a helper process turns it
// into Error.log.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  Enter();
  DumpCrash(sig, info, context);
  _exit(kExitReported);
}

// The calls from where the exception was thrown outwards: the frames of the
// runtime's throw and terminate machinery and of this handler are dropped.
std::vector<StackFrame> ThrowSiteCalls() {
  std::vector<StackFrame> calls = DescribeCalls(CaptureCallAddresses());
  size_t start = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& f = calls[i].function;
    if (f.find("__cxa_throw") != std::string::npos ||
        f.find("__cxa_rethrow") != std::string::npos ||
        f == "std::terminate" || f.find("__terminate") != std::string::npos) {
      start = i + 1;
    }
  }
  if (start >= calls.size()) start = 0;
  calls.erase(calls.begin(), calls.begin() + static_cast<long>(start));
  return calls;
}

void OnTerminate() {
  Enter();
  ErrorRecord error;
  error.severity = 3;
  std::exception_ptr current = std::current_exception();
  if (current) {
    error.subSystem = CurrentExceptionType();
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      error.description = e.what();
    } catch (...) {
      error.description = "Uncaught exception";
    }
  } else {
    error.subSystem = "std::terminate";
    error.description = "Terminate called without an active exception";
  }
  FinishFatal(error, ThrowSiteCalls(), true);
}

void InstallSignalHandlers() {
  // The handler must run even when the stack itself overflowed.
  static std::unique_ptr<char[]> alt_stack(new char[kAltStackSize]);
  stack_t ss{};
  ss.ss_sp = alt_stack.get();
  ss.ss_size = kAltStackSize;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  // SA_NODEFER: a fault inside the handler comes back to it (and ends the
  // process with status 1) instead of killing it with the signal.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace

void ERRORSYS(const std::filesystem::path& program_directory) {
  Settings().directory = program_directory;
  // Loaded now so that a report does not have to load them in a handler.
  tzset();
  PrepareCallCapture();
  PrepareCrashDump();
  SetCrashDumpDirectory(program_directory.empty() ? ExecutableDirectory() : program_directory);
  std::set_terminate(OnTerminate);
  InstallSignalHandlers();
}

std::string CurrentExceptionType() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return {};
  int status = 0;
  char* plain = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : type->name();
  std::free(plain);
  return name;
}

void SetErrorReportDirectory(const std::filesystem::path& program_directory) {
  Settings().directory = program_directory;
  SetCrashDumpDirectory(program_directory.empty() ? ExecutableDirectory() : program_directory);
}

void SetErrorDialog(ErrorDialogHook hook) { Settings().dialog = std::move(hook); }

void SetOpenTablesSource(OpenTablesSource source) {
  Settings().open_tables = std::move(source);
}

void ReportFatalError(const ErrorRecord& error) {
  Enter();
  FinishFatal(error, DescribeCalls(CaptureCallAddresses()), true);
}

ErrorChoice ReportError(const ErrorRecord& error) noexcept {
  // A second error while this one is reported or its dialog is open ends
  // the process at once, as for fatal errors. No watchdog: the process is
  // sound and the dialog waits for the user as long as needed.
  if (g_handling.exchange(true)) _exit(kExitReported);
  std::vector<std::uintptr_t> addresses = CaptureCallAddresses();
  // The first call is this function's own; the report starts at its caller.
  if (!addresses.empty()) addresses.erase(addresses.begin());
  std::vector<StackFrame> calls = DescribeCalls(addresses);
  std::filesystem::path error_log = WriteReport(error, calls);
  ErrorChoice choice = Ask(error, calls, error_log);
  g_handling = false;
  return choice;
}

}  // namespace config
