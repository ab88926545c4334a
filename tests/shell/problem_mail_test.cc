#include "shell/problem_mail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/tinicio.h"
#include "mail/message.h"
#include "mail/mail_settings.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

const std::string kHead =
    "<html><head><title>Problemas de Traspaso</title></head><body> "
    "<h1>Problemas de Traspaso</h1><h2>Norvo - Quorix</h2>";
const std::string kTail = "<br></body> </html>";
const std::string kTableOpen =
    "<form> <table border=\"1\" cellspacing=\"1\" cellpadding=\"2\" >";
const std::string kTableClose = "</table><br></form>";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::time_t LocalTime(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(ProblemMailPageTest, RowsAndCells) {
  EXPECT_EQ(ENQUINA({"a", "b"}), "<tr><td>a</td><td>b</td></tr>");
  EXPECT_EQ(ENQUINA({"a", "b"}, true), "<tr><td><b>a</b></td><td><b>b</b></td></tr>");
  EXPECT_EQ(ENQUINA({}), "<tr></tr>");
  // Problem lines carry SQL comparisons and quoted identifiers.
  EXPECT_EQ(ENQUINA({"WHERE A<>B & \"C\""}),
            "<tr><td>WHERE A&lt;&gt;B &amp; &quot;C&quot;</td></tr>");
  EXPECT_EQ(ENQUINA({"<i>"}, true), "<tr><td><b>&lt;i&gt;</b></td></tr>");
}

TEST(ProblemMailPageTest, EmptyBufferShowsSubtitleTwiceAndNoTable) {
  EXPECT_EQ(ARMAHTMLREQUERIDO({}, {"Problema"}), kHead + "<br>Norvo - Quorix" + kTail);
}

TEST(ProblemMailPageTest, TableWithHeaderAndRowsInOrder) {
  EXPECT_EQ(ARMAHTMLREQUERIDO({{"1", "x"}, {"2", "y"}}, {"N", "T"}),
            kHead + kTableOpen + "<tr><td><b>N</b></td><td><b>T</b></td></tr>" +
                "<tr><td>1</td><td>x</td></tr><tr><td>2</td><td>y</td></tr>" +
                kTableClose + kTail);
}

TEST(ProblemMailPageTest, FileName) {
  EXPECT_EQ(PageFileName(LocalTime(2024, 1, 31, 23), "orders", 4242, 1),
            "BodyHTML_20240131_orders_230000_4242_1.html");
  EXPECT_EQ(PageFileName(LocalTime(2025, 12, 1, 0) + 61, "export", 7, 12),
            "BodyHTML_20251201_export_000101_7_12.html");
}

// A problem mail whose program directory is a folder of its own, on a fixed
// date, with a mail command configured and the messages it hands over
// recorded instead of sent.
class ProblemMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_mail_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mail_.SetClock([this] { return now_; });
    mail_.SetHost("servidor1");
    mail_.SetSink([this](MailJob job) { jobs_.push_back(std::move(job)); });
    mail_.SetReports({[this](const MailOutcome& outcome) { outcomes_.push_back(outcome); },
                      [this](const std::string& line) { notes_.push_back(line); }});
    // No system sendmail: the configuration alone chooses.
    mail_.SetSettingsHook([this](mail::MailSettings& settings) {
      settings.sendmail = dir_ / "no-sendmail";
    });
    ini_.cRuta = dir_.string() + "/";
    ini_.cEmpresa = "01";
    ini_.cDestinatario = " jefe@example.com ";
    ini_.cComandoCorreo = "qv-mail --html";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The page the last message was given.
  fs::path Page() const { return jobs_.empty() ? fs::path() : jobs_.back().outgoing.page_file; }
  std::string LastPageName() const { return Page().filename().string(); }
  // "BodyHTML_20240131_<source>_090000_<pid>_<sequence>.html"
  std::string PageName(const std::string& source, int sequence, const char* date = "20240131",
                       const char* time = "090000") const {
    return std::string("BodyHTML_") + date + "_" + source + "_" + time + "_" +
           std::to_string(::getpid()) + "_" + std::to_string(sequence) + ".html";
  }

  fs::path dir_;
  std::time_t now_ = LocalTime(2024, 1, 31, 9);
  config::TInicio ini_;
  ProblemMail mail_;
  std::vector<MailJob> jobs_;
  std::vector<MailOutcome> outcomes_;
  std::vector<std::string> notes_;
};

