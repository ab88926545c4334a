/*
 * Tests the transport chosen from MailSettings and the default sender address. A table walks the
 * order ChooseTransport applies: a non-blank command, then a server, then a sendmail.jar in the
 * program directory, then a sendmail that is a program. For each case it checks that MakeTransport
 * builds the matching transport, or nothing along with an explanation.
 */
#include "mail/mail_settings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.h"

namespace mail {
namespace {

TEST(MailSettingsTest, TransportIsChosenInOrder) {
  // One temporary directory holds the jar, and its empty subdirectory serves as a home without
  // one.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-set.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path with_jar = pattern;
  testsupport::WriteFile(with_jar / "sendmail.jar", "jar");
  const std::filesystem::path without_jar = with_jar / "vacio";
  std::filesystem::create_directory(without_jar);

  // A command of one blank counts as no command. A sendmail path that points at the jar file,
  // which is not a program, yields kNone.
  struct Case {
    const char* what;
    std::string command, server;
    std::filesystem::path home, sendmail;
    TransportKind kind;
    const char* name;
  } cases[] = {
      {"command first", "mailer -x", "mail.example.com", with_jar, "/bin/true",
       TransportKind::kCommand, "command"},
      {"then the server", " ", "mail.example.com", with_jar, "/bin/true",
       TransportKind::kSmtp, "smtp"},
      {"then the jar", "", "", with_jar, "/bin/true", TransportKind::kJar, "jar"},
      {"then sendmail", "", "", without_jar, "/bin/true", TransportKind::kSendmail,
       "sendmail"},
      {"sendmail that is not a program", "", "", without_jar, with_jar / "sendmail.jar",
       TransportKind::kNone, ""},
      {"nothing", "", "", without_jar, "/nonexistent/sendmail", TransportKind::kNone, ""},
  };
  for (const Case& c : cases) {
    MailSettings settings;
    settings.command = c.command;
    settings.server = c.server;
    settings.home = c.home;
    settings.sendmail = c.sendmail;
    // The choice and the built transport come from the same settings and must agree.
    const TransportChoice choice = ChooseTransport(settings);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    const std::unique_ptr<Transport> transport = MakeTransport(settings);
    if (c.kind == TransportKind::kNone) {
      EXPECT_EQ(transport, nullptr) << c.what;
      // When nothing is chosen, why_none must mention the "Servidor correo" setting.
      EXPECT_NE(choice.why_none.find("Servidor correo"), std::string::npos) << choice.why_none;
    } else {
      ASSERT_NE(transport, nullptr) << c.what;
      EXPECT_EQ(transport->Name(), c.name) << c.what;
      EXPECT_TRUE(choice.why_none.empty()) << c.what;
    }
  }
  std::filesystem::remove_all(with_jar);
}

TEST(MailSettingsTest, DefaultSenderIsAnAddressOnThisHost) {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(DefaultSender(), std::string("quorix-velmora@") + host);
}

}  // namespace
}  // namespace mail
