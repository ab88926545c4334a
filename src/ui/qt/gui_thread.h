// Work that must run on the application's (GUI) thread: widgets, message
// boxes, the override cursor. A call from another thread (a cycle's worker)
// is queued to the application's thread and waits for it there; a call on
// that thread, or with no application, runs at once.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace qtface {

// True when the caller may touch widgets directly.
inline bool OnGuiThreadNow() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

// Runs `work` on the application's thread and returns its result. The
// application's thread must be running its event loop (or processing events)
// for a call from another thread to be answered.
template <typename Work>
auto OnGuiThread(Work work) -> decltype(work()) {
  using Result = decltype(work());
  if (OnGuiThreadNow()) return work();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                              Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&result, &work] { result = work(); },
        Qt::BlockingQueuedConnection);
    return result;
  }
}

}  // namespace qtface