TEST_F(ProblemMailTest, ProblemLinesAreMailedUnderProblemaHeader) {
  mail_.SendProblems(ini_, "orders", {"Problema -> error 1 SELECT 1 WHERE a<>b",
                                      "Problema -> ñandú"});
  std::string expected =
      kHead + kTableOpen + "<tr><td><b>Problema</b></td></tr>" +
      "<tr><td>Problema -&gt; error 1 SELECT 1 WHERE a&lt;&gt;b</td></tr>" +
      "<tr><td>Problema -&gt; \xF1" "and\xFA</td></tr>" + kTableClose + kTail + "\x1A";
  EXPECT_EQ(ReadFile(Page()), expected);
  EXPECT_TRUE(mail_.buffer().empty());
  ASSERT_EQ(jobs_.size(), 1u);
  const MailJob& job = jobs_[0];
  EXPECT_EQ(Page(), dir_ / PageName("orders", 1));
  // The page holds SQL text and customer data: the service account only.
  struct stat st {};
  ASSERT_EQ(::stat(Page().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One message: the subject names company, host, cycle and count; a line
  // per problem; the page in UTF-8 as its HTML part.
  EXPECT_EQ(job.outgoing.recipients, (std::vector<std::string>{"jefe@example.com"}));
  EXPECT_EQ(job.message.to, job.outgoing.recipients);
  EXPECT_EQ(job.message.subject, mail::ProblemSubject("01", "servidor1", "orders", 2));
  EXPECT_EQ(job.message.lines, (std::vector<std::string>{
                                   "Problema -> error 1 SELECT 1 WHERE a<>b", "Problema -> ñandú"}));
  EXPECT_NE(job.message.html.find("Problema -&gt; ñandú"), std::string::npos) << job.message.html;
  EXPECT_EQ(job.html, job.message.html);
  EXPECT_EQ(job.message.from, mail::DefaultSender());
  EXPECT_EQ(job.message.date, now_);
  EXPECT_FALSE(job.outgoing.mime.empty());
  EXPECT_EQ(job.settings.command, "qv-mail --html");
  EXPECT_EQ(job.cycle, "orders");
  EXPECT_TRUE(outcomes_.empty());

  ini_.cRemitente = "avisos@example.com";
  mail_.SendProblems(ini_, "export", {"Problema -> x"});
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_EQ(jobs_[1].message.from, "avisos@example.com");
}

TEST_F(ProblemMailTest, ModesClearAppendSendAndOthers) {
  std::vector<std::string> row = {"a", "b"};
  mail_.AGREGAALCORREO(ini_, 1, {row, {"c"}}, {});
  row[0] = "changed";  // the buffer holds its own copy
  mail_.AGREGAALCORREO(ini_, 7, {{"ignored"}}, {"ignored"});
  mail_.AGREGAALCORREO(ini_, -1, {}, {});
  EXPECT_EQ(mail_.buffer(), (MailRows{{"a", "b"}, {"c"}}));
  mail_.AGREGAALCORREO(ini_, 0, {{"x"}}, {});
  EXPECT_TRUE(mail_.buffer().empty());
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_TRUE(jobs_.empty());

  // Send builds from the buffer only: the rows given with it are not used.
  mail_.AGREGAALCORREO(ini_, 1, {{"a"}}, {});
  mail_.AGREGAALCORREO(ini_, 2, {{"not used"}}, {"H"});
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(LastPageName(), PageName("mail", 1));
  EXPECT_EQ(jobs_[0].message.lines, (std::vector<std::string>{"a"}));
  EXPECT_EQ(ReadFile(Page()), kHead + kTableOpen + "<tr><td><b>H</b></td></tr>" +
                                  "<tr><td>a</td></tr>" + kTableClose + kTail + "\x1A");
}

// A second send of the day has a page of its own; an empty buffer sent gives
// the empty-buffer page. The earlier page stays as its command was given it.
TEST_F(ProblemMailTest, EverySendHasAPageOfItsOwnAndAnEmptyBufferGivesTheEmptyPage) {
  mail_.SendProblems(ini_, "orders", {"Problema -> uno"});
  const fs::path first = Page();
  const std::string first_page = ReadFile(first);
  now_ += 3600;
  mail_.AGREGAALCORREO(ini_, 2, {}, {"Problema"});
  EXPECT_EQ(LastPageName(), PageName("mail", 2, "20240131", "100000"));
  EXPECT_EQ(ReadFile(Page()), kHead + "<br>Norvo - Quorix" + kTail + "\x1A");
  EXPECT_EQ(ReadFile(first), first_page);
  now_ = LocalTime(2024, 2, 1, 9);
  mail_.SendProblems(ini_, "export", {"Problema -> dos"});
  EXPECT_EQ(LastPageName(), PageName("export", 3, "20240201"));
  EXPECT_TRUE(fs::exists(Page()));
}

// Two runs in a row, one of each cycle, in the same second: two pages, each
// with its own run's lines only, and each command was given its own page,
// which later sends leave as it was. Also from the two cycles' threads at
// once.
TEST_F(ProblemMailTest, TwoRunsInARowEachMailTheirOwnPage) {
  mail_.SendProblems(ini_, "orders", {"Problema -> del pedido"});
  mail_.SendProblems(ini_, "export", {"Problema -> de la exportacion"});
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_EQ(jobs_[0].outgoing.page_file, dir_ / PageName("orders", 1));
  EXPECT_EQ(jobs_[1].outgoing.page_file, dir_ / PageName("export", 2));
  const std::string first = ReadFile(jobs_[0].outgoing.page_file);
  const std::string second = ReadFile(jobs_[1].outgoing.page_file);
  EXPECT_NE(first.find("del pedido"), std::string::npos);
  EXPECT_EQ(first.find("de la exportacion"), std::string::npos);
  EXPECT_NE(second.find("de la exportacion"), std::string::npos);
  EXPECT_EQ(second.find("del pedido"), std::string::npos);

  jobs_.clear();
  std::mutex recorded;
  std::vector<fs::path> pages;
  mail_.SetSink([&](MailJob job) {
    std::lock_guard<std::mutex> hold(recorded);
    pages.push_back(job.outgoing.page_file);
  });
  std::thread orders([this] { mail_.SendProblems(ini_, "orders", {"Problema -> O"}); });
  std::thread exporter([this] { mail_.SendProblems(ini_, "export", {"Problema -> E"}); });
  orders.join();
  exporter.join();
  ASSERT_EQ(pages.size(), 2u);
  for (const fs::path& path : pages) {
    const bool is_orders = path.filename().string().find("_orders_") != std::string::npos;
    const std::string page = ReadFile(path);
    EXPECT_NE(page.find(is_orders ? "Problema -&gt; O<" : "Problema -&gt; E<"), std::string::npos);
    EXPECT_EQ(page.find(is_orders ? "Problema -&gt; E<" : "Problema -&gt; O<"), std::string::npos);
  }
  EXPECT_NE(pages[0], pages[1]);
  // No temporary file is left beside the pages.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().rfind("BodyHTML_", 0), 0u) << entry.path();
  }
}

// Pages do not pile up: beyond the newest kPagesKept, the oldest go at each
// send; other files of the directory stay.
TEST_F(ProblemMailTest, OnlyTheNewestPagesStay) {
  std::ofstream(dir_ / "notes.html") << "x";
  std::vector<std::string> pages;
  for (size_t i = 0; i < kPagesKept + 3; ++i) {
    mail_.SendProblems(ini_, "orders", {"Problema -> " + std::to_string(i)});
    pages.push_back(LastPageName());
    // Distinct modification times, oldest first.
    fs::last_write_time(dir_ / pages.back(),
                        fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
  }
  mail_.SendProblems(ini_, "export", {"Problema -> last"});
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename().string().rfind("BodyHTML_", 0) == 0) ++kept;
  }
  EXPECT_EQ(kept, kPagesKept);
  EXPECT_TRUE(fs::exists(dir_ / "notes.html"));
  EXPECT_TRUE(fs::exists(Page()));
  for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(dir_ / pages[i])) << pages[i];
  EXPECT_TRUE(fs::exists(dir_ / pages[4]));
}

