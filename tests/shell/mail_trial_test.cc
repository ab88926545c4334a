/*
 * Tests SendTestMail, MailChecks and RunTestMail against a fake transport that records what it is
 * given and can be told to fail. MailIni builds settings with two recipients, an SMTPS server and
 * a mail password that the tests check never appears in any output text. Lines renders MailChecks
 * results in the same ok/FAIL layout the expected strings use. Each fixture gets a fresh home
 * directory named after the running test, so an ini file written by one test cannot reach another.
 */
#include "shell/mail_trial.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/cipher.h"
#include "support/fake_transport.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using testsupport::FakeMail;

config::TInicio MailIni(const std::filesystem::path& home) {
  config::TInicio ini;
  ini.cRuta = home.string() + "/";
  ini.cEmpresa = "01";
  ini.cDestinatario = "jefe@example.com, ops@example.com";
  ini.cServidorCorreo = "smtps://mail.example.com:465";
  ini.cUsuarioCorreo = "avisos";
  ini.cClaveCorreo = "secreto-de-correo";
  return ini;
}

// Each check becomes one line: "ok   " and its what when problem is empty, otherwise "FAIL ", its
// what, a colon and the problem.
std::string Lines(const std::vector<MailCheck>& checks) {
  std::string text;
  for (const MailCheck& check : checks) {
    text += (check.problem.empty() ? "ok   " + check.what : "FAIL " + check.what + ": " + check.problem) + "\n";
  }
  return text;
}

