// The mail worker: one thread that delivers the problem mail, so that no cycle
// waits for a mail server or a mail program. Messages are handed over with
// Enqueue and sent in order through a transport made from their settings
// (mail::MakeTransport, which carries its own time limit). Each attempt is
// reported (MailReports). A message that could not be delivered goes to the
// outbox (mail::Outbox, `<program dir>/correo_pendiente`); about once a
// minute the worker sends the outbox's due messages again through the
// transport of the latest settings, and prunes it (dropped messages are
// reported as notes).
//
// Stop (and the destructor) lets the message in hand finish (its programs are
// stopped first), then puts the messages still queued into the outbox:
// nothing handed over is lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mail/outbox.h"
#include "shell/mail_outcome.h"

namespace shell {

inline constexpr std::chrono::seconds kOutboxRetryPeriod{60};

class MailWorker {
 public:
  using TransportFactory =
      std::function<std::unique_ptr<mail::Transport>(const mail::MailSettings&)>;
  // Writes `html` as a page file for a command transport; empty on failure.
  using PageWriter = std::function<std::filesystem::path(const std::string& html)>;

  // The outbox lives in `outbox_folder`; retries use `settings` until a job
  // brings newer ones. The thread starts with Start or the first Enqueue.
  MailWorker(std::filesystem::path outbox_folder, mail::MailSettings settings,
             MailReports reports);
  ~MailWorker();
  MailWorker(const MailWorker&) = delete;
  MailWorker& operator=(const MailWorker&) = delete;

  // Replacements for tests and for the page of a command (set before the
  // first Enqueue): the transport (default mail::MakeTransport), the clock of
  // the outbox (default the system clock), the page writer (default none).
  void SetTransportFactory(TransportFactory factory);
  void SetClock(std::function<std::time_t()> clock);
  void SetPageWriter(PageWriter writer);

  // Starts the thread: the outbox left by an earlier process is tried at
  // once. Later calls do nothing.
  void Start();
  // Hands a message over; returns at once. After Stop the message goes
  // straight to the outbox.
  void Enqueue(MailJob job);
  // Asks for an outbox pass now (the next one is otherwise due within
  // kOutboxRetryPeriod).
  void RetryOutbox();
  // Waits until nothing is queued or in hand, at most `limit`; true when so.
  bool Flush(std::chrono::milliseconds limit);
  // Ends the thread (see above). Idempotent.
  void Stop();

  const mail::Outbox& outbox() const { return outbox_; }
  // True once Stop has begun.
  bool stopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
  }

 private:
  void Loop();
  void StartLocked();  // `mutex_` held
  void Deliver(MailJob job);
  void RetryDue();
  // Keeps a message that could not be sent; says where (or why not).
  void Keep(mail::PendingMail pending, const std::string& error);
  std::time_t Now() const;
  std::unique_ptr<mail::Transport> MakeTransport(const mail::MailSettings& settings) const;
  void Note(const std::string& line) const;

  mail::Outbox outbox_;
  std::filesystem::path outbox_folder_;
  MailReports reports_;
  TransportFactory factory_;
  std::function<std::time_t()> clock_;
  PageWriter page_writer_;

  std::mutex mutex_;  // below, and the settings
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<MailJob> queue_;
  mail::MailSettings settings_;
  bool busy_ = false;
  bool retry_asked_ = false;
  bool stopping_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_retry_;
  std::thread thread_;  // last: started when the rest is ready
};

}  // namespace shell
