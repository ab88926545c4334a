/*
 * Delivers problem mail on one background thread and keeps failed messages in an outbox, with
 * helpers that word recipients and failures for the journal. Enqueue and RetryOutbox add work
 * under mutex_ and signal wake_. Loop serves queued jobs first through Deliver, otherwise runs an
 * outbox pass through RetryDue, and drops the lock while sending. After each step it signals idle_
 * for Flush. Stop ends the loop, stops mail programs, joins the thread, and moves whatever is
 * still queued to the outbox through Keep.
 */
#include "shell/mail_worker.h"

#include <utility>

#include "mail/child_process.h"
#include "platform/event_loop.h"


namespace shell {

std::string JoinRecipients(const std::vector<std::string>& recipients) {
  std::string text;
  for (const std::string& address : recipients) {
    if (!text.empty()) text += ", ";
    text += address;
  }
  return text;
}

std::string MailFailureLine(const MailOutcome& outcome) {
  const std::string to = outcome.recipients.empty() ? std::string("(no recipient)")
                                                    : JoinRecipients(outcome.recipients);
  return "quorix-velmora: problem mail to " + to + " not sent (" + outcome.transport +
         "): " + outcome.error;
}

namespace {

// These transports are handed a page file, so retries write one from the kept HTML.
bool RunsAProgramOnAPage(const mail::Transport& transport) {
  const std::string name = transport.Name();
  return name == "command" || name == "jar";
}

}  // namespace

// outbox_ is built from the path before outbox_folder_ takes it by move; the members' declaration
// order makes this initialisation order hold.
MailWorker::MailWorker(std::filesystem::path outbox_folder, mail::MailSettings settings,
                       MailReports reports)
    : outbox_(outbox_folder),
      outbox_folder_(std::move(outbox_folder)),
      reports_(std::move(reports)),
      settings_(std::move(settings)) {}

MailWorker::~MailWorker() { Stop(); }

void MailWorker::SetTransportFactory(TransportFactory factory) { factory_ = std::move(factory); }

void MailWorker::SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

void MailWorker::SetPageWriter(PageWriter writer) { page_writer_ = std::move(writer); }

void MailWorker::Start() {
  std::lock_guard<std::mutex> hold(mutex_);
  StartLocked();
}

void MailWorker::StartLocked() {
  // A worker is never restarted after Stop, and a second Start does nothing.
  if (started_ || stopping_) return;
  started_ = true;
  // The first pass comes at once: what an earlier process left is due.
  retry_asked_ = true;
  thread_ = std::thread([this] { Loop(); });
}

void MailWorker::Enqueue(MailJob job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(job));
      StartLocked();
      wake_.notify_all();
      return;
    }
  }
  // A job that arrives after Stop skips the queue and is kept in the outbox once the lock is
  // released.
  mail::PendingMail pending;
  pending.recipients = job.outgoing.recipients;
  pending.mime = job.outgoing.mime;
  pending.html = job.html;
  pending.created = Now();
  Keep(std::move(pending), "the service was stopping");
}

void MailWorker::RetryOutbox() {
  std::lock_guard<std::mutex> hold(mutex_);
  retry_asked_ = true;
  StartLocked();
  wake_.notify_all();
}

bool MailWorker::Flush(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  // retry_asked_ counts as pending work, so a requested or due outbox pass keeps Flush waiting; a
  // false result means the limit ran out first.
  return idle_.wait_for(hold, limit,
                        [this] { return queue_.empty() && !busy_ && !retry_asked_; });
}

void MailWorker::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    stopping_ = true;
    wake_.notify_all();
  }
  // A program that hangs would hold the thread up to its time limit.
  if (thread_.joinable()) {
    // Mail programs still running are stopped (and none starts meanwhile),
    // so that the worker's thread ends with the service; the queue left goes
    // to the outbox below, so children may start again afterwards.
    mail::StopAllChildren();
    thread_.join();
    mail::AllowChildren();
  }
  // The queue is taken under the lock after the join; Enqueue now sees stopping_ and keeps its own
  // jobs.
  std::deque<MailJob> left;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    left.swap(queue_);
  }
  for (MailJob& job : left) {
    mail::PendingMail pending;
    pending.recipients = std::move(job.outgoing.recipients);
    pending.mime = std::move(job.outgoing.mime);
    pending.html = std::move(job.html);
    pending.created = Now();
    Keep(std::move(pending), "the service stopped before it was sent");
  }
  idle_.notify_all();
}

