// Temporary stand-ins so that the shell links before the mail folder's own
// implementation is in: replaced by the real implementation (delete this file
// then). Each does the least that keeps the service's behaviour sound.
#include <unistd.h>

#include <map>

#include "mail/flood_rule.h"
#include "mail/mail_settings.h"
#include "mail/message.h"
#include "mail/outbox.h"

namespace mail {

// Joins the parts with " - " and ends with, for example, "2 problema(s)". Any CR or LF becomes a
// space, so the subject stays one header line.
std::string ProblemSubject(const std::string& company, const std::string& host,
                           const std::string& cycle, size_t problems) {
  std::string subject = std::string(kSubjectTitle) + " - " + company + " - " + host + " - " +
                        cycle + " - " + std::to_string(problems) + " problema(s)";
  for (char& c : subject) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return subject;
}

// Writes only a Subject header, a blank line and each line ended by CRLF; the second argument is
// ignored.
std::string Compose(const Message& message, const std::string&) {
  std::string text = "Subject: " + message.subject + "\r\n\r\n";
  for (const std::string& line : message.lines) text += line + "\r\n";
  return text;
}

// The count is stored as given.
FloodRule::FloodRule(int repeat_minutes) : repeat_minutes_(repeat_minutes) {}
void FloodRule::SetRepeatMinutes(int minutes) {
  std::lock_guard<std::mutex> hold(mutex_);
  repeat_minutes_ = minutes;
}
FloodDecision FloodRule::OnRun(const std::string& cycle, const std::vector<std::string>& problems,
                               std::time_t now) {
  std::lock_guard<std::mutex> hold(mutex_);
  CycleState& state = cycles_[cycle];
  FloodDecision decision;
  if (problems.empty()) {
    if (!state.last_mailed.empty()) decision.kind = FloodDecision::Kind::kRecovered;
    state = {};
    return decision;
  }
  // Same lines within repeat_minutes × 60 seconds of the last mail: the run is counted and nothing
  // is mailed. The first such run sets repeated_since.
  if (problems == state.last_mailed && now - state.last_mail < repeat_minutes_ * 60) {
    if (state.repeated_runs++ == 0) state.repeated_since = now;
    return decision;
  }
  decision.kind = FloodDecision::Kind::kProblems;
  // The repeat counts are reported only when the lines match the ones last mailed.
  if (problems == state.last_mailed) {
    decision.repeated_runs = state.repeated_runs;
    decision.repeated_since = state.repeated_since;
  }
  state.last_mailed = problems;
  state.last_mail = now;
  state.repeated_runs = 0;
  return decision;
}

// Doubles from 1 per attempt, up to 60: attempts 1, 2 and 3 give 1, 2 and 4 minutes. Attempt 7
// reaches 64 and returns 60, and 1 or fewer gives 1.
int RetryPauseMinutes(int attempts) {
  int pause = 1;
  for (int i = 1; i < attempts && pause < 60; ++i) pause *= 2;
  return pause < 60 ? pause : 60;
}

// In memory, per folder: enough for the shell to hand messages over.
namespace {
// One lock guards the boxes of every folder.
std::mutex outbox_lock;
std::map<std::string, std::vector<PendingMail>>& Boxes() {
  static std::map<std::string, std::vector<PendingMail>> boxes;
  return boxes;
}
}  // namespace
Outbox::Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {}
// Gives an empty id the next counter value, counts the attempt and schedules the next one; the
// first Put waits 60 s. A held mail with the same id is replaced; otherwise the mail is appended.
bool Outbox::Put(PendingMail mail, std::time_t now, std::string&) {
  std::lock_guard<std::mutex> hold(outbox_lock);
  auto& box = Boxes()[folder_.string()];
  static int next = 0;
  if (mail.id.empty()) mail.id = std::to_string(++next);
  ++mail.attempts;
  mail.next_attempt = now + 60 * RetryPauseMinutes(mail.attempts);
  for (PendingMail& held : box) {
    if (held.id == mail.id) {
      held = mail;
      return true;
    }
  }
  box.push_back(mail);
  return true;
}
// Returns copies. The [] lookup creates an empty box for a folder not seen before.
std::vector<PendingMail> Outbox::Due(std::time_t now, std::vector<std::string>&) const {
  std::lock_guard<std::mutex> hold(outbox_lock);
  std::vector<PendingMail> due;
  for (const PendingMail& held : Boxes()[folder_.string()]) {
    if (held.next_attempt <= now) due.push_back(held);
  }
  return due;
}
// Returns true whether or not the id was found.
bool Outbox::Remove(const std::string& id, std::string&) {
  std::lock_guard<std::mutex> hold(outbox_lock);
  auto& box = Boxes()[folder_.string()];
  for (auto it = box.begin(); it != box.end(); ++it) {
    if (it->id == id) {
      box.erase(it);
      return true;
    }
  }
  return true;
}
void Outbox::Prune(std::time_t, std::vector<std::string>&) {}
size_t Outbox::Count() const {
  std::lock_guard<std::mutex> hold(outbox_lock);
  return Boxes()[folder_.string()].size();
}

// A command takes precedence when both a command and a server are set.
TransportChoice ChooseTransport(const MailSettings& settings) {
  TransportChoice choice;
  if (!settings.command.empty()) choice.kind = TransportKind::kCommand;
  else if (!settings.server.empty()) choice.kind = TransportKind::kSmtp;
  else choice.why_none = "no Comando correo nor Servidor correo is set";
  return choice;
}

namespace {
class InterimTransport final : public Transport {
 public:
  explicit InterimTransport(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  std::string Describe() const override { return name_; }
  Delivery Send(const Outgoing&) override { return {false, "no transport implementation yet"}; }
  // Probe answers ok for any name except "smtp", while Send always fails with the same text.
  Delivery Probe() override { return {name_ != "smtp", "no transport implementation yet"}; }

 private:
  std::string name_;
};
}  // namespace

// nullptr when neither a command nor a server is set.
std::unique_ptr<Transport> MakeTransport(const MailSettings& settings) {
  switch (ChooseTransport(settings).kind) {
    case TransportKind::kCommand: return std::make_unique<InterimTransport>("command");
    case TransportKind::kSmtp: return std::make_unique<InterimTransport>("smtp");
    default: return nullptr;
  }
}

std::string DefaultSender() {
  // Reading at most 255 bytes into a zeroed buffer keeps a terminating NUL even if gethostname
  // truncates the name.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return std::string("quorix-velmora@") + name;
}

// Does nothing.
void StopRunningPrograms() {}

}  // namespace mail
