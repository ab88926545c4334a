// The error dialog of the desktop face: what config::ReportError (and the
// handler of uncaught exceptions) shows after Error.log was written. The
// description line and the call lines of the report, a button that opens
// Error.log in the desktop's text viewer, and the choices the error allows:
// "&Salir" always, "&Reintento" and "&Default" when the error can retry or
// default. Closing the dialog in any other way (Escape, the window's close
// button) is "&Salir".
//
// Controls carry object names so that code and tests find them: "icon",
// "description", "viewLog", "tasksLabel", "calls", "quit", "retry", "default".
#pragma once

#include <QDialog>

#include <filesystem>
#include <vector>

#include "config/error_handler.h"
#include "config/error_report.h"

namespace qtface {

class ErrorDialog : public QDialog {
  Q_OBJECT

 public:
  ErrorDialog(const config::ErrorRecord& error, const std::vector<config::StackFrame>& calls,
              std::filesystem::path error_log, QWidget* parent = nullptr);

  // The choice made; kQuit until a button chose otherwise.
  config::ErrorChoice choice() const { return choice_; }

  // Runs the dialog modally and returns the choice.
  config::ErrorChoice Ask();

 private:
  void Choose(config::ErrorChoice choice);
  // Launches "xdg-open <Error.log>" detached, without a shell.
  void OpenErrorLog();

  std::filesystem::path error_log_;
  config::ErrorChoice choice_ = config::ErrorChoice::kQuit;
};

// Makes the error dialog the handler's dialog (config::SetErrorDialog). It
// is shown over the application's active window, on the thread of the
// application: a report made on another thread (a cycle's) waits there for
// the answer. Without an application the answer is quit.
void InstallErrorDialog();

}  // namespace qtface
