// A mail transport for the shell's tests: records every message it is given
// and answers as told (a failure with its reason, or success). Shared by the
// factory's transports, so a test keeps one FakeMail and hands out transports
// that report into it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mail/mail_settings.h"
#include "mail/transport.h"

namespace testsupport {

struct FakeMail {
  std::mutex mutex;
  std::vector<mail::Outgoing> sent;  // every message given, delivered or not
  int probes = 0;
  std::string name = "smtp";
  std::string failure;  // empty: delivered; else the reason given

  std::vector<mail::Outgoing> Sent() {
    std::lock_guard<std::mutex> hold(mutex);
    return sent;
  }
  void FailWith(std::string reason) {
    std::lock_guard<std::mutex> hold(mutex);
    failure = std::move(reason);
  }
};

class FakeTransport final : public mail::Transport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeMail> mail) : mail_(std::move(mail)) {}
  std::string Name() const override { return mail_->name; }
  std::string Describe() const override { return mail_->name + " (fake)"; }
  mail::Delivery Send(const mail::Outgoing& outgoing) override {
    std::lock_guard<std::mutex> hold(mail_->mutex);
    mail_->sent.push_back(outgoing);
    return {mail_->failure.empty(), mail_->failure};
  }
  mail::Delivery Probe() override {
    std::lock_guard<std::mutex> hold(mail_->mutex);
    ++mail_->probes;
    return {mail_->failure.empty(), mail_->failure};
  }

 private:
  std::shared_ptr<FakeMail> mail_;
};

// A factory for MailWorker / MailChecks / SendTestMail.
inline auto FakeTransportFactory(std::shared_ptr<FakeMail> mail) {
  return [mail](const mail::MailSettings&) -> std::unique_ptr<mail::Transport> {
    return std::make_unique<FakeTransport>(mail);
  };
}

}  // namespace testsupport
