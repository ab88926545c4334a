// SMTP through libcurl: smtp://host[:port] (587 by default) with STARTTLS, or
// smtps://host[:port] (465 by default) with TLS from the first byte.
//   - Certificates are always verified (peer and host name), against the
//     system's authorities or the file `CA correo` names; nothing turns
//     this off.
//   - With a user, STARTTLS is required: a server that does not offer it
//     gets no AUTH and no message. Without a user, STARTTLS is used when
//     the server offers it (a relay inside the network that takes mail
//     without a login often has none).
//   - MAIL FROM is `Remitente` or DefaultSender(); one RCPT TO per address.
//   - The whole exchange is bounded by the settings' time limit.
// The password never appears in Describe() nor in an error.
#pragma once

#include <string>

#include "mail/mail_settings.h"
#include "mail/transport.h"

namespace mail {

struct SmtpEndpoint {
  std::string url;       // "smtp://host:587" or "smtps://host:465"
  bool implicit_tls = false;
};

// `Servidor correo` as an endpoint: "host", "host:port", "[v6]:port",
// "smtp://host[:port]" or "smtps://host[:port]". False with `error` for
// anything else (another scheme, a path, a user in the text, a bad port).
bool ParseSmtpServer(const std::string& text, SmtpEndpoint& endpoint, std::string& error);

class SmtpTransport : public Transport {
 public:
  explicit SmtpTransport(MailSettings settings);
  std::string Name() const override { return "smtp"; }
  std::string Describe() const override;
  Delivery Send(const Outgoing& mail) override;
  Delivery Probe() override;

 private:
  Delivery Run(const Outgoing* mail);

  MailSettings settings_;
  SmtpEndpoint endpoint_;
  std::string endpoint_error_;
};

}  // namespace mail
