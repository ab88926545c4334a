/*
 * Hands a composed message to the sendmail program named in the settings. Send checks every
 * recipient with IsAddress before anything runs. It then starts the program with its fixed flags,
 * the message as input, the home directory as working directory and the settings' time limit, and
 * any outcome but success becomes an error naming all recipients. Probe only looks the program up
 * through FindProgram and passes its error text on.
 */
#include "mail/sendmail_transport.h"

#include "config/text.h"
#include "mail/child_process.h"
#include "mail/printable.h"
#include "mail/recipients.h"

namespace mail {

std::string SendmailTransport::Describe() const {
  return "sendmail: " + settings_.sendmail.string() + " -t -oi";
}

Delivery SendmailTransport::Send(const Outgoing& mail) {
  Delivery delivery;
  const std::string whom = config::Join(mail.recipients, ", ");
  for (const std::string& address : mail.recipients) {
    if (!IsAddress(address)) {
      delivery.error = "correo no enviado: \"" + OneLine(address) + "\" no es una dirección de correo";
      return delivery;
    }
  }
  if (mail.recipients.empty()) {
    delivery.error = "correo sin destinatario";
    return delivery;
  }
  ChildRequest request;
  request.argv = {settings_.sendmail.string(), "-t", "-oi"};
  request.input = mail.mime;
  request.directory = settings_.home;
  request.time_limit = settings_.time_limit;
  const ChildResult result = RunChild(request);
  if (result.ok()) {
    delivery.ok = true;
  } else {
    delivery.error = "correo a " + whom + " no enviado: " +
                     DescribeChildResult(settings_.sendmail.string(), result);
  }
  return delivery;
}

Delivery SendmailTransport::Probe() {
  Delivery delivery;
  std::string error;
  delivery.ok = !FindProgram(settings_.sendmail.string(), error).empty();
  delivery.error = error;
  return delivery;
}

}  // namespace mail
