// The handler of errors: an uncaught exception (std::terminate) or a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes Error.log into the
// program directory and ends the process with exit status 1. A fatal signal
// is handled with async-signal-safe calls only: it writes a raw dump of every
// thread (crash_dump.h) and a helper process makes Error.log of it
// (crash_report.h). A second fatal error while one is being handled ends the
// process at once with status 1 and no report; so does a report that hangs
// (a watchdog alarm).
//
// An error the program can recover from (ReportError) writes Error.log the
// same way and lets the user choose through the error dialog: quit, retry the
// failed operation, or abandon it with a default result.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/error_report.h"

namespace config {

// Installs the handler. `program_directory` is where Error.log goes; empty
// means the executable's directory until SetErrorReportDirectory says more.
// Called once, before start-up runs.
void ERRORSYS(const std::filesystem::path& program_directory = {});

// Where Error.log goes from now on (start-up calls it once cRuta is known).
void SetErrorReportDirectory(const std::filesystem::path& program_directory);

// The user's answer to a reported error.
enum class ErrorChoice { kQuit, kRetry, kDefault };

// Shown after Error.log was written: the desktop face sets it to show the
// error dialog (description line, call lines, Error.log's path) and returns
// the user's choice. Headless leaves it empty, which means quit. It is never
// called from inside a signal handler: a fatal signal writes Error.log and
// ends without asking.
using ErrorDialogHook = std::function<ErrorChoice(const ErrorRecord& error,
                                                  const std::vector<StackFrame>& calls,
                                                  const std::filesystem::path& error_log)>;
void SetErrorDialog(ErrorDialogHook hook);

// The open local tables for the "DBF's en uso" section.
using OpenTablesSource = std::function<std::vector<OpenLocalTable>()>;
void SetOpenTablesSource(OpenTablesSource source);

// The name of the local-table driver listed under "Linked RDDs".
inline constexpr const char* kLocalTableDriver = "SQLITE";

// Reports `error` with the calls active at this point, as the handler does
// (the dialog shows only its quit button), and ends the process with exit
// status 1.
[[noreturn]] void ReportFatalError(const ErrorRecord& error);

// Reports an error the caller can recover from: writes Error.log anew (each
// report replaces the previous one) with the calls active at this point and
// asks the dialog hook. Retry and default are offered only as the record's
// canRetry and canDefault allow; an answer that was not offered counts as
// quit. Without a hook the answer is kQuit. The caller acts on the answer
// (ending the program for kQuit). A fatal error raised while the report is
// written or the dialog is open ends the process at once with status 1.
ErrorChoice ReportError(const ErrorRecord& error) noexcept;

// The demangled type name of the exception being handled (inside a catch
// block); empty when there is none.
std::string CurrentExceptionType();

}  // namespace config
