// What the problem mail hands over and what it tells: a message ready for a
// transport (MailJob), and the outcome of one delivery attempt (MailOutcome),
// which the service says on standard error, counts in its metrics and shows in
// status.json.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mail/mail_settings.h"
#include "mail/message.h"
#include "mail/transport.h"

namespace shell {

// One message for the mail worker: the settings its transport is made from,
// what the transport sends, and the page in UTF-8 (kept with the message when
// it waits in the outbox, so that a command can be given a page again).
struct MailJob {
  mail::MailSettings settings;
  mail::Message message;    // what `outgoing.mime` was composed from
  mail::Outgoing outgoing;
  std::string html;
  std::string cycle;  // "orders", "export", "mail" or "test"
};

struct MailOutcome {
  std::time_t at = 0;
  std::string transport;  // the transport's Name(), or "none"
  std::vector<std::string> recipients;
  bool ok = false;
  std::string error;  // why not, for a person; empty when sent
};

// Where the problem mail and its worker report. Both are called from the
// cycles' threads or the worker's; the receiver serialises them.
struct MailReports {
  std::function<void(const MailOutcome&)> outcome;
  // A line for the journal (standard error): kept, dropped, unreadable.
  std::function<void(const std::string&)> note;
};

// "a@b.c, d@e.f"
std::string JoinRecipients(const std::vector<std::string>& recipients);

// The journal line of a failed delivery: "quorix-velmora: problem mail to
// <recipients> not sent (<transport>): <error>".
std::string MailFailureLine(const MailOutcome& outcome);

}  // namespace shell
