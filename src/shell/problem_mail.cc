/*
 * Turns problem lines into a mail: ENQUINA and ARMAHTMLREQUERIDO build the HTML page, PageFileName
 * names its file, and MailSettingsOf reads the mail keys. ProblemMail routes each run through a
 * transport check, a recipient check and the flood rule before Send. Send checks the sender,
 * writes the page with WritePage, composes the MIME message and hands a MailJob to the sink.
 * WritePage and PrunePages share the sending_ mutex with the page sequence, so concurrent cycles
 * never collide on a name or prune while a page is being written. Refusals go to MailReports, and
 * "no transport" also goes to Log.txt.
 */
#include "shell/problem_mail.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "config/atomic_file.h"
#include "config/codepage.h"
#include "config/log_file.h"
#include "config/text.h"
#include "config/tinicio.h"
#include "mail/message.h"
#include "mail/recipients.h"

namespace shell {

namespace {

constexpr const char* kTitle = "Problemas de Traspaso";
constexpr const char* kSubtitle = "Norvo - Quorix";
// Appended after the page has been converted to Windows-1252, so it is the file's last byte.
constexpr char kEndOfFile = '\x1A';

// Problem lines carry SQL text full of "<>" and "&", which would break the
// page; the four characters that matter inside element content and
// attribute values are written as entities.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr const char* kPagePrefix = "BodyHTML_";
constexpr const char* kPageSuffix = ".html";
// A page holds SQL text and customer data: the service account only.
constexpr mode_t kPageMode = 0600;

// The name a transport of `kind` gives itself (mail::Transport::Name), for
// outcomes decided before any transport is made.
std::string TransportName(mail::TransportKind kind) {
  switch (kind) {
    case mail::TransportKind::kCommand: return "command";
    case mail::TransportKind::kSmtp: return "smtp";
    case mail::TransportKind::kJar: return "jar";
    case mail::TransportKind::kSendmail: return "sendmail";
    case mail::TransportKind::kNone: break;
  }
  return "none";
}

std::string MachineName() {
  char name[256] = {};
  // The buffer is zero-filled and gethostname is given one byte less than its size, so a truncated
  // name still ends in a zero byte; a failed call or an empty name gives "localhost".
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

bool IsPageName(const std::string& name) {
  const std::string prefix = kPagePrefix;
  const std::string suffix = kPageSuffix;
  // The size must exceed prefix plus suffix, so a bare "BodyHTML_.html" is never taken for a page;
  // rfind at position 0 is a starts-with test.
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string ENQUINA(const MailRow& aRow, bool lHeader) {
  std::string row = "<tr>";
  for (const std::string& cell : aRow) {
    if (lHeader) {
      // Header cells are bold; every cell is escaped, so a problem line such as "a <> b" shows as
      // text, not markup.
      row += "<td><b>" + EscapeHtml(cell) + "</b></td>";
    } else {
      row += "<td>" + EscapeHtml(cell) + "</td>";
    }
  }
  row += "</tr>";
  return row;
}

std::string ARMAHTMLREQUERIDO(const MailRows& aRows, const MailRow& aHeader) {
  const std::string title = kTitle;
  const std::string subtitle = kSubtitle;
  std::string page = "<html><head><title>" + title + "</title>" + "</head>" + "<body> " +
                     "<h1>" + title + "</h1>" + "<h2>" + subtitle + "</h2>";
  // Title and subtitle are constants and are not escaped; with no rows the header row is ignored
  // and only the subtitle follows.
  if (aRows.empty()) {
    page += "<br>" + subtitle;
  } else {
    page += "<form> <table border=\"1\" cellspacing=\"1\" cellpadding=\"2\" >";
    page += ENQUINA(aHeader, true);
    for (const MailRow& row : aRows) page += ENQUINA(row);
    page += "</table><br></form>";
  }
  page += "<br></body> </html>";
  return page;
}

std::string PageFileName(std::time_t when, const std::string& source, long pid,
                         unsigned long sequence) {
  std::tm local{};
  // Both the date and the time come from the same local breakdown of `when`, so a send just before
  // midnight keeps the date and time of one instant; for source "export", pid 77, sequence 3 at
  // 23:05:09 the name ends "_export_230509_77_3.html".
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_", &local);
  std::string name = kPagePrefix + std::string(stamp) + source;
  std::strftime(stamp, sizeof stamp, "_%H%M%S_", &local);
  return name + stamp + std::to_string(pid) + "_" + std::to_string(sequence) + kPageSuffix;
}

mail::MailSettings MailSettingsOf(const config::TInicio& ini) {
  mail::MailSettings settings;
  settings.command = config::Trim(ini.cComandoCorreo);
  settings.server = config::Trim(ini.cServidorCorreo);
  settings.user = config::Trim(ini.cUsuarioCorreo);
  // The password is the only text key kept untrimmed, so its spaces count; the recipient list is
  // passed raw to ParseRecipients.
  settings.password = ini.cClaveCorreo;
  settings.from = config::Trim(ini.cRemitente);
  settings.ca_file = config::Trim(ini.cCACorreo);
  settings.recipients = ini.cDestinatario;
  settings.home = ini.cRuta.empty() ? std::filesystem::path(".") : std::filesystem::path(ini.cRuta);
  return settings;
}

std::string RepeatedLine(int runs, std::time_t since) {
  return "Repetido en " + std::to_string(runs) + " ejecuciones desde " + config::LogStamp(since);
}

std::string RecoveredLine(const std::string& cycle, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return "Recuperado: " + cycle + " sin problemas desde " + text;
}

ProblemMail::ProblemMail() = default;

void ProblemMail::SetDirectory(std::filesystem::path directory) {
  directory_ = std::move(directory);
}

void ProblemMail::SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

void ProblemMail::SetSink(Sink sink) { sink_ = std::move(sink); }

void ProblemMail::SetReports(MailReports reports) { reports_ = std::move(reports); }

void ProblemMail::SetHost(std::string host) { host_ = std::move(host); }

void ProblemMail::SetSettingsHook(std::function<void(mail::MailSettings&)> hook) {
  settings_hook_ = std::move(hook);
}

mail::MailSettings ProblemMail::SettingsOf(const config::TInicio& ini) const {
  mail::MailSettings settings = MailSettingsOf(ini);
  if (settings_hook_) settings_hook_(settings);
  return settings;
}

std::time_t ProblemMail::Now() const { return clock_ ? clock_() : std::time(nullptr); }

std::filesystem::path ProblemMail::DirectoryOf(const config::TInicio& ini) const {
  if (!directory_.empty()) return directory_;
  // The program directory, never the working directory: a page holds SQL
  // text and customer data, and a command finds its own files beside it.
  return ini.cRuta.empty() ? std::filesystem::path(".") : std::filesystem::path(ini.cRuta);
}

void ProblemMail::Report(const MailOutcome& outcome) const {
  if (reports_.outcome) reports_.outcome(outcome);
}

void ProblemMail::Note(const std::string& line) const {
  if (reports_.note) reports_.note(line);
}

void ProblemMail::AGREGAALCORREO(const config::TInicio& ini, int nMode,
                                 const MailRows& aRows, const MailRow& aHeader) {
  switch (nMode) {
    case 0:
      buffer_.clear();
      break;
    case 1:
      // Rows accumulate across calls until a mode-0 or mode-2 call; aHeader is ignored here.
      buffer_.insert(buffer_.end(), aRows.begin(), aRows.end());
      break;
    case 2: {
      const MailRows rows = std::move(buffer_);
      // A moved-from vector has no guaranteed contents, so it is cleared explicitly and the next
      // mode-1 call starts empty.
      buffer_.clear();
      std::vector<std::string> lines;
      for (const MailRow& row : rows) lines.push_back(config::Join(row, " | "));
      // Sent as source "mail" with the row count as the problem count, straight to Send, so the
      // flood rule never sees it.
      Send(ini, "mail", rows.size(), rows, aHeader, lines, ARMAHTMLREQUERIDO(rows, aHeader));
      break;
    }
    default:
      break;
  }
}

void ProblemMail::SendProblems(const config::TInicio& ini, const std::string& source,
                               const std::vector<std::string>& problems) {
  MailRows rows;
  rows.reserve(problems.size());
  for (const std::string& line : problems) rows.push_back({line});
  const mail::MailSettings settings = SettingsOf(ini);
  const mail::TransportChoice choice = mail::ChooseTransport(settings);
  if (choice.kind == mail::TransportKind::kNone) {
    // Said at every run with problems: nobody learns of them by mail.
    MailOutcome outcome;
    outcome.at = Now();
    outcome.transport = "none";
    std::string error;
    // Parse errors are ignored here: the outcome only lists whatever addresses could be read, and
    // the flood rule is not consulted, so this is reported on every run.
    mail::ParseRecipients(settings.recipients, outcome.recipients, error);
    outcome.error = "no mail transport: " + choice.why_none;
    Report(outcome);
    config::AppendLogLine((DirectoryOf(ini) / "Log.txt").string(),
                          "Correo de problemas de " + source + " no enviado: " + outcome.error +
                              " ");
    return;
  }
  // A refused Destinatario is said at every run: the flood rule counts only
  // mail that can be sent.
  std::vector<std::string> recipients;
  std::string error;
  if (!mail::ParseRecipients(settings.recipients, recipients, error)) {
    // Send parses the list again and reports the refusal; skipping the flood rule keeps an
    // unsendable run from being counted as mailed.
    Send(ini, source, problems.size(), rows, {kProblemHeader}, problems,
         ARMAHTMLREQUERIDO(rows, {kProblemHeader}));
    return;
  }
  flood_.SetRepeatMinutes(ini.nRepetirCorreo);
  const mail::FloodDecision decision = flood_.OnRun(source, problems, Now());
  // A held-back run sends nothing and reports nothing; the flood rule remembers it for the next
  // mail's repeat line.
  if (decision.kind == mail::FloodDecision::Kind::kNothing) return;
  std::vector<std::string> lines;
  MailRows mail_rows;
  // The repeat line leads both the text part and the HTML part, but `rows` (the page file) and the
  // problem count stay the run's own; e.g. 3 held-back runs and 2 problems give 3 text lines and a
  // subject count of 2.
  if (decision.repeated_runs > 0) {
    lines.push_back(RepeatedLine(decision.repeated_runs, decision.repeated_since));
    mail_rows.push_back({lines.back()});
  }
  lines.insert(lines.end(), problems.begin(), problems.end());
  mail_rows.insert(mail_rows.end(), rows.begin(), rows.end());
  Send(ini, source, problems.size(), rows, {kProblemHeader}, lines,
       ARMAHTMLREQUERIDO(mail_rows, {kProblemHeader}));
}

void ProblemMail::RunClean(const config::TInicio& ini, const std::string& source) {
  const mail::MailSettings settings = SettingsOf(ini);
  // Without a transport the flood rule is not told of the clean run, so its state stays as it was.
  if (mail::ChooseTransport(settings).kind == mail::TransportKind::kNone) return;
  const std::time_t now = Now();
  // Only a transition to recovered mails; a clean run after nothing was mailed, or a second clean
  // run, returns here.
  if (flood_.OnRun(source, {}, now).kind != mail::FloodDecision::Kind::kRecovered) return;
  const std::string line = RecoveredLine(source, now);
  const MailRows rows = {{line}};
  // Problem count 0 and a single-cell page holding the recovery line.
  Send(ini, source, 0, rows, {kProblemHeader}, {line}, ARMAHTMLREQUERIDO(rows, {kProblemHeader}));
}

std::filesystem::path ProblemMail::WritePage(const std::filesystem::path& dir,
                                             const std::string& source, const std::string& html,
                                             std::string& error) {
  // The conversion is done before the lock, so the locked part covers only the sequence, the write
  // and the pruning.
  std::string page = config::ToCp1252Lossy(html);
  page += kEndOfFile;
  std::lock_guard<std::mutex> one_send(sending_);
  // The increment and the write happen under one lock, so two cycles sending in the same second
  // still get distinct names.
  const std::string name =
      PageFileName(Now(), source, static_cast<long>(::getpid()), ++sequence_);
  // Whole or not at all: a command never finds a page half written.
  if (!config::ReplaceFileAtomically(dir / name, page, kPageMode, error)) return {};
  // Pruning runs only after a successful write, and under the same lock, so it never races another
  // thread's write.
  PrunePages(dir);
  return dir / name;
}

void ProblemMail::Send(const config::TInicio& ini, const std::string& source, size_t problems,
                       const MailRows& rows, const MailRow& header,
                       const std::vector<std::string>& lines, const std::string& html) {
  const std::filesystem::path dir = DirectoryOf(ini);
  MailJob job;
  job.settings = SettingsOf(ini);
  job.cycle = source;
  job.html = html;

  const mail::TransportChoice choice = mail::ChooseTransport(job.settings);
  MailOutcome refused;
  // The refusal outcome is prepared up front with the time and the chosen transport's name, so
  // every early return reports the same time that later dates the message.
  refused.at = Now();
  refused.transport = TransportName(choice.kind);
  std::string error;
  if (!mail::ParseRecipients(job.settings.recipients, job.outgoing.recipients, error)) {
    // No address that is not one reaches a header, a server or a program.
    refused.error = "Destinatario: " + error;
    Report(refused);
    return;
  }
  refused.recipients = job.outgoing.recipients;
  // An empty Remitente falls back to mail::DefaultSender, which is still checked as an address.
  const std::string from = job.settings.from.empty() ? mail::DefaultSender() : job.settings.from;
  if (!mail::IsAddress(from)) {
    refused.error = "Remitente: \"" + from + "\" is not a mail address";
    Report(refused);
    return;
  }

  // The page file as a command reads it: the run's rows only.
  job.outgoing.page_file = WritePage(dir, source, ARMAHTMLREQUERIDO(rows, header), error);
  if (job.outgoing.page_file.empty()) {
    // smtp and sendmail carry the HTML in the message itself and go on without a page file;
    // command and jar read the file, so for them a missing page refuses the send.
    const bool needs_page = choice.kind == mail::TransportKind::kCommand ||
                            choice.kind == mail::TransportKind::kJar;
    Note("quorix-velmora: problem page not written in " + dir.string() + ": " + error);
    if (needs_page) {
      refused.error = "the page file could not be written: " + error;
      Report(refused);
      return;
    }
  }

  mail::Message message;
  message.from = from;
  message.to = job.outgoing.recipients;
  const std::string host = host_.empty() ? MachineName() : host_;
  message.subject = mail::ProblemSubject(ini.cEmpresa, host, source, problems);
  message.lines = lines;
  message.html = html;
  message.date = refused.at;
  message.host = host;
  unsigned long sequence;
  {
    std::lock_guard<std::mutex> one_send(sending_);
    // A separate counter from the page sequence, taken under the same mutex so concurrent sends
    // get distinct values.
    sequence = ++message_sequence_;
  }
  job.message = message;
  job.outgoing.mime =
      mail::Compose(message, std::to_string(message.date) + "." +
                                 std::to_string(static_cast<long>(::getpid())) + "." +
                                 std::to_string(sequence));
  // With no sink set, the job is built and dropped.
  if (sink_) sink_(std::move(job));
}

void ProblemMail::PrunePages(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> pages;
  // If the directory cannot be read, ec is set and nothing is pruned.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!IsPageName(entry.path().filename().string())) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    const auto written = entry.last_write_time(ignored);
    // A page whose time cannot be read is neither counted nor removed.
    if (!ignored) pages.emplace_back(written, entry.path());
  }
  if (ec || pages.size() <= kPagesKept) return;
  // Newest first; the same time is ordered by name, whose sequence is later.
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  // Index kPagesKept onward are the oldest; e.g. with 103 pages the three oldest (indices 100 to
  // 102) are removed, and removal errors are ignored.
  for (size_t i = kPagesKept; i < pages.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(pages[i].second, ignored);
  }
}

}  // namespace shell
