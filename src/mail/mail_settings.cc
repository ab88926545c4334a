/*
 * Picks one mail transport by fixed precedence: a configured command, then an SMTP server, then
 * sendmail.jar in the program directory, then an executable sendmail program, and otherwise none
 * with a reason meant for a person. MakeTransport calls ChooseTransport again, so the two always
 * agree on the kind, and it returns null for none. DefaultSender builds the fallback sender
 * address from the host name.
 */
#include "mail/mail_settings.h"

#include <unistd.h>

#include <climits>
#include <system_error>

#include "config/text.h"
#include "mail/command_transport.h"
#include "mail/sendmail_transport.h"
#include "mail/smtp_transport.h"

namespace mail {

namespace {

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing, so any failure just
  // reads as "not a regular file".
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool IsExecutable(const std::filesystem::path& path) {
  // access would accept a searchable directory for X_OK, so the regular-file test comes first.
  return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

TransportChoice ChooseTransport(const MailSettings& settings) {
  TransportChoice choice;
  if (!config::IsBlank(settings.command)) {
    choice.kind = TransportKind::kCommand;
  } else if (!config::IsBlank(settings.server)) {
    choice.kind = TransportKind::kSmtp;
  } else if (!settings.home.empty() && IsRegularFile(settings.home / "sendmail.jar")) {
    choice.kind = TransportKind::kJar;
  } else if (IsExecutable(settings.sendmail)) {
    choice.kind = TransportKind::kSendmail;
  } else {
    choice.kind = TransportKind::kNone;
    choice.why_none = "sin transporte de correo: defina Servidor correo o Comando correo en "
                      "[OTROS], o instale un programa que dé " + settings.sendmail.string() +
                      " (postfix, exim, msmtp-mta o nullmailer)";
  }
  return choice;
}

std::unique_ptr<Transport> MakeTransport(const MailSettings& settings) {
  switch (ChooseTransport(settings).kind) {
    case TransportKind::kCommand:
      return std::make_unique<CommandTransport>(settings, false);
    case TransportKind::kSmtp:
      return std::make_unique<SmtpTransport>(settings);
    case TransportKind::kJar:
      return std::make_unique<CommandTransport>(settings, true);
    case TransportKind::kSendmail:
      return std::make_unique<SendmailTransport>(settings);
    case TransportKind::kNone:
      break;
  }
  return nullptr;
}

std::string DefaultSender() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even if it is cut; a failure or an empty name falls back to localhost.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "quorix-velmora@localhost";
  }
  return std::string("quorix-velmora@") + name;
}

}  // namespace mail
