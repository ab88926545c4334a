/*
 * Tests CommandTransport, which runs a configured program once per recipient to deliver a page
 * file, using small shell scripts written into a temporary program directory. SetUp builds that
 * directory with a page file and four scripts. Settings points MailSettings.command at one of the
 * scripts through /bin/sh, padded with blanks so that splitting is exercised as well. Each test
 * sends an Outgoing built by Mail and checks the Delivery result, the record file a script leaves
 * behind, or the transport's Name, Describe and Probe. The jar test calls ChooseTransport from
 * another working directory and restores it before any assertion runs.
 */
#include "mail/command_transport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "mail/mail_settings.h"
#include "support/files.h"

namespace mail {
namespace {

// A program directory with a page file and a few mail commands as scripts.
class CommandTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so after success pattern names the created directory;
    // ASSERT ends SetUp early if creation fails.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-cmd.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // The name matches Mail().page_file; record.sh must receive this file's absolute path under
    // home_.
    testsupport::WriteFile(home_ / "BodyHTML_20260101.html", "<html></html>");
    // Appends its arguments and its working directory, one run per line.
    Script("record.sh", "echo \"$(pwd) | $*\" >> runs.txt\n");
    // Writes to stderr and exits with 3; the failure case expects both the status and this text in
    // the error.
    Script("fails.sh", "echo 'buzón lleno' >&2\nexit 3\n");
    // Outlasts the 1-second limit that the time-limit case sets.
    Script("hangs.sh", "sleep 60\n");
    // Fails when another copy of itself is running.
    Script("alone.sh", "mkdir running || exit 9\nsleep 0.3\nrmdir running\n");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing when removal fails.
    std::filesystem::remove_all(home_, ec);
  }

  void Script(const std::string& name, const std::string& body) {
    testsupport::WriteFile(home_ / name, "#!/bin/sh\n" + body);
  }

  MailSettings Settings(const std::string& script) const {
    MailSettings settings;
    // Leading, doubled and trailing blanks around the program; after splitting, the argument
    // vector is /bin/sh and the script path.
    settings.command = " /bin/sh  " + (home_ / script).string() + " ";
    settings.home = home_;
    // Only the hang case lowers this, to 1 second, so the other scripts stay well inside it.
    settings.time_limit = std::chrono::seconds(30);
    return settings;
  }

  Outgoing Mail(std::vector<std::string> recipients) const {
    Outgoing mail;
    mail.recipients = std::move(recipients);
    // The command transport receives only the recipient and the page path as arguments, so this
    // text is not expected to reach the script.
    mail.mime = "no usado por un comando";
    mail.page_file = "BodyHTML_20260101.html";
    return mail;
  }

  std::filesystem::path home_;
};

// "Comando correo" as the program's argument vector: split on blanks, the
// recipient and the page file following it.
TEST(SplitCommandTest, ProgramPartIsSplitOnBlanks) {
  EXPECT_EQ(SplitCommand("java -jar sendmail.jar"),
            (std::vector<std::string>{"java", "-jar", "sendmail.jar"}));
  EXPECT_EQ(SplitCommand("  mailer   --html "), (std::vector<std::string>{"mailer", "--html"}));
  // A command made only of blanks yields an empty vector.
  EXPECT_TRUE(SplitCommand("   ").empty());
}

TEST_F(CommandTransportTest, RunsOncePerRecipientWithThePageInTheProgramDirectory) {
  CommandTransport transport(Settings("record.sh"), false);
  // Two recipients mean two runs in list order, each appending one line to runs.txt.
  const Delivery delivery = transport.Send(Mail({"ventas@example.com", "jefe@example.com"}));

  ASSERT_TRUE(delivery.ok) << delivery.error;
  const std::string page = (home_ / "BodyHTML_20260101.html").string();
  // Each line is "pwd | args": the working directory is home_, and the arguments are the recipient
  // followed by page_file resolved against home_.
  EXPECT_EQ(testsupport::ReadFile(home_ / "runs.txt"),
            home_.string() + " | ventas@example.com " + page + "\n" +
            home_.string() + " | jefe@example.com " + page + "\n");
  EXPECT_EQ(transport.Name(), "command");
}

TEST_F(CommandTransportTest, ExitStatusAndTimeLimitAreTheResult) {
  struct Case {
    const char* script;
    std::chrono::seconds limit;
    const char* said;
  } cases[] = {
      {"fails.sh", std::chrono::seconds(30), "estado 3: buzón lleno"},
      {"hangs.sh", std::chrono::seconds(1), "no terminó a tiempo"},
  };
  // Each case gets fresh settings and a fresh transport, with the limit overridden per case.
  for (const Case& c : cases) {
    MailSettings settings = Settings(c.script);
    settings.time_limit = c.limit;
    CommandTransport transport(settings, false);
    const Delivery delivery = transport.Send(Mail({"ventas@example.com"}));
    EXPECT_FALSE(delivery.ok) << c.script;
    EXPECT_NE(delivery.error.find(c.said), std::string::npos) << delivery.error;
    // The error also names the recipient whose run failed.
    EXPECT_NE(delivery.error.find("ventas@example.com"), std::string::npos) << delivery.error;
  }
}

