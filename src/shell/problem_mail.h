// The problem mail: after a scheduler run with problems, an HTML page listing
// them is written to a page file of its own in the program directory (the
// configuration's cRuta, never the working directory) and the run's problems
// become one message (mail/message.h): its subject names the company, the
// host, the cycle and the number of problems, its text part holds one problem
// per line and its HTML part the page. The message goes to the mail worker
// (shell/mail_worker.h), which sends it through the transport the
// configuration chooses (mail/mail_settings.h) without holding up the cycle.
//
// No flood: a mail::FloodRule ("Repetir correo" minutes) holds back a run
// whose lines were mailed last for its cycle; the next mail starts with how
// many runs repeated them and since when. A clean run after mailed problems
// gives one short "recovered" mail (RunClean).
//
// Nothing is silent: no transport, a Destinatario that is not a list of
// addresses, or a page that cannot be written are reported (MailReports), and
// "no transport" also goes to Log.txt, once per run with problems.
//
// Every send writes a page file of its own ("BodyHTML_YYYYMMDD_" + the run's
// tag, below), in Windows-1252 for a mail command: the two cycles run side by
// side and a command reads its page whenever it gets to it, so a page is never
// rewritten once its command has it. The page is written whole under a
// temporary name and renamed into place, mode 0600 (it holds SQL text and
// customer data). Only the newest kPagesKept pages stay in the directory.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "mail/flood_rule.h"
#include "shell/mail_outcome.h"

namespace shell {

using MailRow = std::vector<std::string>;
using MailRows = std::vector<MailRow>;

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

// The mail settings of a configuration: "Comando correo", "Servidor correo",
// "Usuario correo", "Clave correo" (or the credential correo-clave),
// "Remitente", "CA correo", "Destinatario", and the program directory.
mail::MailSettings MailSettingsOf(const config::TInicio& ini);

// The first line of a mail after held-back runs: "Repetido en N ejecuciones
// desde dd/mm/yyyy hh:mm:ss".
std::string RepeatedLine(int runs, std::time_t since);
// The line of a recovery mail: "Recuperado: <cycle> sin problemas desde hh:mm:ss".
std::string RecoveredLine(const std::string& cycle, std::time_t when);

class ProblemMail {
 public:
  // Takes a message for sending (the mail worker's Enqueue).
  using Sink = std::function<void(MailJob)>;

  ProblemMail();
  ProblemMail(const ProblemMail&) = delete;
  ProblemMail& operator=(const ProblemMail&) = delete;

  // Where the page files go; empty (the default): the program directory of
  // the configuration each send is given.
  void SetDirectory(std::filesystem::path directory);
  // Where the pages of a run under `ini` go: the directory set, else the
  // program directory.
  // Where the pages of a run under `ini` go: the directory set, else the
  // program directory.
  std::filesystem::path DirectoryOf(const config::TInicio& ini) const;
  // The clock that dates the page file and the flood rule; the system clock
  // by default.
  void SetClock(std::function<std::time_t()> clock);
  // Where the messages go; none: they are built and dropped.
  void SetSink(Sink sink);
  void SetReports(MailReports reports);
  // The host name the subject and the Message-ID show; the machine's by default.
  void SetHost(std::string host);
  // Adjusts the mail settings made from each configuration before the
  // transport is chosen (tests: no system sendmail).
  void SetSettingsHook(std::function<void(mail::MailSettings&)> hook);

  // Mode 0 empties the buffer; mode 1 appends copies of `aRows`; mode 2 sends
  // the buffer under `aHeader` (aRows unused) and empties it; any other mode
  // does nothing. A mode-2 send is not held back by the flood rule.
  void AGREGAALCORREO(const config::TInicio& ini, int nMode, const MailRows& aRows,
                      const MailRow& aHeader);

  // What the scheduler calls after a run of cycle `source` ("orders",
  // "export") with problems: each problem line becomes a one-cell row under
  // the header "Problema" on a page of that run's own, and a line of the
  // message. The process-wide buffer is not touched. The two cycles'
  // threads may call it at once.
  void SendProblems(const config::TInicio& ini, const std::string& source,
                    const std::vector<std::string>& problems);
  // What the scheduler calls after a run of `source` without problems: the
  // recovery mail when the cycle's problems were mailed before.
  void RunClean(const config::TInicio& ini, const std::string& source);

  // Writes `html` (UTF-8) as a page file of its own for `source` in `dir`,
  // in Windows-1252; empty when it could not be written (`error` says why).
  // The mail worker gives a command a page again with it.
  std::filesystem::path WritePage(const std::filesystem::path& dir, const std::string& source,
                                  const std::string& html, std::string& error);

  const MailRows& buffer() const { return buffer_; }

 private:
  // Checks the recipients and the sender, writes the page of `rows` under
  // `header` as a page file of its own (in Windows-1252) and hands the
  // message of `lines` over, with `html` as its HTML part; a refusal is
  // reported instead.
  void Send(const config::TInicio& ini, const std::string& source, size_t problems,
            const MailRows& rows, const MailRow& header, const std::vector<std::string>& lines,
            const std::string& html);
  // Removes the oldest pages beyond kPagesKept.
  void PrunePages(const std::filesystem::path& dir);
  std::time_t Now() const;
  mail::MailSettings SettingsOf(const config::TInicio& ini) const;
  void Report(const MailOutcome& outcome) const;
  void Note(const std::string& line) const;

  std::mutex sending_;  // the sequence, the page writes, the pruning
  unsigned long sequence_ = 0;
  unsigned long message_sequence_ = 0;
  MailRows buffer_;
  std::filesystem::path directory_;
  std::function<std::time_t()> clock_;
  Sink sink_;
  MailReports reports_;
  std::string host_;
  std::function<void(mail::MailSettings&)> settings_hook_;
  mail::FloodRule flood_;
};

}  // namespace shell
