// The problem mail end to end: the built service on a real SQL Server (only
// when QV_TEST_SQLSERVER is set) runs an export that meets a problem, and
// mails it through a real SMTP server (python3-aiosmtpd, STARTTLS under a
// test authority, AUTH). Python's own mail parser reads what arrived.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "sqlserver_service_fixture.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/smtp_test_server.h"

namespace {

// The test server accepts only this user and password; MailTo is given either this password or a
// wrong one, so the same server covers both an accepted and a refused login.
constexpr const char* kMailUser = "avisos";
constexpr const char* kMailPassword = "Clave-Correo-42";
// The destination refuses the articles with a message that carries accents,
// as a server's message quoting data would.
constexpr const char* kRefusal = "Artículo rechazado por el destino: código P001";

// Reads a message as a mail program would: subject, addresses, both parts.
constexpr const char* kParser = R"(import email, email.policy, json, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
plain = m.get_body(('plain',))
html = m.get_body(('html',))
print(json.dumps({
    'type': m.get_content_type(),
    'subject': str(m['subject']),
    'from': str(m['from']),
    'to': [a.addr_spec for a in m['to'].addresses],
    'bcc': str(m['bcc'] or ''),
    'plain': plain.get_content() if plain is not None else None,
    'html': html.get_content() if html is not None else None,
}))
)";

// Each test first calls MailTo, then SaveConfiguration, then Bootstrap or
// PrepareExportWithProblems, in that order. Only then does it run the built service through
// Service or ServiceSplit.
struct SqlServerMailTest : shelltest::SqlServerServiceTest {
  // The mail keys as --configure writes them; `mail_password` enciphered in
  // the file like the other secrets.
  void MailTo(const testsupport::SmtpTestServer& server, const std::string& mail_password) {
    // The server is captured by reference, so it must outlive every later use of adjust. The
    // password is copied, because callers pass temporaries such as a wrong-password literal.
    adjust = [&server, mail_password](config::TInicio& ini) {
      ini.cServidorCorreo = "127.0.0.1:" + std::to_string(server.port());
      ini.cUsuarioCorreo = kMailUser;
      ini.cClaveCorreo = mail_password;
      ini.cCACorreo = server.ca_file().string();
      ini.cRemitente = "quorix-velmora@test.example";
      ini.cDestinatario = "a@example.com; b@example.com";
    };
  }

  // Start-up's bootstrap, and the company made active.
  void Bootstrap() {
    // The first export run has to succeed before the EMPRESAS row it creates can be made active
    // with modality MOVIL.
    const testsupport::ProgramOutcome first = Service("--once export");
    ASSERT_EQ(first.status, 0) << first.out;
    Run({"UPDATE EMPRESAS SET ACTIVA=1, MODALIDAD='MOVIL' WHERE EMPRESA='01'"});
  }
  // Then a destination that refuses the articles: the next export meets one
  // problem or more.
  void PrepareExportWithProblems() {
    Bootstrap();
    // A fatal assertion inside Bootstrap returns only from Bootstrap. This check stops the trigger
    // from being created on a half-built setup.
    if (HasFatalFailure()) return;
    // The trigger fires after each insert or update of ARTICULOS in the destination. It raises
    // severity 16 with kRefusal's text, so the export meets at least one problem. The final USE
    // leaves the connection on the origin database, where it started.
    Run({"USE [" + pair.destination + "]",
         "CREATE TRIGGER dbo.ARTICULOS_RECHAZO ON dbo.ARTICULOS AFTER INSERT, UPDATE AS "
         "BEGIN RAISERROR(N'" + std::string(kRefusal) + "', 16, 1) END",
         "USE [" + pair.origin + "]"});
  }
  void AcceptArticlesAgain() {
    // Dropping the trigger lets the next export run without problems. The retry test needs that
    // clean run for its exit status of 0.
    Run({"USE [" + pair.destination + "]", "DROP TRIGGER dbo.ARTICULOS_RECHAZO",
         "USE [" + pair.origin + "]"});
  }

  // The service with its standard error apart from its output.
  struct Split {
    int status;
    std::string out, err;
  };
  // The binary runs in a subshell with standard error redirected to a file under home. As a
  // result, out holds only standard output, and err is read back from the file after the run.
  Split ServiceSplit(const std::string& arguments) {
    const std::filesystem::path err_file = home / "stderr.txt";
    const testsupport::ProgramOutcome run = testsupport::RunCommand(
        "( " + std::string(QV_BINARY) + " --headless --home " +
        testsupport::ShellQuoted(home.string()) + " " + arguments + " 2>" +
        testsupport::ShellQuoted(err_file.string()) + " )");
    return {run.status, run.out, testsupport::ReadFile(err_file)};
  }