struct MailTrialTest : ::testing::Test {
  // Naming the directory after the current test keeps every TEST_F in its own folder even when
  // they run in one process.
  std::filesystem::path home = testsupport::FreshDir(
      std::string("mailtrial-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<FakeMail> fake = std::make_shared<FakeMail>();
};

TEST_F(MailTrialTest, ATestMessageGoesThroughTheTransportAndTellsTheOutcome) {
  const config::TInicio ini = MailIni(home);
  MailTrial trial = SendTestMail(ini, testsupport::FakeTransportFactory(fake));
  EXPECT_TRUE(trial.ok) << trial.text;
  // On success the text names the recipients as written and the transport's Describe text in
  // parentheses; on failure it names only the transport's Name and appends the reason.
  EXPECT_EQ(trial.text, "Correo de prueba enviado a jefe@example.com, ops@example.com (smtp (fake))");
  ASSERT_EQ(fake->Sent().size(), 1u);
  EXPECT_EQ(fake->Sent()[0].recipients,
            (std::vector<std::string>{"jefe@example.com", "ops@example.com"}));
  EXPECT_FALSE(fake->Sent()[0].mime.empty());

  // FailWith makes the following sends fail with that reason; an empty reason lets them succeed
  // again, as the retry and command cases rely on.
  fake->FailWith("connection refused");
  trial = SendTestMail(ini, testsupport::FakeTransportFactory(fake));
  EXPECT_FALSE(trial.ok);
  EXPECT_EQ(trial.text, "Correo de prueba no enviado a jefe@example.com, ops@example.com (smtp): "
                        "connection refused");
  // The password must not leak into the message even when delivery fails.
  EXPECT_EQ(trial.text.find("secreto-de-correo"), std::string::npos);
}

TEST_F(MailTrialTest, ABadRecipientOrNoTransportSendsNothing) {
  config::TInicio ini = MailIni(home);
  // A list with a semicolon and an option-like entry is refused before any transport is used, and
  // the text starts with the Destinatario label.
  ini.cDestinatario = "jefe@example.com; -oX";
  MailTrial trial = SendTestMail(ini, testsupport::FakeTransportFactory(fake));
  EXPECT_FALSE(trial.ok);
  EXPECT_EQ(trial.text.rfind("Correo de prueba no enviado: Destinatario: ", 0), 0u) << trial.text;

  ini = MailIni(home);
  ini.cServidorCorreo.clear();
  // A factory that returns nullptr leaves SendTestMail with no transport; it must fail with a no
  // mail transport message.
  auto none = [](const mail::MailSettings&) -> std::unique_ptr<mail::Transport> { return nullptr; };
  trial = SendTestMail(ini, none);
  EXPECT_FALSE(trial.ok);
  EXPECT_NE(trial.text.find("no mail transport"), std::string::npos) << trial.text;
  // The same fake was given to the bad recipient case above, so this also proves that case sent
  // nothing.
  EXPECT_TRUE(fake->Sent().empty());
}

// --check's mail lines: the transport as it describes itself, the SMTP login
// tried without sending, and failures for a bad Destinatario and for a
// server that refuses; never the password.
TEST_F(MailTrialTest, CheckLinesNameTheTransportAndProbeSmtp) {
  config::TInicio ini = MailIni(home);
  std::string text = Lines(MailChecks(ini, testsupport::FakeTransportFactory(fake)));
  EXPECT_EQ(text,
            "ok   mail recipients jefe@example.com, ops@example.com\n"
            "ok   mail transport smtp (fake)\n"
            "ok   mail server accepts the connection and the login\n");
  // MailChecks probed the SMTP login once and sent no message.
  EXPECT_EQ(fake->probes, 1);
  EXPECT_TRUE(fake->Sent().empty());

  fake->FailWith("535 5.7.8 Authentication failed");
  // A bare name without a domain is refused as a recipient; with the probe failing at the same
  // time, both FAIL lines show up in one run.
  ini.cDestinatario = "jefe";
  text = Lines(MailChecks(ini, testsupport::FakeTransportFactory(fake)));
  EXPECT_NE(text.find("FAIL mail recipients: Destinatario: "), std::string::npos) << text;
  EXPECT_NE(text.find("FAIL mail server accepts the connection and the login: 535 5.7.8 "
                      "Authentication failed\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("secreto-de-correo"), std::string::npos) << text;

  // A command: named, not run.
  ini = MailIni(home);
  ini.cComandoCorreo = "qv-mail";
  fake->name = "command";
  fake->FailWith("");
  text = Lines(MailChecks(ini, testsupport::FakeTransportFactory(fake)));
  EXPECT_NE(text.find("ok   mail transport command (fake)\n"), std::string::npos) << text;
  // probes was 2 after the failing SMTP run and stays 2, so the command transport was described
  // but never probed or run.
  EXPECT_EQ(fake->probes, 2) << "only SMTP is probed";
}

// --test-mail: 0 when the message was sent, 2 when it was not, with the
// outcome printed either way.
TEST_F(MailTrialTest, TestMailExitCodes) {
  auto enc = [](const std::string& v) { return config::Encriptar(v, 1); };
  // The ini holds both ODBC sections with encoded values and an OTROS section with Destinatario
  // and Servidor correo in plain text.
  testsupport::WriteFile(
      home / "Norvo2015.ini",
      "[ODBC_ORIGEN]\r\nDSN=" + enc("QUORIX") + "\r\nUSR=" + enc("sa") + "\r\nPSW=" + enc("pw") +
          "\r\n[ODBC_DESTINO]\r\nDSN=" + enc("VELMORA") + "\r\nUSR=" + enc("sa") + "\r\nPSW=" +
          enc("pw") + "\r\nDB=" + enc("VELMORA") + "\r\nCOLL=" + enc("Modern_Spanish_CI_AS") +
          "\r\n[OTROS]\r\nDestinatario=jefe@example.com\r\n"
          "Servidor correo=smtp://mail.example.com:587\r\n");
  ui::RecordingPlatform platform;
  std::ostringstream out, err;
  // Success prints the outcome to out and returns 0; failure prints it to err and returns 2, and
  // out stays empty after being cleared.
  EXPECT_EQ(RunTestMail(home, platform, out, err, testsupport::FakeTransportFactory(fake)), 0);
  EXPECT_EQ(out.str(), "Correo de prueba enviado a jefe@example.com (smtp (fake))\n");
  fake->FailWith("timed out");
  out.str("");
  EXPECT_EQ(RunTestMail(home, platform, out, err, testsupport::FakeTransportFactory(fake)), 2);
  EXPECT_EQ(err.str(), "Correo de prueba no enviado a jefe@example.com (smtp): timed out\n");
  EXPECT_TRUE(out.str().empty());

  const auto empty = testsupport::FreshDir("mailtrial-empty");
  err.str("");
  // A directory with no ini gives exit 2 and an err message containing incomplete.
  EXPECT_EQ(RunTestMail(empty, platform, out, err, testsupport::FakeTransportFactory(fake)), 2);
  EXPECT_NE(err.str().find("incomplete"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace shell
