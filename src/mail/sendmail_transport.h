// The system's sendmail (postfix, exim, msmtp-mta, nullmailer all provide
// /usr/sbin/sendmail): "<sendmail> -t -oi" with the composed message on its
// standard input. -t takes the recipients from the message's To header
// (no address reaches the argument vector), -oi keeps a line holding one dot
// from ending the message. The result is its exit status, with the first
// lines of its standard error.
#pragma once

#include "mail/mail_settings.h"
#include "mail/transport.h"

namespace mail {

class SendmailTransport : public Transport {
 public:
  explicit SendmailTransport(MailSettings settings) : settings_(std::move(settings)) {}
  std::string Name() const override { return "sendmail"; }
  std::string Describe() const override;
  Delivery Send(const Outgoing& mail) override;
  // Answers ok when the program exists; it is not run.
  Delivery Probe() override;

 private:
  MailSettings settings_;
};

}  // namespace mail