  // The parser script is rewritten under home on each call. Parsing with exceptions off returns a
  // discarded value on bad output, and callers detect that with is_object.
  nlohmann::json Parse(const std::filesystem::path& message) {
    const std::filesystem::path script = home / "parse_mail.py";
    testsupport::WriteFile(script, kParser);
    const testsupport::ProgramOutcome parsed = testsupport::RunCommand(
        "/usr/bin/python3 " + testsupport::ShellQuoted(script.string()) + " " +
        testsupport::ShellQuoted(message.string()));
    EXPECT_EQ(parsed.status, 0) << parsed.out;
    return nlohmann::json::parse(parsed.out, nullptr, false);
  }

  // Only .json files in correo_pendiente count as kept messages. A missing directory sets ec and
  // gives an empty list instead of throwing.
  std::vector<std::filesystem::path> Outbox() {
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home / "correo_pendiente", ec)) {
      if (entry.path().extension() == ".json") kept.push_back(entry.path());
    }
    return kept;
  }

  // Gives null json when status.json is missing, cannot be parsed, or has no last_mail, so the
  // callers' is_object assertions report it.
  nlohmann::json LastMail() {
    const nlohmann::json status =
        nlohmann::json::parse(testsupport::ReadFile(home / "status.json"), nullptr, false);
    return status.is_object() && status.contains("last_mail") ? status["last_mail"]
                                                              : nlohmann::json();
  }
};

