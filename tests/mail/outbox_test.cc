/*
 * Tests Outbox, a folder of messages that failed to send and wait to be retried after a growing
 * pause. Put writes or replaces a message by id and sets its next attempt. Due returns the
 * messages whose time has come and sets unreadable files aside with a problem line. Remove deletes
 * one message by id, and Prune drops messages by age and then by count, reporting each. The tests
 * open the folder again with new Outbox objects to show nothing is lost between instances.
 */
#include "mail/outbox.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/temp_dir.h"
#include "support/files.h"

namespace mail {
namespace {

// A fixed clock; every time in these tests is an offset from it.
constexpr std::time_t kNow = 1765640000;
constexpr std::time_t kMinute = 60;
constexpr std::time_t kDay = 24 * 60 * 60;

// last_error is filled so that its round trip can be checked; created defaults to 0.
PendingMail Mail(const std::string& subject, std::time_t created = 0) {
  PendingMail mail;
  mail.recipients = {"a@x.cl", "b@y.cl"};
  mail.subject = subject;
  mail.mime = "Subject: =?UTF-8?B?w7E=?=\r\n\r\nbody\r\n";
  mail.html = "<p>Línea añadida</p>";
  mail.created = created;
  mail.last_error = "535 5.7.8 Authentication failed";
  return mail;
}

mode_t Mode(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Keeps only the permission bits, masking off the file type.
  return st.st_mode & 07777;
}

TEST(OutboxTest, RetryPauses) {
  // The pause is 1 minute for one attempt or fewer, then doubles per attempt from 2 and is capped
  // at 60 from attempt 7, where doubling would give 64.
  const int expected[][2] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8},
                             {5, 16}, {6, 32}, {7, 60}, {8, 60}, {1000000, 60}};
  for (const auto& [attempts, minutes] : expected) {
    EXPECT_EQ(RetryPauseMinutes(attempts), minutes) << attempts;
  }
}

// What was put is read back whole by a new Outbox on the same folder (as
// after a restart), with private modes, and due after the growing pause.
TEST(OutboxTest, SurvivesRestartPrivateAndBacksOff) {
  configtest::TempDir dir;
  const auto folder = dir / kOutboxFolder;
  std::string error;
  PendingMail odd = Mail("no UTF-8");
  odd.last_error = "\xC1rbol \xFF";  // a driver's text in another code page
  {
    Outbox outbox(folder);
    ASSERT_TRUE(outbox.Put(Mail("primero"), kNow, error)) << error;
    ASSERT_TRUE(outbox.Put(odd, kNow + 1, error)) << error;
  }
  // The folder is 0700 and every file 0600; a leftover name starting with a dot would be an
  // unfinished write.
  EXPECT_EQ(Mode(folder), 0700u);
  for (const auto& name : testsupport::FilesIn(folder)) {
    EXPECT_EQ(Mode(folder / name), 0600u) << name;
    EXPECT_NE(name.front(), '.') << "a temporary file was left";
  }

  Outbox outbox(folder);
  EXPECT_EQ(outbox.Count(), 2u);
  std::vector<std::string> problems;
  // A first Put counts as attempt 1, so each message waits 1 minute: nothing is due at kNow+59,
  // and both are due at kNow+61.
  EXPECT_TRUE(outbox.Due(kNow + kMinute - 1, problems).empty());
  auto due = outbox.Due(kNow + kMinute + 1, problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(due.size(), 2u);
  const PendingMail first = due[0];
  EXPECT_EQ(first.subject, "primero");
  EXPECT_EQ(first.recipients, (std::vector<std::string>{"a@x.cl", "b@y.cl"}));
  EXPECT_EQ(first.mime, Mail("").mime);
  EXPECT_EQ(first.html, "<p>Línea añadida</p>");
  EXPECT_EQ(first.created, kNow);
  EXPECT_EQ(first.attempts, 1);
  EXPECT_EQ(first.next_attempt, kNow + kMinute);
  EXPECT_EQ(first.last_error, "535 5.7.8 Authentication failed");
  EXPECT_EQ(due[1].last_error, odd.last_error);

  // Failing again under the same id replaces the file: 2, then 4 minutes.
  ASSERT_TRUE(outbox.Put(first, kNow + kMinute, error)) << error;
  EXPECT_EQ(outbox.Count(), 2u);
  // Put at kNow+60 as attempt 2 makes it due 2 minutes later, at kNow+180.
  due = outbox.Due(kNow + 3 * kMinute, problems);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].attempts, 2);
  EXPECT_EQ(due[0].next_attempt, kNow + 3 * kMinute);
  // Attempt 3 waits 4 minutes: 3 + 4 gives kNow+7 minutes.
  ASSERT_TRUE(outbox.Put(due[0], kNow + 3 * kMinute, error)) << error;
  EXPECT_EQ(outbox.Due(kNow + 7 * kMinute, problems)[0].next_attempt, kNow + 7 * kMinute);

  // Remove takes the id that Put assigned and Due returned.
  ASSERT_TRUE(outbox.Remove(first.id, error)) << error;
  EXPECT_EQ(outbox.Count(), 1u);
}

