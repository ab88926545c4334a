/*
 * Drives ErrorDialog on the Qt application thread to check its button layout, its texts and the
 * choice each way of leaving it returns, and then checks the installed dialog as the answer to
 * config::ReportError, including a report made from a second thread. Ask and ReportError block
 * inside the dialog's event loop until it closes, so each test that runs the dialog modally arms
 * its answer with WhenShown or a poll timer before that call. Record and kCalls supply the shared
 * error record and two-frame call list. Tests that change the report directory, the installed
 * handler or PATH put them back and delete their temporary directories at the end.
 */
#include "ui/qt/error_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "support/files.h"

namespace qtface {
namespace {

namespace fs = std::filesystem;
using config::ErrorChoice;

// Only the retry and default permissions vary between callers. The description carries an
// ampersand so the description check can see it shown unchanged rather than taken as a shortcut
// marker.
config::ErrorRecord Record(bool can_retry, bool can_default) {
  config::ErrorRecord error;
  error.subSystem = "std::runtime_error";
  error.subCode = 7;
  error.description = "Precios & Listas";
  error.operation = "SECUENCIAPDA";
  error.canRetry = can_retry;
  error.canDefault = can_default;
  return error;
}

const std::vector<config::StackFrame> kCalls = {
    {"scheduler.cc", "shell::CycleScheduler::Revisar", 141},
    {"qt_timer.cc", "qtface::QtTimer::Fire", 0},
};

// Object names of the bottom buttons, left to right.
std::vector<std::string> BottomButtons(ErrorDialog& dialog) {
  // Looks each bottom button up by object name, skipping absent ones, then sorts them by x mapped
  // into the dialog, so the result is the on-screen left-to-right order and not the lookup order.
  // For example, with retry and default both allowed the test expects retry, quit, default.
  std::vector<QPushButton*> buttons;
  for (const char* name : {"quit", "retry", "default"}) {
    if (auto* b = dialog.findChild<QPushButton*>(name)) buttons.push_back(b);
  }
  std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
    return a->mapTo(&dialog, QPoint()).x() < b->mapTo(&dialog, QPoint()).x();
  });
  std::vector<std::string> names;
  for (QPushButton* b : buttons) names.push_back(b->objectName().toStdString());
  return names;
}

