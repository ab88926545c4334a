// The problem mail: after a scheduler run with problems, an HTML page listing
// them is written to a page file of its own in the working directory and
// handed, with the recipient cDestinatario, to an outside mail command that
// the service neither waits for nor checks. The page is built from a row
// buffer (one per process) under a header row.
//
// Every send writes a page file of its own ("BodyHTML_YYYYMMDD_" + the run's
// tag, below): the two cycles run side by side and their mail commands read
// their pages whenever they get to it, so a page is never rewritten once its
// command has it. The page is written whole under a temporary name and
// renamed into place. Only the newest kPagesKept pages stay in the directory.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/detached_process.h"

namespace config {
class TInicio;
}

namespace shell {

using MailRow = std::vector<std::string>;
using MailRows = std::vector<MailRow>;

// The program part of the mail command; the recipient and the page file name
// follow it as two further arguments.
inline constexpr const char* kDefaultMailProgram = "java -jar sendmail.jar";

// The header row of the page a run's problem lines are mailed under.
inline constexpr const char* kProblemHeader = "Problema";

// One table row: "<tr>", a "<td><b>cell</b></td>" (header) or "<td>cell</td>"
// (data) per cell, "</tr>". Cell texts are HTML-escaped (& < > ").
std::string ENQUINA(const MailRow& aRow, bool lHeader = false);

// The whole page, one line. With no rows the subtitle stands where the table
// would and the header row is not used.
std::string ARMAHTMLREQUERIDO(const MailRows& aRows, const MailRow& aHeader);

// Pages beyond this many (the newest by modification time) are removed at
// each send: a command has long read its page by then.
inline constexpr size_t kPagesKept = 100;

// The page file of one send: "BodyHTML_" + YYYYMMDD + "_" + `source` + "_" +
// hhmmss + "_" + `pid` + "_" + `sequence` + ".html", date and time local of
// `when`; for example "BodyHTML_20240131_orders_090000_4242_1.html". `source`
// is the cycle ("orders", "export"; "mail" for a send through AGREGAALCORREO)
// and `sequence` counts the sends of the process, so that no two sends share
// a name, not even two in one second or two processes in one directory.
std::string PageFileName(std::time_t when, const std::string& source, long pid,
                         unsigned long sequence);

// The mail command as an argument vector: the program part split on blanks,
// then the recipient without surrounding blanks (possibly empty), then the
// page file name.
std::vector<std::string> MailCommand(const std::string& program,
                                     const std::string& recipient,
                                     const std::string& page_file);

class ProblemMail {
 public:
  // Starts the command with its argument vector, in the page's directory.
  using Launcher = std::function<void(const std::vector<std::string>& argv,
                                      const std::filesystem::path& directory)>;

  // `mail_program` replaces "java -jar sendmail.jar" ("Comando correo" in
  // section "OTROS"); blank means the default.
  explicit ProblemMail(const std::string& mail_program = kDefaultMailProgram);
  ProblemMail(const ProblemMail&) = delete;
  ProblemMail& operator=(const ProblemMail&) = delete;

  void SetMailProgram(const std::string& mail_program);
  const std::string& mail_program() const { return mail_program_; }
  // Where the page file goes; "." (the working directory) by default.
  void SetDirectory(std::filesystem::path directory);
  const std::filesystem::path& directory() const { return directory_; }
  // The clock that dates the page file; the system clock by default.
  void SetClock(std::function<std::time_t()> clock);
  // Replaces the detached launch (tests that only observe the call).
  void SetLauncher(Launcher launcher);

  // Mode 0 empties the buffer; mode 1 appends copies of `aRows`; mode 2 sends
  // the buffer under `aHeader` (aRows unused) and empties it; any other mode
  // does nothing.
  void AGREGAALCORREO(const config::TInicio& ini, int nMode, const MailRows& aRows,
                      const MailRow& aHeader);

  // What the scheduler calls after a run of cycle `source` ("orders",
  // "export") with problems: each problem line becomes a one-cell row under
  // the header "Problema" on a page of that run's own, which goes to its
  // own command. The process-wide buffer is not touched. The two cycles'
  // threads may call it at once.
  void SendProblems(const config::TInicio& ini, const std::string& source,
                    const std::vector<std::string>& problems);

  const MailRows& buffer() const { return buffer_; }

 private:
  // Writes the page of `rows` under `header` as a page file of its own and
  // launches the command on it.
  void SendPage(const config::TInicio& ini, const std::string& source, const MailRows& rows,
                const MailRow& header);
  // Removes the oldest pages beyond kPagesKept.
  void PrunePages();

  std::mutex sending_;  // SendPage: the sequence, the launch, the pruning
  unsigned long sequence_ = 0;
  MailRows buffer_;
  std::string mail_program_;
  std::filesystem::path directory_ = ".";
  std::function<std::time_t()> clock_;
  Launcher launcher_;
  DetachedProcesses processes_;
};

}  // namespace shell
