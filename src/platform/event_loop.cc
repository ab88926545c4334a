/*
 * Runs the loop with ppoll over two descriptors: a signalfd for the three handled signals, and an
 * eventfd that Quit writes to. The remaining time of the earliest due active timer is the ppoll
 * timeout. The loop keeps raw pointers to its LoopTimer objects: each timer removes itself when
 * destroyed, and the loop's destructor orphans those still alive. Each turn delivers at most one
 * due timer, and signals are drained between turns.
 */
#include "platform/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ui {

namespace {

// One set serves both the thread mask and the signalfd, so the two always agree.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

class EventLoop::LoopTimer : public Timer {
 public:
  explicit LoopTimer(EventLoop* loop) : loop_(loop) {}
  ~LoopTimer() override {
    if (loop_ != nullptr) loop_->Detach(this);
  }

  void Start(std::chrono::milliseconds period) override {
    if (loop_ == nullptr) return;
    // A negative period is clamped to zero; a zero period leaves the timer due again at once after
    // every tick.
    period_ = std::max(period, std::chrono::milliseconds(0));
    due_ = Clock::now() + period_;
    active_ = true;
  }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

  // Schedules the following tick before this one runs, so that a Start or
  // Stop inside the action has the last word, then runs the action.
  void Deliver(Clock::time_point now) {
    due_ += period_;
    // Example: with a period of 100 ms, due at 1000 and delivered at 1350, due_ first becomes
    // 1100, which is still past, so it becomes 1450.
    if (due_ <= now) due_ = now + period_;  // fell behind: no catch-up burst
    Fire();
  }

  Clock::time_point due() const { return due_; }
  // Once the loop is gone, the timer's destructor skips Detach and Start does nothing.
  void Orphan() {
    loop_ = nullptr;
    active_ = false;
  }

 private:
  EventLoop* loop_;
  std::chrono::milliseconds period_{0};
  Clock::time_point due_{};
  bool active_ = false;
};

bool EventLoop::BlockSignals() {
  sigset_t set = HandledSignals();
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    // pthread_sigmask returns its error instead of setting errno, so the code copies it into errno
    // for the caller and the constructor's strerror.
    errno = rc;
    return false;
  }
  return true;
}

EventLoop::EventLoop() {
  if (!BlockSignals()) {
    error_ = std::string("cannot block the stop signals: ") + std::strerror(errno);
    return;
  }
  sigset_t set = HandledSignals();
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) {
    error_ = std::string("signalfd: ") + std::strerror(errno);
    return;
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    error_ = std::string("eventfd: ") + std::strerror(errno);
    // The signalfd is closed too, so ok() reports false when either descriptor is missing.
    close(signal_fd_);
    signal_fd_ = -1;
  }
}

void EventLoop::Quit() {
  quit_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
  }
}

EventLoop::~EventLoop() {
  for (LoopTimer* timer : timers_) timer->Orphan();
  if (signal_fd_ >= 0) close(signal_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::unique_ptr<Timer> EventLoop::CreateTimer() {
  auto timer = std::make_unique<LoopTimer>(this);
  // The caller owns the timer; the loop keeps only this pointer, which the timer's destructor
  // erases through Detach.
  timers_.push_back(timer.get());
  return timer;
}

void EventLoop::Detach(LoopTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

EventLoop::LoopTimer* EventLoop::NextTimer() const {
  LoopTimer* next = nullptr;
  for (LoopTimer* timer : timers_) {
    // On a tie the earlier-created timer wins, since only a strictly earlier due time replaces
    // next.
    if (timer->IsActive() && (next == nullptr || timer->due() < next->due())) next = timer;
  }
  return next;
}

bool EventLoop::DrainSignals() {
  bool stop = false;
  signalfd_siginfo info;
  // The signalfd is non-blocking, so the loop stops when no signal is pending. The SIGUSR1
  // callback runs even after a stop signal read in the same batch, and the last stop signal read
  // is the one kept.
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGUSR1) {
      if (on_user_signal_) on_user_signal_();
    } else {
      stop = true;
      stop_signal_ = static_cast<int>(info.ssi_signo);
    }
  }
  return stop;
}

EventLoop::EndReason EventLoop::Run() {
  if (!ok()) return EndReason::kError;
  EndReason reason = EndReason::kQuit;
  while (!quit_) {
    LoopTimer* next = NextTimer();
    timespec wait{};
    if (next != nullptr) {
      // An overdue timer gives a zero timeout. For example, 1.25 s left gives tv_sec 1 and tv_nsec
      // 250000000.
      auto left = std::max(next->due() - Clock::now(), Clock::duration::zero());
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      wait.tv_sec = static_cast<time_t>(seconds.count());
      wait.tv_nsec = static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    }
    pollfd watch[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // With no active timer there is no timeout: only a signal or Quit wakes the loop.
    int ready = ppoll(watch, 2, next != nullptr ? &wait : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error_ = std::string("ppoll: ") + std::strerror(errno);
      reason = EndReason::kError;
      break;
    }
    // Reading the eventfd resets its counter. Signals that are ready in the same turn stay pending
    // and are drained on the next turn.
    if (ready > 0 && (watch[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t got = read(wake_fd_, &count, sizeof count);
      continue;  // quit_ is looked at on the way round
    }
    if (ready > 0) {
      // Signals first: one that came during the last tick is handled before
      // the next tick is delivered.
      if (DrainSignals()) {
        reason = EndReason::kStopRequest;
        break;
      }
      continue;
    }
    // One tick per turn, so the signals are read again before the next one.
    auto now = Clock::now();
    next = NextTimer();
    // If ppoll returned slightly early, no timer is due yet, and the loop simply waits again.
    if (next != nullptr && next->due() <= now) next->Deliver(now);
  }
  // Reset so that a later call to Run runs again instead of returning at once.
  quit_ = false;
  return reason;
}

}  // namespace ui
