// Trying the problem mail without a run: --test-mail and the configuration
// dialog's "Probar correo" send a test message through the transport the
// configuration chooses, and wait for its outcome; --check lists which
// transport is in use (never a password), whether Destinatario is a list of
// addresses, and for SMTP whether the server accepts the connection and the
// login (Probe: EHLO, STARTTLS, AUTH, nothing sent). Windows come here, never
// to the mail folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "mail/mail_settings.h"
#include "mail/transport.h"
#include "platform/platform.h"

namespace shell {

// Makes the transport of `settings` (null when none fits); empty:
// mail::MakeTransport.
using MailTransportFactory =
    std::function<std::unique_ptr<mail::Transport>(const mail::MailSettings&)>;

struct MailTrial {
  bool ok = false;
  std::string text;  // one line for a person: where it went, or why not
};

// Sends one test message for `ini` and waits for the outcome (up to the
// transport's time limit): a Destinatario that is not a list of addresses
// and a configuration without transport are refused without sending.
MailTrial SendTestMail(const config::TInicio& ini, const MailTransportFactory& factory = {});

// One --check line about the mail: what, and why it failed (empty: passed).
struct MailCheck {
  std::string what;
  std::string problem;
};
std::vector<MailCheck> MailChecks(const config::TInicio& ini,
                                  const MailTransportFactory& factory = {});

// --test-mail: loads the configuration of `program_dir` (its messages go to
// `platform`), sends, prints the outcome on `out` (sent) or `err` (not
// sent); 0 when sent, 2 otherwise.
int RunTestMail(const std::filesystem::path& program_dir, ui::Platform& platform,
                std::ostream& out, std::ostream& err, const MailTransportFactory& factory = {});

}  // namespace shell
