/*
 * Checks QtPlatform's message boxes, yes/no question, nested wait cursor and program end against a
 * running Qt application. Message and Ask block until their modal box closes, so each box test
 * first arranges something that will close the box: a zero-delay single shot, or a repeating poll
 * when the call comes from another thread. That code finds the active modal widget, checks it, and
 * closes it. The program-end test runs in a death-test child, because EndProgram ends the process.
 */
#include "ui/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace qtface {
namespace {

// Once the next modal box is up, hands it to `act` (which must close it).
void OnNextBox(std::function<void(QMessageBox*)> act) {
  // A zero-delay single shot fires only when an event loop runs. Here that is the modal box's own
  // loop, so the box is already up when the lambda looks for it.
  QTimer::singleShot(0, [act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // If no modal QMessageBox is active, the test records a failure and returns without closing
    // anything.
    if (box == nullptr) {
      ADD_FAILURE() << "no message box";
      return;
    }
    act(box);
  });
}

TEST(QtPlatformTest, MessagesAreModalBoxesOfTheirKind) {
  struct Case {
    ui::MessageKind kind;
    QMessageBox::Icon icon;
  };
  // Each message kind is paired with the icon its box must carry: information shows Information,
  // stop shows Critical, and alert shows Warning.
  const Case cases[] = {{ui::MessageKind::kInformation, QMessageBox::Information},
                        {ui::MessageKind::kStop, QMessageBox::Critical},
                        {ui::MessageKind::kAlert, QMessageBox::Warning}};
  QtPlatform platform;
  for (const Case& c : cases) {
    // The flag proves the callback ran inside the blocking Message call, which is why it is
    // checked only after Message returns.
    bool seen = false;
    OnNextBox([&](QMessageBox* box) {
      seen = true;
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->windowTitle(), QStringLiteral("ATENCION"));
      EXPECT_EQ(box->text(), QStringLiteral("Línea uno\r\ndos"));
      box->accept();
    });
    // The text has a CR LF pair and a non-ASCII letter, and the box must show it unchanged.
    platform.Message(c.kind, "Línea uno\r\ndos", "ATENCION");
    EXPECT_TRUE(seen) << ui::MessageKindName(c.kind);
  }
}

TEST(QtPlatformTest, AskAnswersWhatTheUserClicked) {
  QtPlatform platform;
  // Both buttons are tried, and Ask must return true only for Yes.
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    OnNextBox([button](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Select an option"));
      EXPECT_EQ(box->text(), QStringLiteral("Desea salir ?"));
      // Clicking the box's own standard button closes it with that answer.
      box->button(button)->click();
    });
    EXPECT_EQ(platform.Ask("Desea salir ?", "Select an option"),
              button == QMessageBox::Yes);
  }
}

// A cycle's thread asks: the box comes up on the application's thread, the
// asking thread waits for the click and gets its answer; a message likewise.
TEST(QtPlatformTest, BoxesAskedFromAnotherThreadShowOnTheApplicationsThread) {
  QtPlatform platform;
  std::vector<QThread*> box_threads;
  QTimer poll;  // answers each box the worker's calls bring up
  // The poll records each box's owning thread before closing it. It clicks Yes when the box has
  // that button, which is the question, and otherwise accepts, which is the stop message.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    box_threads.push_back(box->thread());
    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
      yes->click();
    } else {
      box->accept();
    }
  });
  // A repeating 5 ms poll is used because the worker's boxes appear at moments the main thread
  // cannot schedule a single shot for.
  poll.start(5);
  // The flag is atomic because the worker writes it while the main thread reads it inside the wait
  // predicate.
  std::atomic<bool> done{false};
  bool answer = false;
  std::thread worker([&] {
    platform.Stop("Problema", "ATENCION");
    answer = platform.Ask("Desea salir ?", "Select an option");
    done = true;
  });
  // qWaitFor processes the main thread's events while waiting, which lets the worker's boxes
  // appear and the poll answer them. It gives up after 30 seconds and returns false.
  const bool answered = QTest::qWaitFor([&] { return done.load(); }, 30000);
  // The worker is joined before any ASSERT can return early, because destroying a joinable
  // std::thread calls std::terminate.
  worker.join();
  poll.stop();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answer);
  // Exactly two boxes must be seen: one from Stop and one from Ask.
  ASSERT_EQ(box_threads.size(), 2u);
  for (QThread* thread : box_threads) EXPECT_EQ(thread, QApplication::instance()->thread());
}

TEST(QtPlatformTest, WaitPointerNestsAndRestores) {
  QtPlatform platform;
  platform.WaitPointer(true);
  platform.WaitPointer(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // After two nested requests, the first release must leave the override cursor in place and only
  // the second must clear it.
  platform.WaitPointer(false);
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  platform.WaitPointer(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtPlatformDeathTest, EndProgramRunsTheShutdownThenExitsWithTheStatus) {
  // The "threadsafe" style runs the statement in a freshly executed copy of the test binary, not
  // in a fork of this process, which already holds a Qt application.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit with status 2, and its stderr must contain the shutdown callback's line,
  // showing the callback ran before the exit.
  EXPECT_EXIT(
      {
        QtPlatform platform;
        platform.SetShutdown([] { std::fputs("shutdown ran\n", stderr); });
        platform.EndProgram(2);
      },
      ::testing::ExitedWithCode(2), "shutdown ran");
}

}  // namespace
}  // namespace qtface
