// Entry point of quorix-velmora-desktop: the program with its desktop face,
// opened when a display is there and no headless mode is asked; otherwise it
// runs as the headless executable does.
#include <QApplication>

#include <pthread.h>
#include <signal.h>

#include "shell/program.h"
#include "ui/headless/headless_service.h"
#include "ui/qt/desktop_face.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/qt_platform.h"

namespace {

int OpenDesktop(int& argc, char** argv, const shell::CommandLine& line) {
  // The stop signals were blocked for the headless loop's signalfd; the
  // desktop has no such reader, so they keep their default action here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  QApplication app(argc, argv);
  // From here on an error report asks the user through the error dialog.
  qtface::InstallErrorDialog();
  qtface::QtPlatform desktop;
  // The trace is written in the program directory, wherever the desktop was
  // started from.
  config::MonitorTrace trace(shell::ProgramDirectory(line));
  shell::ProcessContext ctx(desktop, trace);
  ctx.instance = line.instance;
  desktop.SetShutdown([&ctx] { shell::Shutdown(ctx); });
  return qtface::RunDesktop(ctx, line);
}

}  // namespace

int main(int argc, char** argv) {
  return shell::RunProgram(argc, argv, {headless::RunFace, OpenDesktop});
}
