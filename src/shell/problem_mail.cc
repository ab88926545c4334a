#include "shell/problem_mail.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "config/atomic_file.h"
#include "config/codepage.h"
#include "config/text.h"
#include "config/tinicio.h"

namespace shell {

namespace {

constexpr const char* kTitle = "Problemas de Traspaso";
constexpr const char* kSubtitle = "Norvo - Quorix";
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
// Pages hold customer data and SQL text: their owner reads them, no one else.
constexpr mode_t kPageMode = 0600;

bool IsPageName(const std::string& name) {
  const std::string prefix = kPagePrefix;
  const std::string suffix = kPageSuffix;
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string ENQUINA(const MailRow& aRow, bool lHeader) {
  std::string row = "<tr>";
  for (const std::string& cell : aRow) {
    if (lHeader) {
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
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_", &local);
  std::string name = kPagePrefix + std::string(stamp) + source;
  std::strftime(stamp, sizeof stamp, "_%H%M%S_", &local);
  return name + stamp + std::to_string(pid) + "_" + std::to_string(sequence) + kPageSuffix;
}

std::vector<std::string> MailCommand(const std::string& program,
                                     const std::string& recipient,
                                     const std::string& page_file) {
  std::vector<std::string> argv;
  std::string word;
  for (char c : program) {
    if (std::strchr(config::kBlankCharacters, c) != nullptr) {
      if (!word.empty()) argv.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) argv.push_back(std::move(word));
  argv.push_back(config::Trim(recipient));
  argv.push_back(page_file);
  return argv;
}

ProblemMail::ProblemMail(const std::string& mail_program) {
  SetMailProgram(mail_program);
  launcher_ = [this](const std::vector<std::string>& argv,
                     const std::filesystem::path& directory) {
    processes_.Launch(argv, directory);
  };
}

void ProblemMail::SetMailProgram(const std::string& mail_program) {
  mail_program_ = config::Trim(mail_program).empty() ? kDefaultMailProgram : config::Trim(mail_program);
}

void ProblemMail::SetDirectory(std::filesystem::path directory) {
  directory_ = std::move(directory);
}

void ProblemMail::SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

void ProblemMail::SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

void ProblemMail::AGREGAALCORREO(const config::TInicio& ini, int nMode,
                                 const MailRows& aRows, const MailRow& aHeader) {
  switch (nMode) {
    case 0:
      buffer_.clear();
      break;
    case 1:
      buffer_.insert(buffer_.end(), aRows.begin(), aRows.end());
      break;
    case 2: {
      const MailRows rows = std::move(buffer_);
      buffer_.clear();
      SendPage(ini, "mail", rows, aHeader);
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
  SendPage(ini, source, rows, {kProblemHeader});
}

void ProblemMail::SendPage(const config::TInicio& ini, const std::string& source,
                           const MailRows& rows, const MailRow& header) {
  std::string page = config::ToCp1252Lossy(ARMAHTMLREQUERIDO(rows, header));
  page += kEndOfFile;

  std::lock_guard<std::mutex> one_send(sending_);
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  const std::string name = PageFileName(now, source, static_cast<long>(::getpid()), ++sequence_);
  std::string error;
  // Whole or not at all: a command never finds a page half written.
  if (!config::ReplaceFileAtomically(directory_ / name, page, kPageMode, error)) return;
  // The command finds the page (and its own files) by bare name in the
  // directory it starts in.
  launcher_(MailCommand(mail_program_, ini.cDestinatario, name), directory_);
  PrunePages();
}

void ProblemMail::PrunePages() {
  std::error_code ec;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> pages;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
    if (!IsPageName(entry.path().filename().string())) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    const auto written = entry.last_write_time(ignored);
    if (!ignored) pages.emplace_back(written, entry.path());
  }
  if (ec || pages.size() <= kPagesKept) return;
  // Newest first; the same time is ordered by name, whose sequence is later.
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  for (size_t i = kPagesKept; i < pages.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(pages[i].second, ignored);
  }
}

}  // namespace shell
