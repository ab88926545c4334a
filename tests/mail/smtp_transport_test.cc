/*
 * Checks SmtpTransport against a local scripted SMTP server and a bare silent socket, and checks
 * how ParseSmtpServer reads server text. SampleMail and SettingsFor build the shared message and
 * settings. Each test starts a server, builds a transport and calls Send or Probe. It then
 * compares the returned Delivery with the server's stored messages, envelope text, authentication
 * log and wire log. Together the tests require that a user's login happens only after STARTTLS or
 * implicit TLS with a certificate that passes verification. Errors must name the recipients and
 * the server reply but never the password, and a time limit of zero must still end an attempt.
 */
#include "mail/smtp_transport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/smtp_test_server.h"

namespace mail {
namespace {

constexpr const char* kUser = "avisos";
constexpr const char* kPassword = "Clave-Secreta-42";

// A message as the composer makes it, with a line that starts with a dot
// (which SMTP must not take as the end of the message).
std::string SampleMime() {
  // The message uses CRLF line endings throughout. The line starting with a dot must arrive at the
  // server unchanged, which the first test checks with its surrounding CRLFs.
  return "From: qv@test.example\r\n"
         "To: ventas@example.com, jefe@example.com\r\n"
         "Subject: Problemas de Traspaso - prueba\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Problema -> primera linea\r\n"
         ".linea que empieza con punto\r\n"
         "Problema -> ultima linea\r\n";
}

Outgoing SampleMail() {
  Outgoing mail;
  mail.recipients = {"ventas@example.com", "jefe@example.com"};
  mail.mime = SampleMime();
  return mail;
}

// With with_user false, user and password stay empty; the transport treats that as having no
// secret and accepts a relay without STARTTLS. ca_file is the test server's own authority, so
// verification succeeds unless a test replaces it.
MailSettings SettingsFor(const testsupport::SmtpTestServer& server, bool with_user = true) {
  MailSettings settings;
  settings.server = server.url();
  if (with_user) {
    settings.user = kUser;
    settings.password = kPassword;
  }
  settings.ca_file = server.ca_file().string();
  settings.from = "qv@test.example";
  settings.time_limit = std::chrono::seconds(30);
  return settings;
}

TEST(SmtpTransportTest, DeliversThroughStartTlsWithLogin) {
  testsupport::SmtpTestServer server({kUser, kPassword, true});
  QV_START_SMTP_SERVER(server);
  SmtpTransport transport(SettingsFor(server));

  const Delivery delivery = transport.Send(SampleMail());

  ASSERT_TRUE(delivery.ok) << delivery.error;
  ASSERT_EQ(server.Messages().size(), 1u);
  const std::string received = testsupport::ReadFile(server.Messages()[0]);
  EXPECT_NE(received.find("Subject: Problemas de Traspaso - prueba"), std::string::npos);
  EXPECT_NE(received.find("\r\n.linea que empieza con punto\r\n"), std::string::npos) << received;
  EXPECT_NE(received.find("Problema -> ultima linea"), std::string::npos);
  const std::string envelope = server.Envelopes();
  EXPECT_NE(envelope.find("\"mail_from\": \"qv@test.example\""), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("\"rcpt_tos\": [\"ventas@example.com\", \"jefe@example.com\"]"),
            std::string::npos) << envelope;
  // The auth log records the user followed by True for a successful login.
  EXPECT_NE(server.AuthLog().find(std::string(kUser) + " True"), std::string::npos);
}

TEST(SmtpTransportTest, SmtpsSpeaksTlsFromTheStartAndVerifiesTheCertificate) {
  testsupport::SmtpTestServer server({kUser, kPassword, false, true});
  QV_START_SMTP_SERVER(server);
  MailSettings settings = SettingsFor(server);
  // This guard keeps the test from passing over plain smtp when the server was started in
  // implicit-TLS mode.
  ASSERT_EQ(settings.server.rfind("smtps://", 0), 0u) << settings.server;
  MailSettings other_ca = settings;
  other_ca.ca_file = server.other_ca_file().string();

  const Delivery delivered = SmtpTransport(settings).Send(SampleMail());
  // This uses the same server with an authority that did not sign its certificate. Only one
  // message arrives and the auth log holds a single successful PLAIN line, which shows the refused
  // attempt never logged in.
  const Delivery refused = SmtpTransport(other_ca).Send(SampleMail());

  EXPECT_TRUE(delivered.ok) << delivered.error;
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(server.AuthLog(), std::string("PLAIN ") + kUser + " True\n");
}

TEST(SmtpTransportTest, WrongPasswordSaysTheServerReplyAndNamesTheRecipients) {
  testsupport::SmtpTestServer server({kUser, kPassword, true});
  QV_START_SMTP_SERVER(server);
  MailSettings settings = SettingsFor(server);
  settings.password = "Otra-Clave-99";
  SmtpTransport transport(settings);

  const Delivery delivery = transport.Send(SampleMail());

  EXPECT_FALSE(delivery.ok);
  EXPECT_NE(delivery.error.find("535"), std::string::npos) << delivery.error;
  // The recipients appear joined with ", ", and the wrong password itself must not appear anywhere
  // in the error.
  EXPECT_NE(delivery.error.find("ventas@example.com, jefe@example.com"), std::string::npos)
      << delivery.error;
  EXPECT_EQ(delivery.error.find("Otra-Clave-99"), std::string::npos) << delivery.error;
  EXPECT_TRUE(server.Messages().empty());
}

TEST(SmtpTransportTest, StoppedServerIsNotDelivered) {
  testsupport::SmtpTestServer server({kUser, kPassword, true});
  QV_START_SMTP_SERVER(server);
  SmtpTransport transport(SettingsFor(server));
  server.Stop();

  const Delivery delivery = transport.Send(SampleMail());

  EXPECT_FALSE(delivery.ok);
  EXPECT_NE(delivery.error.find("ventas@example.com"), std::string::npos) << delivery.error;
  // The error names a recipient and the server URL, so a failed delivery can be traced to the mail
  // and the server involved.
  EXPECT_NE(delivery.error.find(server.url()), std::string::npos) << delivery.error;
}

// The server would take AUTH in clear (see the next test's control); the
// transport must not offer it.
TEST(SmtpTransportTest, WithUserAServerWithoutStartTlsGetsNeitherPasswordNorMessage) {
  testsupport::SmtpTestServer server({kUser, kPassword, false});
  QV_START_SMTP_SERVER(server);
  SmtpTransport transport(SettingsFor(server));

  const Delivery sent = transport.Send(SampleMail());
  // Probe runs on the same transport after the failed Send and is refused for the same missing
  // STARTTLS.
  const Delivery probed = transport.Probe();

  EXPECT_FALSE(sent.ok);
  EXPECT_FALSE(probed.ok);
  EXPECT_NE(sent.error.find("STARTTLS"), std::string::npos) << sent.error;
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_EQ(server.AuthLog(), "");
  const std::string wire = server.WireLog();
  EXPECT_NE(wire.find("EHLO"), std::string::npos) << wire;  // the client did talk
  // The wire log shows the client stopped after EHLO: no AUTH command, no password in clear or
  // encoded form, and no DATA.
  EXPECT_EQ(wire.find("AUTH"), std::string::npos) << wire;
  EXPECT_EQ(wire.find(kPassword), std::string::npos);
  // "\0avisos\0Clave-Secreta-42" in base64, as AUTH PLAIN would send it.
  EXPECT_EQ(wire.find("AGF2aXNvcwBDbGF2ZS1TZWNyZXRhLTQy"), std::string::npos);
  EXPECT_EQ(wire.find("DATA"), std::string::npos);
}

// Without a user there is no secret to protect: a relay that offers no
// STARTTLS still gets the mail.
TEST(SmtpTransportTest, WithoutUserARelayWithoutStartTlsGetsTheMail) {
  // Empty user and password start the server without authentication and without STARTTLS.
  testsupport::SmtpTestServer server({"", "", false});
  QV_START_SMTP_SERVER(server);
  SmtpTransport transport(SettingsFor(server, false));

  const Delivery delivery = transport.Send(SampleMail());

  EXPECT_TRUE(delivery.ok) << delivery.error;
  EXPECT_EQ(server.Messages().size(), 1u);
}

TEST(SmtpTransportTest, CertificateOfAnotherAuthorityIsRefusedBeforeLogin) {
  testsupport::SmtpTestServer server({kUser, kPassword, true});
  QV_START_SMTP_SERVER(server);
  // An empty ca_file falls back to the system's authorities, which also fail to verify the test
  // certificate. The no-user case shows the certificate is checked even when there is no password
  // to protect.
  struct Case {
    const char* what;
    std::string ca_file;
    bool with_user;
  } cases[] = {
      {"another authority", server.other_ca_file().string(), true},
      {"the system's authorities", "", true},
      {"another authority, no user", server.other_ca_file().string(), false},
  };
  for (const Case& c : cases) {
    MailSettings settings = SettingsFor(server, c.with_user);
    settings.ca_file = c.ca_file;
    SmtpTransport transport(settings);
    const Delivery delivery = transport.Send(SampleMail());
    EXPECT_FALSE(delivery.ok) << c.what;
    EXPECT_NE(delivery.error.find("certificate"), std::string::npos) << c.what << ": "
                                                                      << delivery.error;
  }
  EXPECT_TRUE(server.Messages().empty());
  // An empty auth log after the loop shows that no case got as far as login.
  EXPECT_EQ(server.AuthLog(), "");
}

// Probe logs in and sends nothing, and the auth log keeps both the successful and the refused
// login.
TEST(SmtpTransportTest, ProbeLogsInWithoutSending) {
  testsupport::SmtpTestServer server({kUser, kPassword, true});
  QV_START_SMTP_SERVER(server);
  SmtpTransport good(SettingsFor(server));
  MailSettings wrong_settings = SettingsFor(server);
  wrong_settings.password = "mala";
  SmtpTransport wrong(wrong_settings);

  const Delivery ok = good.Probe();
  const Delivery refused = wrong.Probe();

  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("535"), std::string::npos) << refused.error;
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_NE(server.AuthLog().find(std::string(kUser) + " True"), std::string::npos);
  EXPECT_NE(server.AuthLog().find(std::string(kUser) + " False"), std::string::npos);
}

// A server that accepts the connection and never answers: the time limit
// ends the attempt.
TEST(SmtpTransportTest, SilentServerEndsAtTheTimeLimit) {
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
  // is never accepted, so the kernel completes the connection but no greeting ever arrives.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Zero is not "no limit".
  for (const std::chrono::seconds limit : {std::chrono::seconds(1), std::chrono::seconds(0)}) {
    MailSettings settings;
    // The server text has no scheme, so the default smtp scheme applies. Both attempts queue on
    // the same listener, whose backlog is 4.
    settings.server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    settings.time_limit = limit;
    SmtpTransport transport(settings);

    const Delivery delivery = transport.Send(SampleMail());

    EXPECT_FALSE(delivery.ok);
    EXPECT_NE(delivery.error.find("ventas@example.com"), std::string::npos) << delivery.error;
  }
  ::close(listener);
}

TEST(SmtpTransportTest, DescribeAndErrorsNeverShowThePassword) {
  MailSettings settings;
  settings.server = "mail.example.com";
  settings.user = "avisos";
  settings.password = kPassword;
  SmtpTransport transport(settings);
  const std::string text = transport.Describe();
  // A bare host gets the smtp scheme and port 587, and the password is shown as ****.
  EXPECT_NE(text.find("smtp://mail.example.com:587"), std::string::npos) << text;
  EXPECT_NE(text.find("****"), std::string::npos) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;

  // A password embedded in the URL must also stay out of both the delivery error and Describe.
  settings.server = std::string("smtp://avisos:") + kPassword + "@mail.example.com";
  SmtpTransport in_url(settings);
  const Delivery delivery = in_url.Send(SampleMail());
  EXPECT_FALSE(delivery.ok);
  EXPECT_EQ(delivery.error.find(kPassword), std::string::npos) << delivery.error;
  EXPECT_EQ(in_url.Describe().find(kPassword), std::string::npos) << in_url.Describe();
}

// The table pins down these parsing rules. Surrounding spaces are trimmed, the scheme is
// case-insensitive and a trailing slash is dropped. Defaults are 587 for smtp and 465 for smtps,
// and bracketed IPv6 addresses are accepted. A path, another scheme, port 0, 65536 or a
// non-numeric port, an inner space, a leading dash and an embedded CR LF are all refused.
TEST(SmtpTransportTest, ServerTextTable) {
  struct Case {
    const char* text;
    const char* url;  // nullptr: refused
    bool implicit_tls;
  } cases[] = {
      {"mail.example.com", "smtp://mail.example.com:587", false},
      {" mail.example.com:25 ", "smtp://mail.example.com:25", false},
      {"smtp://mail.example.com", "smtp://mail.example.com:587", false},
      {"SMTP://mail.example.com:2525/", "smtp://mail.example.com:2525", false},
      {"smtps://mail.example.com", "smtps://mail.example.com:465", true},
      {"smtps://10.0.0.5:4650", "smtps://10.0.0.5:4650", true},
      {"[::1]:25", "smtp://[::1]:25", false},
      {"", nullptr, false},
      {"http://mail.example.com", nullptr, false},
      {"smtp://mail.example.com/otro", nullptr, false},
      {"mail.example.com:0", nullptr, false},
      {"mail.example.com:65536", nullptr, false},
      {"mail.example.com:x", nullptr, false},
      {"mail example.com", nullptr, false},
      {"-mail.example.com", nullptr, false},
      {"mail.example.com\r\nQUIT", nullptr, false},
  };
  for (const Case& c : cases) {
    SmtpEndpoint endpoint;
    std::string error;
    const bool ok = ParseSmtpServer(c.text, endpoint, error);
    EXPECT_EQ(ok, c.url != nullptr) << c.text;
    if (ok && c.url != nullptr) {
      EXPECT_EQ(endpoint.url, c.url) << c.text;
      EXPECT_EQ(endpoint.implicit_tls, c.implicit_tls) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
      // Each refusal must come with a non-empty error message that fits on one line.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace mail