TEST(OutboxTest, BadIdsAndAMissingFolder) {
  configtest::TempDir dir;
  Outbox outbox(dir / "nada");
  std::vector<std::string> problems;
  EXPECT_TRUE(outbox.Due(kNow, problems).empty());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(outbox.Count(), 0u);
  std::string error;
  // Ids with a path separator, a leading dot, a blank or a parent step are refused by Put and
  // Remove alike, and nothing is written outside the folder.
  for (const char* id : {"../fuera", "/etc/passwd", ".oculto", "a/b", "a b"}) {
    PendingMail mail = Mail("x");
    mail.id = id;
    EXPECT_FALSE(outbox.Put(mail, kNow, error)) << id;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(outbox.Remove(id, error)) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "fuera.json"));
  // A folder that cannot be made is an error, not a crash.
  testsupport::WriteFile(dir / "archivo", "x");
  // The parent is a regular file, so the folder cannot be made; Put returns false with a message.
  Outbox blocked(dir / "archivo" / "sub");
  error.clear();
  EXPECT_FALSE(blocked.Put(Mail("x"), kNow, error));
  EXPECT_NE(error, "");
}

// Files that are not messages are named once and set aside, never lost, and
// the others are still read.
TEST(OutboxTest, CorruptFilesAreNamedAndSetAside) {
  configtest::TempDir dir;
  const auto folder = dir / kOutboxFolder;
  Outbox outbox(folder);
  std::string error;
  ASSERT_TRUE(outbox.Put(Mail("bueno"), kNow, error)) << error;
  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"vacio.json", ""},
      {"cortado.json", "{\"recipients\": [\"a@x"},
      {"lista.json", "[1, 2]"},
      {"tipos.json", R"({"recipients": "a@x.cl", "mime": 5, "html": "", "created": 1,
                        "next_attempt": 1, "attempts": 0})"},
      {"base64.json", R"({"recipients": [], "mime_base64": "***", "html": "",
                         "created": 1, "next_attempt": 1, "attempts": 0})"},
      {"binario.json", std::string("\0\xff\xfe", 3)},
      {"opcion.json", R"({"recipients": [{"address": "-oQ/tmp/x@y"}], "mime": "", "html": "",
                         "created": 1, "next_attempt": 1, "attempts": 0})"},
  };
  for (const auto& file : bad) testsupport::WriteFile(folder / file.name, file.bytes);
  testsupport::WriteFile(folder / ".bueno.json.Ab12Cd", "{");  // a write in progress
  testsupport::WriteFile(folder / "nota.txt", "not a message");

  std::vector<std::string> problems;
  const auto due = outbox.Due(kNow + kDay, problems);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].subject, "bueno");
  // Exactly one problem per bad file: the dot-prefixed partial write and the .txt file are passed
  // over silently.
  ASSERT_EQ(problems.size(), std::size(bad));
  for (const auto& file : bad) {
    bool named = false;
    for (const auto& line : problems) {
      named = named || line.find(std::string(file.name) + " (") != std::string::npos;
    }
    EXPECT_TRUE(named) << file.name;
    EXPECT_EQ(testsupport::ReadFile(folder / (std::string(file.name) + ".ilegible")), file.bytes);
  }
  problems.clear();
  // Set-aside files are no longer read, so a second Due finds the good message and reports
  // nothing.
  EXPECT_EQ(outbox.Due(kNow + kDay, problems).size(), 1u);
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_EQ(outbox.Count(), 1u);
}

TEST(OutboxTest, PruneByAgeThenCount) {
  configtest::TempDir dir;
  Outbox outbox(dir / kOutboxFolder);
  std::string error;
  // Two older than 7 days, one just inside, then enough to pass the count.
  ASSERT_TRUE(outbox.Put(Mail("viejo\r\nuno", kNow - 8 * kDay), kNow, error)) << error;
  // One second past 7 days is dropped by age, while "justo", at exactly 7 days, survives the age
  // rule.
  ASSERT_TRUE(outbox.Put(Mail("", kNow - 7 * kDay - 1), kNow, error)) << error;
  ASSERT_TRUE(outbox.Put(Mail("justo", kNow - 7 * kDay), kNow, error)) << error;
  // kMaxMessages messages created about 1,000 s ago, all newer than the first three.
  for (size_t i = 0; i < kMaxMessages; ++i) {
    ASSERT_TRUE(outbox.Put(Mail("n" + std::to_string(i), kNow - 1000 + static_cast<std::time_t>(i)),
                           kNow, error))
        << error;
  }
  ASSERT_EQ(outbox.Count(), kMaxMessages + 3);
  std::vector<std::string> dropped;
  outbox.Prune(kNow, dropped);
  // Two are dropped by age and one by count. "justo", the oldest left, goes to bring the total
  // down to kMaxMessages.
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_EQ(dropped[0].rfind("Correo descartado sin entregar: viejo  uno, creado ", 0), 0u)
      << dropped[0];
  // With no subject, the line names the message by its id instead.
  EXPECT_NE(dropped[1].find("Correo descartado sin entregar: 20"), std::string::npos)
      << "no subject: the id is named: " << dropped[1];
  EXPECT_EQ(dropped[2].rfind("Correo descartado sin entregar: justo, creado ", 0), 0u)
      << dropped[2];
  EXPECT_EQ(outbox.Count(), kMaxMessages);
  std::vector<std::string> problems;
  const auto left = outbox.Due(kNow + kDay, problems);
  ASSERT_EQ(left.size(), kMaxMessages);
  EXPECT_EQ(left.front().subject, "n0");
  dropped.clear();
  // Pruning again at the same time drops nothing.
  outbox.Prune(kNow, dropped);
  EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace mail