TEST(ErrorDialogTest, BottomButtonsFollowWhatTheErrorAllows) {
  struct Case {
    bool can_retry, can_default;
    std::vector<std::string> order;
    bool quit_is_default;
  };
  // Each case holds the two permissions, the expected left-to-right order, and whether quit is the
  // default button: by this table quit is default when both extra buttons are present or neither
  // is, and not when only one is.
  const Case cases[] = {
      {false, false, {"quit"}, true},
      {true, true, {"retry", "quit", "default"}, true},
      {true, false, {"quit", "retry"}, false},
      {false, true, {"quit", "default"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "retry " << c.can_retry << " default " << c.can_default);
    ErrorDialog dialog(Record(c.can_retry, c.can_default), kCalls, "/tmp/Error.log");
    // Showing and processing events lets the layout place the buttons before their positions are
    // compared.
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(BottomButtons(dialog), c.order);
    auto* quit = dialog.findChild<QPushButton*>("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("&Salir"));
    EXPECT_EQ(quit->isDefault(), c.quit_is_default);
    // No other button is the default; the top one sits above the bottom row.
    for (auto* b : dialog.findChildren<QPushButton*>()) {
      if (b != quit) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
      }
    }
    if (auto* retry = dialog.findChild<QPushButton*>("retry")) {
      EXPECT_EQ(retry->text(), QStringLiteral("&Reintento"));
    }
    if (auto* by_default = dialog.findChild<QPushButton*>("default")) {
      EXPECT_EQ(by_default->text(), QStringLiteral("&Default"));
    }
    // Hidden before the next case so no dialog from an earlier case is left visible.
    dialog.hide();
  }
}

TEST(ErrorDialogTest, ShowsTheDescriptionPlainlyAndTheCallLines) {
  // Not shown: these checks read only widget properties set at construction.
  ErrorDialog dialog(Record(true, true), kCalls, "/tmp/Error.log");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorix: Informe de Error (32Bits)"));
  EXPECT_TRUE(dialog.isModal());

  auto* icon = dialog.findChild<QLabel*>("icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());

  auto* description = dialog.findChild<QLabel*>("description");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->textFormat(), Qt::PlainText);
  EXPECT_EQ(description->text(),
            QStringLiteral("Error std::runtime_error/7  Precios & Listas: SECUENCIAPDA"));
  // With no buddy the label takes no keyboard shortcut from the ampersand in the description.
  EXPECT_EQ(description->buddy(), nullptr);

  auto* view = dialog.findChild<QPushButton*>("viewLog");
  ASSERT_NE(view, nullptr);
  // The button names the log by its file name only, taken from the path given to the constructor.
  EXPECT_EQ(view->text(), QStringLiteral("Ver archivo Error.log"));

  auto* calls = dialog.findChild<QListWidget*>("calls");
  auto* label = dialog.findChild<QLabel*>("tasksLabel");
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("&Lista de Tareas"));
  // The tasks label's mnemonic moves focus to the call list.
  EXPECT_EQ(label->buddy(), calls);
  ASSERT_EQ(calls->count(), 2);
  EXPECT_EQ(calls->item(0)->text(),
            QStringLiteral("   Called from: scheduler.cc => shell::CycleScheduler::Revisar(141)"));
  EXPECT_EQ(calls->item(1)->text(),
            QStringLiteral("   Called from: qt_timer.cc => qtface::QtTimer::Fire(0)"));
  // The first call line starts out current and selected.
  EXPECT_EQ(calls->currentRow(), 0);
  EXPECT_TRUE(calls->item(0)->isSelected());
}

// Once the dialog runs, `act` answers it.
void WhenShown(std::function<void(ErrorDialog*)> act) {
  // A zero-delay single shot runs once the caller has entered the dialog's event loop, when the
  // dialog is the active modal widget, which is how the helper finds it without a pointer. If no
  // ErrorDialog is modal, the helper records a failure and answers nothing.
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<ErrorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no error dialog";
      return;
    }
    act(dialog);
  });
}

