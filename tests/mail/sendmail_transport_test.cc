/*
 * Sends mail through the system's sendmail binary, which must resolve to msmtp, and checks the
 * result against a local SMTP test server. SetUp creates a throwaway HOME directory and points the
 * process environment at it. PointAt then writes an msmtp configuration there that names the test
 * server's port, CA file and a given password. Each test sends the Mail() message with Settings()
 * and inspects either what the server stored or the error the transport reported. TearDown
 * restores the previous HOME and deletes the directory, so SetUp must save HOME before overwriting
 * it.
 */
#include "mail/sendmail_transport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"
#include "support/smtp_test_server.h"

namespace mail {
namespace {

constexpr const char* kMsmtp = "/usr/sbin/sendmail";

// Debian's msmtp-mta as the system's sendmail, pointed at the test server
// through ~/.msmtprc in a HOME of its own: the child takes HOME from the
// service's environment.
class SendmailTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // readlink -f follows the whole symlink chain, so an alias that ends at an msmtp binary still
    // passes. In CI a missing msmtp fails the suite instead of letting it pass by skipping.
    if (::access(kMsmtp, X_OK) != 0 ||
        std::system("readlink -f /usr/sbin/sendmail | grep -q msmtp") != 0) {
      if (testsupport::InCi()) FAIL() << "no msmtp-mta";
      GTEST_SKIP() << "/usr/sbin/sendmail is not msmtp (install msmtp-mta)";
    }
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable buffer. A null
    // return stops the test before HOME is touched.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-home.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // An unset HOME leaves saved_home_ empty, and TearDown reads that as "unset it again".
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_.empty()) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", saved_home_.c_str(), 1);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown. An empty home_
    // means SetUp skipped or failed before creating the directory.
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  void PointAt(const testsupport::SmtpTestServer& server, const std::string& password) {
    const std::filesystem::path rc = home_ / ".msmtprc";
    testsupport::WriteFile(rc, "defaults\n"
                               "account default\n"
                               "host 127.0.0.1\n"
                               "port " + std::to_string(server.port()) + "\n"
                               "tls on\n"
                               "tls_starttls on\n"
                               "tls_trust_file " + server.ca_file().string() + "\n"
                               "auth on\n"
                               "user avisos\n"
                               "password " + password + "\n"
                               "from qv@test.example\n");
    ::chmod(rc.c_str(), 0600);  // msmtp refuses a readable file with a password
  }

  static Outgoing Mail() {
    Outgoing mail;
    // Mail(): The lone "." line would end the message early unless sendmail is told to ignore dot
    // lines. The first test looks for the line that follows it.
    mail.recipients = {"ventas@example.com", "jefe@example.com"};
    mail.mime = "From: qv@test.example\r\n"
                "To: ventas@example.com, jefe@example.com\r\n"
                "Subject: Problemas de Traspaso - sendmail\r\n"
                "\r\n"
                "Problema -> una linea\r\n"
                ".\r\n"
                "Problema -> tras una linea con un punto\r\n";
    return mail;
  }

  MailSettings Settings() const {
    MailSettings settings;
    settings.sendmail = kMsmtp;
    // Passing the fixture's directory as home lets the child find the .msmtprc that PointAt wrote.
    settings.home = home_;
    settings.time_limit = std::chrono::seconds(30);
    return settings;
  }

  std::filesystem::path home_;
  std::string saved_home_;
};

TEST_F(SendmailTransportTest, DeliversTheWholeMessageToTheRecipientsOfItsHeader) {
  testsupport::SmtpTestServer server({"avisos", "Clave-1", true});
  QV_START_SMTP_SERVER(server);
  PointAt(server, "Clave-1");
  SendmailTransport transport(Settings());

  const Delivery delivery = transport.Send(Mail());

  ASSERT_TRUE(delivery.ok) << delivery.error;
  ASSERT_EQ(server.Messages().size(), 1u);
  const std::string received = testsupport::ReadFile(server.Messages()[0]);
  // -oi: the line with one dot did not end the message.
  EXPECT_NE(received.find("Problema -> tras una linea con un punto"), std::string::npos)
      << received;
  // The envelope must list both recipients in order, so each address from the mail reached RCPT.
  EXPECT_NE(server.Envelopes().find("[\"ventas@example.com\", \"jefe@example.com\"]"),
            std::string::npos) << server.Envelopes();
}

TEST_F(SendmailTransportTest, RefusalIsTheExitStatusWithWhatSendmailSaid) {
  testsupport::SmtpTestServer server({"avisos", "Clave-1", true});
  QV_START_SMTP_SERVER(server);
  PointAt(server, "Clave-equivocada");
  SendmailTransport transport(Settings());

  const Delivery delivery = transport.Send(Mail());

  EXPECT_FALSE(delivery.ok);
  // The error has to carry the exit-status phrase, the server's 535 reply as printed by sendmail,
  // and a recipient, while the server stores no message.
  EXPECT_NE(delivery.error.find("terminó con estado"), std::string::npos) << delivery.error;
  EXPECT_NE(delivery.error.find("535"), std::string::npos) << delivery.error;
  EXPECT_NE(delivery.error.find("ventas@example.com"), std::string::npos) << delivery.error;
  EXPECT_TRUE(server.Messages().empty());
}

}  // namespace
}  // namespace mail