// A page that cannot be written: a command, which needs it, is given
// nothing, and the failure is told; the buffer is emptied all the same.
TEST_F(ProblemMailTest, UnwritablePageLaunchesNothingAndEmptiesBuffer) {
  mail_.SetDirectory(dir_ / "missing");
  mail_.SendProblems(ini_, "orders", {"Problema -> uno"});
  mail_.AGREGAALCORREO(ini_, 1, {{"a"}}, {});
  mail_.AGREGAALCORREO(ini_, 2, {}, {"Problema"});
  EXPECT_TRUE(jobs_.empty());
  EXPECT_TRUE(mail_.buffer().empty());
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_FALSE(outcomes_[0].ok);
  EXPECT_EQ(outcomes_[0].transport, "command");
  EXPECT_NE(outcomes_[0].error.find("the page file could not be written"), std::string::npos);
  // The next send starts from an empty buffer.
  mail_.SetDirectory(dir_);
  mail_.AGREGAALCORREO(ini_, 2, {}, {"Problema"});
  EXPECT_EQ(ReadFile(Page()), kHead + "<br>Norvo - Quorix" + kTail + "\x1A");
}

// The page goes to the program directory of the configuration, never to the
// working directory the process was started in.
TEST_F(ProblemMailTest, ThePageLandsInTheProgramDirectoryNotTheWorkingDirectory) {
  const fs::path elsewhere = dir_ / "elsewhere";
  const fs::path home = dir_ / "home";
  fs::create_directories(elsewhere);
  fs::create_directories(home);
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  ini_.cRuta = home.string() + "/";
  mail_.SendProblems(ini_, "export", {"Problema -> x"});
  fs::current_path(before);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(Page(), home / PageName("export", 1));
  EXPECT_TRUE(fs::exists(Page()));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A Destinatario that is not a list of addresses is refused, named, and
// nothing is sent: no text of it reaches a header, a server or a program.
// Several addresses, separated by ; or ,, all receive the message.
TEST_F(ProblemMailTest, ARefusedAddressIsNamedAndNothingIsSent) {
  const fs::path injected = dir_ / "injected";
  for (const std::string& bad :
       {"  a@b.c; touch " + injected.string() + " ", std::string("-oQ/tmp@x.y"),
        std::string("jefe@example.com\r\nBcc: x@y.z"), std::string("   ")}) {
    outcomes_.clear();
    ini_.cDestinatario = bad;
    mail_.SendProblems(ini_, "export", {"Problema -> x"});
    EXPECT_TRUE(jobs_.empty()) << bad;
    ASSERT_EQ(outcomes_.size(), 1u) << bad;
    EXPECT_FALSE(outcomes_[0].ok);
    EXPECT_EQ(outcomes_[0].error.rfind("Destinatario: ", 0), 0u) << outcomes_[0].error;
  }
  EXPECT_FALSE(fs::exists(injected));

  // A sender that is not one address never reaches the From header.
  outcomes_.clear();
  ini_.cDestinatario = "jefe@example.com";
  ini_.cRemitente = "avisos@example.com\r\nBcc: x@y.z";
  mail_.SendProblems(ini_, "export", {"Problema -> x"});
  EXPECT_TRUE(jobs_.empty());
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].error.rfind("Remitente: ", 0), 0u) << outcomes_[0].error;
  ini_.cRemitente.clear();

  outcomes_.clear();
  ini_.cDestinatario = "a@example.com; b@example.com , c@example.com";
  mail_.SendProblems(ini_, "export", {"Problema -> y"});
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].outgoing.recipients,
            (std::vector<std::string>{"a@example.com", "b@example.com", "c@example.com"}));
  EXPECT_TRUE(outcomes_.empty());
}

