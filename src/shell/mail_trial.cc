/*
 * Sends a test problem mail and inspects the mail configuration without a run. SendTestMail checks
 * recipients, transport choice and sender in that order and returns a one-line text at the first
 * refusal. Otherwise it composes the message, writes a page when the transport runs a program, and
 * sends synchronously. RunTestMail loads the configuration and prints that text. MailChecks walks
 * the same first steps but records each as passed or failed, probing an SMTP server without
 * sending.
 */
#include "shell/mail_trial.h"

#include <unistd.h>

#include <ctime>

#include "mail/message.h"
#include "mail/recipients.h"
#include "shell/mail_outcome.h"
#include "shell/problem_mail.h"

namespace shell {
namespace {

std::unique_ptr<mail::Transport> Make(const MailTransportFactory& factory,
                                      const mail::MailSettings& settings) {
  // An empty factory falls back to mail::MakeTransport.
  return factory ? factory(settings) : mail::MakeTransport(settings);
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back from gethostname so the name stays terminated even if truncated; a
  // failure or an empty name gives "localhost".
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace

MailTrial SendTestMail(const config::TInicio& ini, const MailTransportFactory& factory) {
  MailTrial trial;
  const mail::MailSettings settings = MailSettingsOf(ini);
  std::vector<std::string> recipients;
  std::string error;
  if (!mail::ParseRecipients(settings.recipients, recipients, error)) {
    trial.text = "Correo de prueba no enviado: Destinatario: " + error;
    return trial;
  }
  const mail::TransportChoice choice = mail::ChooseTransport(settings);
  std::unique_ptr<mail::Transport> transport =
      choice.kind == mail::TransportKind::kNone ? nullptr : Make(factory, settings);
  if (!transport) {
    trial.text = "Correo de prueba no enviado a " + JoinRecipients(recipients) +
                 ": no mail transport: " +
                 (choice.why_none.empty() ? std::string("none could be made") : choice.why_none);
    return trial;
  }

  // An empty Remitente falls back to mail::DefaultSender, which must still pass IsAddress.
  const std::string from = settings.from.empty() ? mail::DefaultSender() : settings.from;
  if (!mail::IsAddress(from)) {
    trial.text = "Correo de prueba no enviado: Remitente: \"" + from + "\" is not a mail address";
    return trial;
  }
  const std::string host = HostName();
  const std::time_t now = std::time(nullptr);
  const std::string line = "Mensaje de prueba de quorix-velmora desde " + host;
  const MailRows rows = {{line}};
  const std::string html = ARMAHTMLREQUERIDO(rows, {"Prueba"});
  mail::Message message;
  message.from = from;
  message.to = recipients;
  message.subject = mail::ProblemSubject(ini.cEmpresa, host, "prueba", 0);
  message.lines = {line};
  message.html = html;
  message.date = now;
  message.host = host;

  mail::Outgoing outgoing;
  outgoing.recipients = recipients;
  // The id part is "<time>.<pid>.test": time 100 and pid 42 give "100.42.test".
  outgoing.mime = mail::Compose(message, std::to_string(now) + "." +
                                             std::to_string(static_cast<long>(::getpid())) +
                                             ".test");
  // A command is given a page, as after a run.
  ProblemMail pages;
  const std::string name = transport->Name();
  // Only the program-running transports get a page file, and a page that cannot be written refuses
  // the send rather than running the program without it.
  if (name == "command" || name == "jar") {
    outgoing.page_file = pages.WritePage(settings.home, "test", html, error);
    if (outgoing.page_file.empty()) {
      trial.text = "Correo de prueba no enviado (" + name +
                   "): the page file could not be written: " + error;
      return trial;
    }
  }
  // This call blocks until the transport answers or reaches its own time limit, unlike the
  // worker's queued path.
  const mail::Delivery delivery = transport->Send(outgoing);
  trial.ok = delivery.ok;
  trial.text = delivery.ok ? "Correo de prueba enviado a " + JoinRecipients(recipients) + " (" +
                                 transport->Describe() + ")"
                           : "Correo de prueba no enviado a " + JoinRecipients(recipients) +
                                 " (" + name + "): " + delivery.error;
  return trial;
}

std::vector<MailCheck> MailChecks(const config::TInicio& ini, const MailTransportFactory& factory) {
  std::vector<MailCheck> checks;
  const mail::MailSettings settings = MailSettingsOf(ini);
  std::vector<std::string> recipients;
  std::string error;
  const bool parsed = mail::ParseRecipients(settings.recipients, recipients, error);
  // The recipient check always comes first: it names the parsed list on success and carries the
  // Destinatario error otherwise, and the checks continue either way.
  checks.push_back({"mail recipients" + (parsed ? " " + JoinRecipients(recipients) : ""),
                    parsed ? "" : "Destinatario: " + error});
  const mail::TransportChoice choice = mail::ChooseTransport(settings);
  if (choice.kind == mail::TransportKind::kNone) {
    // Without a transport nothing further can be checked.
    checks.push_back({"mail transport: none", "no problem mail can leave: " + choice.why_none});
    return checks;
  }
  std::unique_ptr<mail::Transport> transport = Make(factory, settings);
  if (!transport) {
    checks.push_back({"mail transport", "the chosen transport could not be made"});
    return checks;
  }
  checks.push_back({"mail transport " + transport->Describe(), ""});
  // Only SMTP has a server to probe; other transports stop at their description.
  if (choice.kind == mail::TransportKind::kSmtp) {
    const mail::Delivery probe = transport->Probe();
    checks.push_back({"mail server accepts the connection and the login",
                      probe.ok ? "" : probe.error});
  }
  return checks;
}

int RunTestMail(const std::filesystem::path& program_dir, ui::Platform& platform,
                std::ostream& out, std::ostream& err, const MailTransportFactory& factory) {
  bool complete = false;
  const config::TInicio ini = config::TInicio::New(program_dir, platform, complete);
  if (!complete) {
    err << "quorix-velmora: the configuration in " << ini.IniPath().string()
        << " is incomplete; run quorix-velmora --configure" << std::endl;
    return ui::kExitRefused;
  }
  const MailTrial trial = SendTestMail(ini, factory);
  (trial.ok ? out : err) << trial.text << std::endl;
  return trial.ok ? ui::kExitOk : ui::kExitRefused;
}

}  // namespace shell