TEST_F(CommandTransportTest, RecipientThatIsNotAnAddressRunsNothing) {
  CommandTransport transport(Settings("record.sh"), false);
  // Refused entries: one starting with '-' that a program would take as an option, one carrying
  // CRLF and a header, and an empty one. The valid recipient comes first, yet runs.txt must never
  // appear, so the whole list is checked before anything runs.
  for (const char* bad : {"-oQ/tmp/x@evil", "a@x.cl\r\nBcc: b@y.cl", ""}) {
    const Delivery delivery = transport.Send(Mail({"ventas@example.com", bad}));
    EXPECT_FALSE(delivery.ok) << bad;
    EXPECT_FALSE(delivery.error.empty()) << bad;
    // The refused text is shown, escaped: it cannot start a line of its own.
    EXPECT_EQ(delivery.error.find_first_of("\r\n"), std::string::npos) << delivery.error;
  }
  // An empty recipient list also fails without running the script.
  EXPECT_FALSE(transport.Send(Mail({})).ok);
  EXPECT_FALSE(std::filesystem::exists(home_ / "runs.txt"));
}

// alone.sh exits with 9 if its lock directory already exists and holds it for 0.3 s. Two separate
// transports sending from two threads can both succeed only if runs are serialized across
// instances, not per object.
TEST_F(CommandTransportTest, OneCommandRunsAtATime) {
  CommandTransport first(Settings("alone.sh"), false);
  CommandTransport second(Settings("alone.sh"), false);
  Delivery a, b;
  // Each of a and b is written by one thread only and read after both joins.
  std::thread one([&] { a = first.Send(Mail({"ventas@example.com"})); });
  std::thread two([&] { b = second.Send(Mail({"jefe@example.com"})); });
  one.join();
  two.join();
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(b.ok) << b.error;
}

// The jar is taken from the program directory only: one planted in the
// working directory is neither chosen nor run.
TEST_F(CommandTransportTest, JarComesFromTheProgramDirectoryOnly) {
  // The working directory is process-wide, so it is saved here and restored at the end.
  const std::filesystem::path saved = std::filesystem::current_path();
  const std::filesystem::path elsewhere = home_ / "trabajo";
  std::filesystem::create_directory(elsewhere);
  testsupport::WriteFile(elsewhere / "sendmail.jar", "planted");
  std::filesystem::current_path(elsewhere);
  MailSettings settings;
  settings.home = home_;
  // A sendmail path that does not exist, so without a jar in home_ nothing can be chosen.
  settings.sendmail = "/nonexistent/sendmail";
  const TransportChoice without_jar = ChooseTransport(settings);
  testsupport::WriteFile(home_ / "sendmail.jar", "jar");
  const TransportChoice with_jar = ChooseTransport(settings);
  std::filesystem::current_path(saved);

  EXPECT_EQ(without_jar.kind, TransportKind::kNone);
  EXPECT_EQ(with_jar.kind, TransportKind::kJar);
  // The second argument true selects jar mode; Describe shows java -jar with the jar's full path
  // under home_, followed by the two placeholders.
  CommandTransport jar(settings, true);
  EXPECT_EQ(jar.Name(), "jar");
  EXPECT_EQ(jar.Describe(),
            "jar: java -jar " + (home_ / "sendmail.jar").string() + " <destinatario> <página>");
}

TEST_F(CommandTransportTest, ProbeFindsTheProgramWithoutRunningIt) {
  // Probe succeeds for a program that exists and leaves no runs.txt, so it finds the program
  // without executing it.
  EXPECT_TRUE(CommandTransport(Settings("record.sh"), false).Probe().ok);
  EXPECT_FALSE(std::filesystem::exists(home_ / "runs.txt"));
  MailSettings missing = Settings("record.sh");
  // A program not expected on PATH; both Probe and Send must name it in their error.
  missing.command = "qv-no-such-mailer -x";
  const Delivery probed = CommandTransport(missing, false).Probe();
  EXPECT_FALSE(probed.ok);
  EXPECT_NE(probed.error.find("qv-no-such-mailer"), std::string::npos) << probed.error;
  const Delivery sent = CommandTransport(missing, false).Send(Mail({"ventas@example.com"}));
  EXPECT_FALSE(sent.ok);
  EXPECT_NE(sent.error.find("qv-no-such-mailer"), std::string::npos) << sent.error;
}

}  // namespace
}  // namespace mail
