/*
 * Tests MailWorker, which takes MailJob values through Enqueue, sends them in the background
 * through a transport made by a settable factory, reports each attempt through the outcome
 * callback and keeps undelivered messages in an outbox folder. Flush waits for queued work, so
 * every assertion after it sees settled state. The fixture's atomic clock sets the at stamp of
 * outcomes and decides when a kept message is due for RetryOutbox. Stop moves what has not been
 * sent into the outbox, both a job handed over after the stop and a job waiting behind one in
 * progress.
 */
#include "shell/mail_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "support/fake_transport.h"
#include "support/files.h"
#include "support/odbc_test_env.h"

namespace shell {
namespace {

using testsupport::FakeMail;

// Every Flush is asserted to finish within this bound, so a stuck worker fails the test instead of
// hanging it.
constexpr std::chrono::seconds kWait{30};

// Each job's MIME and HTML embed the given text, so messages from different jobs can be told apart
// in what the fake recorded.
MailJob Job(const std::string& text) {
  MailJob job;
  job.settings.server = "smtp://mail.example.com:587";
  job.outgoing.recipients = {"jefe@example.com", "ops@example.com"};
  job.outgoing.mime = "Subject: " + text + "\r\n\r\n" + text + "\r\n";
  job.html = "<html>" + text + "</html>";
  job.cycle = "orders";
  return job;
}

struct MailWorkerTest : ::testing::Test {
  // Both hooks are installed in the constructor so they are in place before any test enqueues a
  // job.
  MailWorkerTest() {
    worker.SetTransportFactory(testsupport::FakeTransportFactory(fake));
    worker.SetClock([this] { return now.load(); });
  }
  // Copies under the mutex because the report callbacks push from the worker's side while the test
  // reads.
  std::vector<MailOutcome> Outcomes() {
    std::lock_guard<std::mutex> hold(mutex);
    return outcomes;
  }

  std::filesystem::path dir = testsupport::FreshDir(
      std::string("mailworker-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<FakeMail> fake = std::make_shared<FakeMail>();
  // Atomic because the worker reads the clock while the test advances it.
  std::atomic<std::time_t> now{1717164187};
  std::mutex mutex;
  std::vector<MailOutcome> outcomes;
  std::vector<std::string> notes;
  // Declared after fake, now, mutex, outcomes and notes, so the worker is built after them and
  // destroyed before them while its callbacks still point at them.
  MailWorker worker{dir / mail::kOutboxFolder, mail::MailSettings{},
                    MailReports{[this](const MailOutcome& outcome) {
                                  std::lock_guard<std::mutex> hold(mutex);
                                  outcomes.push_back(outcome);
                                },
                                [this](const std::string& line) {
                                  std::lock_guard<std::mutex> hold(mutex);
                                  notes.push_back(line);
                                }}};
};

TEST_F(MailWorkerTest, AMessageIsSentThroughTheTransportAndReported) {
  worker.Enqueue(Job("uno"));
  ASSERT_TRUE(worker.Flush(kWait));
  const auto sent = fake->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mime, Job("uno").outgoing.mime);
  EXPECT_EQ(sent[0].recipients, Job("uno").outgoing.recipients);
  const auto told = Outcomes();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].ok);
  EXPECT_EQ(told[0].transport, "smtp");
  // The outcome's at is the fixture clock's value when the message was sent.
  EXPECT_EQ(told[0].at, now.load());
  EXPECT_EQ(worker.outbox().Count(), 0u);
}

// A refused delivery is reported with the transport's reason and the message
// is kept in the outbox; once due, the next pass delivers it and empties the
// outbox.
TEST_F(MailWorkerTest, AFailedMessageIsKeptAndDeliveredOnTheNextRetry) {
  fake->FailWith("535 5.7.8 Authentication credentials invalid");
  worker.Enqueue(Job("dos"));
  ASSERT_TRUE(worker.Flush(kWait));
  auto told = Outcomes();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].ok);
  EXPECT_EQ(told[0].error, "535 5.7.8 Authentication credentials invalid");
  EXPECT_EQ(told[0].recipients, Job("dos").outgoing.recipients);
  EXPECT_EQ(MailFailureLine(told[0]),
            "quorix-velmora: problem mail to jefe@example.com, ops@example.com not sent "
            "(smtp): 535 5.7.8 Authentication credentials invalid");
  EXPECT_EQ(worker.outbox().Count(), 1u);

  // Not yet due: nothing is tried.
  worker.RetryOutbox();
  // The clock has not moved since the failure, so the kept message is not due; Sent still holds
  // only the failed first attempt.
  ASSERT_TRUE(worker.Flush(kWait));
  EXPECT_EQ(fake->Sent().size(), 1u);

  fake->FailWith("");
  // Ten minutes later the kept message is due; the test shows only that ten minutes suffice, not
  // the exact delay.
  now += 10 * 60;
  worker.RetryOutbox();
  ASSERT_TRUE(worker.Flush(kWait));
  const auto sent = fake->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].mime, Job("dos").outgoing.mime);
  EXPECT_EQ(sent[1].recipients, Job("dos").outgoing.recipients);
  told = Outcomes();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].ok);
  EXPECT_EQ(worker.outbox().Count(), 0u);
}