// Every line of `text` that states a problem, as the run printed it.
std::vector<std::string> ProblemLines(const std::string& text) {
  // Collects the text after each "; first: " up to the end of its line. For example, "export: 2
  // problem(s); first: X\n" gives {"X"}. With no newline after it, the substring runs to the end
  // of the text.
  std::vector<std::string> lines;
  const std::string first = "; first: ";
  size_t at = 0;
  while ((at = text.find(first, at)) != std::string::npos) {
    at += first.size();
    lines.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return lines;
}

// One export run that meets problems must deliver exactly one message, with STARTTLS and AUTH, and
// show it as sent in status.json.
TEST_F(SqlServerMailTest, RunWithProblemsDeliversOneReadableMail) {
  testsupport::SmtpTestServer server({kMailUser, kMailPassword, true});
  QV_START_SMTP_SERVER(server);
  MailTo(server, kMailPassword);
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  PrepareExportWithProblems();
  if (HasFatalFailure()) return;

  const testsupport::ProgramOutcome run = Service("--once export");
  // Exit status 3 is what a run with problems returns here. The regex captures the problem count,
  // which the subject must repeat as "- N problema".
  EXPECT_EQ(run.status, 3) << run.out;
  const std::vector<std::string> printed = ProblemLines(run.out);
  ASSERT_FALSE(printed.empty()) << run.out;
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(run.out, summary, std::regex("export: ([0-9]+) problem\\(s\\)")))
      << run.out;
  const std::string count = summary[1];

  const std::vector<std::filesystem::path> messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u) << run.out << server.WireLog();
  // An empty outbox shows the delivered message was not also kept for a retry.
  EXPECT_TRUE(Outbox().empty());
  const nlohmann::json mail = Parse(messages[0]);
  ASSERT_TRUE(mail.is_object());
  EXPECT_EQ(mail["type"], "multipart/alternative");
  const std::string subject = mail["subject"];
  EXPECT_EQ(subject.rfind("Problemas de Traspaso", 0), 0u) << subject;
  EXPECT_NE(subject.find("01"), std::string::npos) << subject;
  EXPECT_NE(subject.find("export"), std::string::npos) << subject;
  EXPECT_NE(subject.find("- " + count + " problema"), std::string::npos) << subject;
  EXPECT_EQ(mail["from"], "quorix-velmora@test.example");
  EXPECT_EQ(mail["to"], (nlohmann::json{"a@example.com", "b@example.com"}));
  EXPECT_EQ(mail["bcc"], "");

  ASSERT_TRUE(mail["plain"].is_string());
  ASSERT_TRUE(mail["html"].is_string());
  const std::string plain = mail["plain"];
  const std::string html = mail["html"];
  // Every first-problem line the run printed must appear word for word in the plain part.
  for (const std::string& line : printed) {
    EXPECT_NE(plain.find(line), std::string::npos) << line << "\n--- plain part:\n" << plain;
  }
  // The destination's own words, accents and all, in both parts.
  EXPECT_NE(plain.find("Artículo rechazado"), std::string::npos) << plain;
  EXPECT_NE(html.find("Artículo rechazado"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>Problemas de Traspaso</h1>"), std::string::npos) << html;

  // Both recipients in the envelope, from the sender given.
  const std::string envelope = server.Envelopes();
  EXPECT_NE(envelope.find("a@example.com"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("b@example.com"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("quorix-velmora@test.example"), std::string::npos) << envelope;

  const nlohmann::json last = LastMail();
  ASSERT_TRUE(last.is_object()) << testsupport::ReadFile(home / "status.json");
  EXPECT_EQ(last["ok"], true) << last.dump();
  EXPECT_EQ(last["transport"], "smtp") << last.dump();
}

// A wrong password makes the server refuse the login. The message is reported, kept, and then
// delivered by a later clean run once the password is right.
TEST_F(SqlServerMailTest, RefusedMailIsSaidKeptAndDeliveredOnceThePasswordIsRight) {
  testsupport::SmtpTestServer server({kMailUser, kMailPassword, true});
  QV_START_SMTP_SERVER(server);
  MailTo(server, "Clave-Equivocada");
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  PrepareExportWithProblems();
  if (HasFatalFailure()) return;

  const Split refused = ServiceSplit("--once export");
  EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
  EXPECT_TRUE(server.Messages().empty());
  // Said on standard error: to whom, and the server's reason.
  EXPECT_NE(refused.err.find("problem mail to a@example.com, b@example.com not sent (smtp)"),
            std::string::npos)
      << refused.err;
  // The SMTP reply code 535 must reach standard error, but the configured password must not appear
  // there or in status.json.
  EXPECT_NE(refused.err.find("535"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Clave-Equivocada"), std::string::npos) << refused.err;
  const nlohmann::json last = LastMail();
  ASSERT_TRUE(last.is_object()) << testsupport::ReadFile(home / "status.json");
  EXPECT_EQ(last["ok"], false) << last.dump();
  EXPECT_NE(last["error"].get<std::string>().find("535"), std::string::npos) << last.dump();
  EXPECT_EQ(last["recipients"], (nlohmann::json{"a@example.com", "b@example.com"}));
  EXPECT_EQ(testsupport::ReadFile(home / "status.json").find("Clave-Equivocada"),
            std::string::npos);
  const std::vector<std::filesystem::path> kept = Outbox();
  ASSERT_EQ(kept.size(), 1u) << refused.err;
  // Only the permission bits are compared: the kept message must be readable and writable by its
  // owner alone.
  EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The password put right, and the retry's pause taken as passed (the kept
  // message says when it is next due): the next run, clean, delivers it.
  MailTo(server, kMailPassword);
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  // The kept message records when it is next due. Setting next_attempt to 0 makes the retry due at
  // once instead of after the pause.
  nlohmann::json pending = nlohmann::json::parse(testsupport::ReadFile(kept[0]), nullptr, false);
  ASSERT_TRUE(pending.is_object() && pending.contains("next_attempt"));
  pending["next_attempt"] = 0;
  testsupport::WriteFile(kept[0], pending.dump());
  AcceptArticlesAgain();

  const Split clean = ServiceSplit("--once export");
  // With the trigger gone the run has no problems and exits 0. The one delivered message is
  // therefore the kept problem mail, not a new one.
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  const std::vector<std::filesystem::path> messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u) << clean.err;
  // The outbox must be empty after delivery, so the message is not sent again on the next run.
  EXPECT_TRUE(Outbox().empty()) << clean.err;
  const nlohmann::json mail = Parse(messages[0]);
  ASSERT_TRUE(mail.is_object());
  EXPECT_EQ(mail["subject"].get<std::string>().rfind("Problemas de Traspaso", 0), 0u);
  EXPECT_NE(mail["plain"].get<std::string>().find("Artículo rechazado"), std::string::npos);
  EXPECT_EQ(LastMail()["ok"], true) << LastMail().dump();
}

// --check names the transport with the password masked and logs in without
// sending; --test-mail sends, and says so by its exit status.
TEST_F(SqlServerMailTest, CheckAndTestMailThroughTheServer) {
  testsupport::SmtpTestServer server({kMailUser, kMailPassword, true});
  QV_START_SMTP_SERVER(server);
  MailTo(server, kMailPassword);
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  Bootstrap();
  if (HasFatalFailure()) return;

  // --check reports the SMTP transport with STARTTLS required, the user, and the password masked
  // as ****. It logs in without sending anything.
  const testsupport::ProgramOutcome checked = Service("--check");
  EXPECT_NE(checked.out.find("ok   mail transport SMTP smtp://127.0.0.1:" +
                             std::to_string(server.port()) +
                             " con STARTTLS obligatorio, usuario avisos, clave ****"),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.out.find(kMailPassword), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("ok   mail server accepts the connection and the login"),
            std::string::npos)
      << checked.out;
  EXPECT_TRUE(server.Messages().empty()) << "--check sent a message";

  // --test-mail exits 0 when the server accepts the message, and exactly one message arrives.
  const testsupport::ProgramOutcome sent = Service("--test-mail");
  EXPECT_EQ(sent.status, 0) << sent.out;
  EXPECT_EQ(server.Messages().size(), 1u) << sent.out;

  MailTo(server, "Clave-Equivocada");
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  const testsupport::ProgramOutcome refused = Service("--test-mail");
  // With the wrong password, --test-mail exits 2 and shows the 535 reply. The message count stays
  // at one, and --check then fails as well.
  EXPECT_EQ(refused.status, 2) << refused.out;
  EXPECT_NE(refused.out.find("535"), std::string::npos) << refused.out;
  EXPECT_EQ(server.Messages().size(), 1u) << refused.out;
  const testsupport::ProgramOutcome check_refused = Service("--check");
  EXPECT_NE(check_refused.status, 0) << check_refused.out;
}

}  // namespace
