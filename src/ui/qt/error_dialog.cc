#include "ui/qt/error_dialog.h"

#include "ui/qt/gui_thread.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "shell/detached_process.h"

namespace qtface {

namespace {

constexpr const char* kTitle = "Quorix: Informe de Error (32Bits)";
constexpr int kIconSize = 32;

// The viewers started from any error dialog; kept for the life of the
// process so that their statuses are collected at the next launch.
shell::DetachedProcesses& Viewers() {
  static auto* viewers = new shell::DetachedProcesses;
  return *viewers;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  // Only the button made default below answers Enter, whatever has the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

ErrorDialog::ErrorDialog(const config::ErrorRecord& error,
                         const std::vector<config::StackFrame>& calls,
                         std::filesystem::path error_log, QWidget* parent)
    : QDialog(parent), error_log_(std::move(error_log)) {
  setObjectName(QStringLiteral("ErrorDialog"));
  setWindowTitle(QString::fromUtf8(kTitle));
  setModal(true);

  // Top: the error picture, the description line, "Ver archivo Error.log".
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                      .pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);

  auto* description =
      new QLabel(QString::fromStdString(config::ErrorDescriptionLine(error)), this);
  description->setObjectName(QStringLiteral("description"));
  description->setTextFormat(Qt::PlainText);
  description->setTextInteractionFlags(Qt::TextSelectableByMouse);
  description->setWordWrap(true);

  QPushButton* view_log = Button("Ver archivo Error.log", "viewLog", this);
  connect(view_log, &QPushButton::clicked, this, [this] { OpenErrorLog(); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(description, 1);
  top->addWidget(view_log, 0, Qt::AlignTop);

  // Middle: the call lines, as in Error.log, the first one selected.
  auto* calls_list = new QListWidget(this);
  calls_list->setObjectName(QStringLiteral("calls"));
  calls_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  for (const std::string& line : config::CallLines(calls)) {
    calls_list->addItem(QString::fromStdString(line));
  }
  if (calls_list->count() > 0) calls_list->setCurrentRow(0);

  auto* tasks = new QLabel(QStringLiteral("&Lista de Tareas"), this);
  tasks->setObjectName(QStringLiteral("tasksLabel"));
  tasks->setBuddy(calls_list);

  // Bottom: "&Salir" in the middle and default with none or both of the
  // others; on the left and not default with exactly one of them.
  QPushButton* quit = Button("&Salir", "quit", this);
  connect(quit, &QPushButton::clicked, this, [this] { Choose(config::ErrorChoice::kQuit); });
  QPushButton* retry = nullptr;
  if (error.canRetry) {
    retry = Button("&Reintento", "retry", this);
    connect(retry, &QPushButton::clicked, this,
            [this] { Choose(config::ErrorChoice::kRetry); });
  }
  QPushButton* by_default = nullptr;
  if (error.canDefault) {
    by_default = Button("&Default", "default", this);
    connect(by_default, &QPushButton::clicked, this,
            [this] { Choose(config::ErrorChoice::kDefault); });
  }
  const bool quit_in_middle = (retry == nullptr) == (by_default == nullptr);
  quit->setDefault(quit_in_middle);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  if (quit_in_middle) {
    if (retry != nullptr) bottom->addWidget(retry);
    bottom->addWidget(quit);
    if (by_default != nullptr) bottom->addWidget(by_default);
  } else {
    bottom->addWidget(quit);
    bottom->addWidget(retry != nullptr ? retry : by_default);
  }
  bottom->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addWidget(tasks);
  layout->addWidget(calls_list, 1);
  layout->addLayout(bottom);
  resize(560, 320);
}

config::ErrorChoice ErrorDialog::Ask() {
  choice_ = config::ErrorChoice::kQuit;
  exec();
  return choice_;
}

void ErrorDialog::Choose(config::ErrorChoice choice) {
  choice_ = choice;
  accept();
}

void ErrorDialog::OpenErrorLog() {
  Viewers().Launch({"xdg-open", error_log_.string()});
}

void InstallErrorDialog() {
  config::SetErrorDialog([](const config::ErrorRecord& error,
                            const std::vector<config::StackFrame>& calls,
                            const std::filesystem::path& error_log) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) return config::ErrorChoice::kQuit;
    // A cycle's thread waits for the answer given on the application's thread.
    return OnGuiThread([&] {
      ErrorDialog dialog(error, calls, error_log, QApplication::activeWindow());
      // A cycle may have set the wait pointer; the dialog wants the arrow.
      QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
      config::ErrorChoice choice = dialog.Ask();
      QApplication::restoreOverrideCursor();
      return choice;
    });
  });
}

}  // namespace qtface