// A message handed over while the worker stops is kept, not lost.
TEST_F(MailWorkerTest, AMessageHandedOverAtTheStopIsKept) {
  // Stop comes before Enqueue: the job goes straight to the outbox and a note saying where it was
  // kept is reported.
  worker.Stop();
  worker.Enqueue(Job("tres"));
  EXPECT_TRUE(fake->Sent().empty());
  EXPECT_EQ(worker.outbox().Count(), 1u);
  std::lock_guard<std::mutex> hold(mutex);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().find("kept in"), std::string::npos) << notes.back();
}

// A transport whose first message is held until the test lets it go.
class HeldTransport final : public mail::Transport {
 public:
  // sending is set once Send is entered, released is set by the test to let Send return, and sent
  // counts finished sends; all three are read and written under mutex.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool sending = false;
    bool released = false;
    int sent = 0;
  };
  explicit HeldTransport(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::string Name() const override { return "smtp"; }
  std::string Describe() const override { return "smtp (held)"; }
  mail::Delivery Send(const mail::Outgoing&) override {
    std::unique_lock<std::mutex> hold(gate_->mutex);
    gate_->sending = true;
    gate_->changed.notify_all();
    // Send blocks here until released, keeping the first message in hand for as long as the test
    // needs.
    gate_->changed.wait(hold, [this] { return gate_->released; });
    ++gate_->sent;
    return {true, ""};
  }
  mail::Delivery Probe() override { return {true, ""}; }

 private:
  std::shared_ptr<Gate> gate_;
};

// The service stops while a message is being sent and another waits: the
// one in hand finishes, the one waiting goes to the outbox; nothing is lost.
TEST_F(MailWorkerTest, AtTheStopTheQueuedMessagesGoToTheOutbox) {
  auto gate = std::make_shared<HeldTransport::Gate>();
  worker.SetTransportFactory([gate](const mail::MailSettings&) {
    return std::unique_ptr<mail::Transport>(new HeldTransport(gate));
  });
  worker.Enqueue(Job("en curso"));
  {
    std::unique_lock<std::mutex> hold(gate->mutex);
    // Waits until the worker is inside Send, so the second job is certainly queued behind it
    // rather than taken first.
    gate->changed.wait(hold, [&] { return gate->sending; });
  }
  worker.Enqueue(Job("en cola"));
  // Stop runs on another thread because it waits for the message in hand; the gate is released
  // only after the worker reports stopping, so the queued job cannot be sent.
  std::thread stopper([this] { worker.Stop(); });
  while (!worker.stopping()) std::this_thread::yield();
  {
    std::lock_guard<std::mutex> hold(gate->mutex);
    gate->released = true;
  }
  gate->changed.notify_all();
  stopper.join();
  // Exactly one send finished and the queued job sits in the outbox instead.
  EXPECT_EQ(gate->sent, 1);
  EXPECT_EQ(worker.outbox().Count(), 1u);
}

}  // namespace
}  // namespace shell