void MailWorker::Loop() {
  // The stop signals are the event loop's to read: this thread may have been
  // started before the loop blocked them for the whole process.
  ui::EventLoop::BlockSignals();
  std::unique_lock<std::mutex> hold(mutex_);
  last_retry_ = std::chrono::steady_clock::now();
  for (;;) {
    // The wait also ends once kOutboxRetryPeriod has passed since the last pass. Its result is
    // unused, so a timeout falls through to the outbox pass even without retry_asked_.
    wake_.wait_until(hold, last_retry_ + kOutboxRetryPeriod,
                     [this] { return stopping_ || !queue_.empty() || retry_asked_; });
    if (stopping_) return;
    if (!queue_.empty()) {
      MailJob job = std::move(queue_.front());
      queue_.pop_front();
      // The job's settings become the ones later outbox passes use.
      settings_ = job.settings;
      busy_ = true;
      // The lock is released while sending so that Enqueue and Flush do not wait on a mail server.
      hold.unlock();
      Deliver(std::move(job));
      hold.lock();
      busy_ = false;
    } else {
      retry_asked_ = false;
      last_retry_ = std::chrono::steady_clock::now();
      busy_ = true;
      hold.unlock();
      RetryDue();
      hold.lock();
      busy_ = false;
    }
    // A run of long deliveries can pass the period; the pass is then requested and runs once the
    // queue is empty.
    if (std::chrono::steady_clock::now() - last_retry_ >= kOutboxRetryPeriod) {
      retry_asked_ = true;
    }
    idle_.notify_all();
  }
}

std::time_t MailWorker::Now() const { return clock_ ? clock_() : std::time(nullptr); }

std::unique_ptr<mail::Transport> MailWorker::MakeTransport(
    const mail::MailSettings& settings) const {
  return factory_ ? factory_(settings) : mail::MakeTransport(settings);
}

void MailWorker::Note(const std::string& line) const {
  if (reports_.note) reports_.note(line);
}

void MailWorker::Deliver(MailJob job) {
  MailOutcome outcome;
  outcome.at = Now();
  outcome.recipients = job.outgoing.recipients;
  std::unique_ptr<mail::Transport> transport = MakeTransport(job.settings);
  if (!transport) {
    // The transport went away between the choice and the send.
    outcome.transport = "none";
    outcome.error = mail::ChooseTransport(job.settings).why_none;
    if (reports_.outcome) reports_.outcome(outcome);
    return;
  }
  outcome.transport = transport->Name();
  const mail::Delivery delivery = transport->Send(job.outgoing);
  outcome.ok = delivery.ok;
  outcome.error = delivery.error;
  if (reports_.outcome) reports_.outcome(outcome);
  if (delivery.ok) return;
  mail::PendingMail pending;
  pending.recipients = std::move(job.outgoing.recipients);
  pending.mime = std::move(job.outgoing.mime);
  pending.html = std::move(job.html);
  // created keeps the time of the first attempt.
  pending.created = outcome.at;
  Keep(std::move(pending), delivery.error);
}

void MailWorker::Keep(mail::PendingMail pending, const std::string& error) {
  const std::string to = JoinRecipients(pending.recipients);
  pending.last_error = error;
  std::string problem;
  if (outbox_.Put(std::move(pending), Now(), problem)) {
    Note("quorix-velmora: problem mail to " + to + " kept in " + outbox_folder_.string() +
         " to be sent again");
  } else {
    Note("quorix-velmora: problem mail to " + to + " lost: it could not be kept in " +
         outbox_folder_.string() + " (" + problem + ")");
  }
}

// Read failures in the outbox become notes, while the readable due messages still go out.
void MailWorker::RetryDue() {
  const std::time_t now = Now();
  std::vector<std::string> problems;
  std::vector<mail::PendingMail> due = outbox_.Due(now, problems);
  for (const std::string& problem : problems) Note("quorix-velmora: mail outbox: " + problem);
  mail::MailSettings settings;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // settings_ is copied under the lock because Loop writes it when it takes a job.
    settings = settings_;
  }
  std::unique_ptr<mail::Transport> transport;
  // A transport is only made when something is due; without one every due message waits for a
  // later pass.
  if (!due.empty()) transport = MakeTransport(settings);
  for (mail::PendingMail& pending : due) {
    if (!transport) break;  // no transport: they wait
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // stopping_ is checked before each message so Stop waits for at most the one being sent.
      if (stopping_) break;
    }
    mail::Outgoing outgoing;
    outgoing.recipients = pending.recipients;
    outgoing.mime = pending.mime;
    if (RunsAProgramOnAPage(*transport) && page_writer_) {
      outgoing.page_file = page_writer_(pending.html);
    }
    MailOutcome outcome;
    outcome.at = Now();
    outcome.transport = transport->Name();
    outcome.recipients = pending.recipients;
    const mail::Delivery delivery = transport->Send(outgoing);
    outcome.ok = delivery.ok;
    outcome.error = delivery.error;
    if (reports_.outcome) reports_.outcome(outcome);
    std::string problem;
    if (delivery.ok) {
      // A sent message is removed by id; a failed one is put back with its new error and attempt
      // time.
      if (!outbox_.Remove(pending.id, problem)) {
        Note("quorix-velmora: mail outbox: " + problem);
      }
    } else {
      pending.last_error = delivery.error;
      if (!outbox_.Put(pending, outcome.at, problem)) {
        Note("quorix-velmora: mail outbox: " + problem);
      }
    }
  }
  std::vector<std::string> dropped;
  // Pruning uses the time the pass began, and each dropped message becomes a note.
  outbox_.Prune(now, dropped);
  for (const std::string& line : dropped) Note("quorix-velmora: mail outbox: " + line);
}

}  // namespace shell
