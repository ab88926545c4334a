// A program that mails the page file:
//   - "command": the configured `Comando correo`, split on blanks, then one
//     recipient and the page file as two more arguments;
//   - "jar": java -jar <program directory>/sendmail.jar <recipient> <page>,
//     the jar of a site that moved from Windows. Only the program
//     directory's jar is used, never one in the working directory.
// The program is run once per recipient (every such command takes "the
// recipient"), in the program directory, through RunChild: its own program
// found by absolute path or in /usr/bin:/bin, a minimal environment, no
// inherited descriptor, killed at the time limit. The time limit covers the
// whole Send. At most one mail command runs at a time in the process.
// Recipients must be addresses (recipients.h), so none reaches the program
// as an option.
#pragma once

#include <string>
#include <vector>

#include "mail/mail_settings.h"
#include "mail/transport.h"

namespace mail {

// The program part of `Comando correo` split on blanks.
std::vector<std::string> SplitCommand(const std::string& command);

class CommandTransport : public Transport {
 public:
  // `jar`: run <settings.home>/sendmail.jar with java; otherwise
  // settings.command.
  CommandTransport(MailSettings settings, bool jar);
  std::string Name() const override { return jar_ ? "jar" : "command"; }
  std::string Describe() const override;
  Delivery Send(const Outgoing& mail) override;
  // Answers ok when the program is found; it is not run.
  Delivery Probe() override;

 private:
  std::vector<std::string> Program() const;

  MailSettings settings_;
  bool jar_;
};

}  // namespace mail