// ASSERT_NE in a void helper returns from the helper only, so a missing button records a failure
// and nothing is clicked.
void Click(ErrorDialog* dialog, const char* name) {
  auto* button = dialog->findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

TEST(ErrorDialogTest, EachWayOutGivesItsChoice) {
  struct Case {
    const char* how;
    std::function<void(ErrorDialog*)> act;
    ErrorChoice expected;
  };
  // Only the three buttons give their own choices; Enter, Escape and a plain close all come back
  // as kQuit, the same as the quit button.
  const Case cases[] = {
      {"Salir", [](ErrorDialog* d) { Click(d, "quit"); }, ErrorChoice::kQuit},
      {"Reintento", [](ErrorDialog* d) { Click(d, "retry"); }, ErrorChoice::kRetry},
      {"Default", [](ErrorDialog* d) { Click(d, "default"); }, ErrorChoice::kDefault},
      {"Enter", [](ErrorDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, ErrorChoice::kQuit},
      {"Escape", [](ErrorDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, ErrorChoice::kQuit},
      {"close", [](ErrorDialog* d) { d->close(); }, ErrorChoice::kQuit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ErrorDialog dialog(Record(true, true), kCalls, "/tmp/Error.log");
    WhenShown(c.act);
    EXPECT_EQ(dialog.Ask(), c.expected);
    // choice() keeps the answer after Ask has returned it.
    EXPECT_EQ(dialog.choice(), c.expected);
  }
}

// The installed dialog answers config::ReportError after Error.log is written.
TEST(ErrorDialogTest, InstalledDialogAnswersTheReport) {
  // mkdtemp rewrites the X's in place, so pattern then holds the created directory's path.
  char pattern[] = "/tmp/qv_errdlg_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  // The directory is set before installing so Error.log goes into the temporary directory; both
  // settings are undone at the end of the test.
  config::SetErrorReportDirectory(dir);
  InstallErrorDialog();
  WhenShown([](ErrorDialog* d) {
    // The installed dialog gets a non-empty call list even though ReportError is given only the
    // record.
    EXPECT_FALSE(d->findChild<QListWidget*>("calls")->count() == 0);
    Click(d, "default");
  });
  // ReportError blocks until the dialog is answered, and by then Error.log must already hold the
  // description.
  EXPECT_EQ(config::ReportError(Record(false, true)), ErrorChoice::kDefault);
  EXPECT_NE(testsupport::ReadFile(dir / "Error.log").find("Precios & Listas"), std::string::npos);
  // Clears the shared handler and directory so later tests do not report into this directory.
  config::SetErrorDialog(nullptr);
  config::SetErrorReportDirectory({});
  fs::remove_all(dir);
}

// A report made on a cycle's thread shows the dialog on the application's
// thread and waits there for the answer.
TEST(ErrorDialogTest, AReportFromAnotherThreadIsAnsweredOnTheApplicationsThread) {
  char pattern[] = "/tmp/qv_errdlg_thread_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  config::SetErrorReportDirectory(dir);
  InstallErrorDialog();
  QThread* dialog_thread = nullptr;
  QTimer poll;
  // Polls every 5 ms on this thread because the dialog appears only after the other thread's
  // report reaches the application thread; the first poll that finds it records its thread and
  // clicks default, and later polls find no modal dialog and do nothing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<ErrorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog_thread = dialog->thread();
    Click(dialog, "default");
  });
  poll.start(5);
  std::atomic<bool> done{false};
  // Written by the cycle thread and read only after join, which orders the two accesses.
  ErrorChoice choice = ErrorChoice::kQuit;
  std::thread cycle([&] {
    choice = config::ReportError(Record(false, true));
    done = true;
  });
  // qWaitFor keeps this thread's events running, which the dialog needs in order to show, for at
  // most 30000 ms; a plain join here would block the thread the dialog has to run on.
  const bool answered = QTest::qWaitFor([&] { return done.load(); }, 30000);
  cycle.join();
  poll.stop();
  EXPECT_TRUE(answered);
  EXPECT_EQ(choice, ErrorChoice::kDefault);
  // The dialog object belongs to the application's thread, not to the cycle thread that made the
  // report.
  EXPECT_EQ(dialog_thread, QApplication::instance()->thread());
  config::SetErrorDialog(nullptr);
  config::SetErrorReportDirectory({});
  fs::remove_all(dir);
}

// "Ver archivo Error.log" starts xdg-open with the full path as one argument:
// a stand-in xdg-open first on PATH records what it was given.
TEST(ErrorDialogTest, ViewButtonOpensErrorLogWithXdgOpen) {
  char pattern[] = "/tmp/qv_xdgopen_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  fs::create_directories(dir / "bin");
  fs::path script = dir / "bin" / "xdg-open";
  fs::path record = dir / "record.txt";
  // The script writes each argument in brackets on its own line to a temporary file and then
  // renames it, so the record file appears only once complete and the wait loop never reads it
  // half written.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '"
                        << record.string() << ".tmp'\n"
                        << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
  // owner_all gives the owner read, write and execute, which the script needs in order to run.
  fs::permissions(script, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string old_path = path ? path : "";
  // Prepending the directory puts this script ahead of any other xdg-open on PATH; the old value
  // is kept for restoring.
  setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);

  // The directory name holds a space and a semicolon, so the expected record, exactly one
  // bracketed line equal to the full path, shows the path arrived as a single argument.
  fs::path log = dir / "mi programa; ls" / "Error.log";
  ErrorDialog dialog(Record(false, false), kCalls, log);
  dialog.findChild<QPushButton*>("viewLog")->click();
  // Bounded wait for the stand-in to finish writing.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testsupport::ReadFile(record), "[" + log.string() + "]\n");
  // A result of 0 means the click neither accepted nor rejected the dialog.
  EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";

  setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qtface