// With no transport at all the mail is not silently lost: each run with
// problems says so, with the reason, as an outcome (standard error, status,
// metric) and in Log.txt.
TEST_F(ProblemMailTest, NoTransportIsSaidAtEveryRunWithProblems) {
  ini_.cComandoCorreo.clear();
  ini_.cServidorCorreo.clear();
  mail_.SendProblems(ini_, "orders", {"Problema -> uno"});
  mail_.SendProblems(ini_, "orders", {"Problema -> uno"});
  EXPECT_TRUE(jobs_.empty());
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_EQ(outcomes_[0].transport, "none");
  EXPECT_FALSE(outcomes_[0].ok);
  EXPECT_EQ(outcomes_[0].recipients, (std::vector<std::string>{"jefe@example.com"}));
  EXPECT_EQ(outcomes_[0].error.rfind("no mail transport: ", 0), 0u) << outcomes_[0].error;
  const std::string log = ReadFile(dir_ / "Log.txt");
  EXPECT_NE(log.find("Correo de problemas de orders no enviado: no mail transport"),
            std::string::npos)
      << log;
  // A clean run after them has nothing to recover from by mail.
  mail_.RunClean(ini_, "orders");
  EXPECT_TRUE(jobs_.empty());
}

// The flood rule: the same lines again within "Repetir correo" minutes mail
// nothing; the next mail says how many runs repeated them and since when; a
// clean run afterwards gives one short recovery mail; 0 minutes mails every run.
TEST_F(ProblemMailTest, RepeatedProblemsAreHeldBackAndARecoveryIsMailedOnce) {
  ini_.nRepetirCorreo = 60;
  const std::vector<std::string> lines = {"Problema -> sin conexion"};
  mail_.SendProblems(ini_, "orders", lines);
  ASSERT_EQ(jobs_.size(), 1u);
  const std::time_t first_repeat = now_ + 5;
  now_ = first_repeat;
  mail_.SendProblems(ini_, "orders", lines);
  now_ += 5;
  mail_.SendProblems(ini_, "orders", lines);
  EXPECT_EQ(jobs_.size(), 1u) << "held back within the hour";
  // The other cycle is governed on its own.
  mail_.SendProblems(ini_, "export", lines);
  EXPECT_EQ(jobs_.size(), 2u);

  now_ = LocalTime(2024, 1, 31, 10) + 1;
  mail_.SendProblems(ini_, "orders", lines);
  ASSERT_EQ(jobs_.size(), 3u);
  ASSERT_EQ(jobs_[2].message.lines.size(), 2u);
  EXPECT_EQ(jobs_[2].message.lines[0], RepeatedLine(2, first_repeat));
  EXPECT_EQ(jobs_[2].message.lines[0], "Repetido en 2 ejecuciones desde 31/01/2024 09:00:05");
  EXPECT_EQ(jobs_[2].message.lines[1], lines[0]);
  EXPECT_EQ(jobs_[2].message.subject, mail::ProblemSubject("01", "servidor1", "orders", 1));

  now_ += 60;
  mail_.RunClean(ini_, "orders");
  ASSERT_EQ(jobs_.size(), 4u);
  EXPECT_EQ(jobs_[3].message.lines,
            (std::vector<std::string>{"Recuperado: orders sin problemas desde 10:01:01"}));
  EXPECT_TRUE(fs::exists(jobs_[3].outgoing.page_file));
  mail_.RunClean(ini_, "orders");
  EXPECT_EQ(jobs_.size(), 4u) << "one recovery mail";

  ini_.nRepetirCorreo = 0;
  mail_.SendProblems(ini_, "export", {"Problema -> otro"});
  mail_.SendProblems(ini_, "export", {"Problema -> otro"});
  EXPECT_EQ(jobs_.size(), 6u) << "0 minutes: every run";
}

}  // namespace
}  // namespace shell
