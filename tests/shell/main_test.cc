// The programs as an administrator runs them: --encipher / --decipher round
// trips, the exit statuses of a refused start, --version, and the two
// executables: the headless one links no window system, the desktop one runs
// headless without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <string>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/odbc_test_env.h"
#include "orders/held_orders.h"
#include "support/program_dir.h"
#include "support/run_program.h"

namespace {

using Outcome = testsupport::ProgramOutcome;
using testsupport::ShellQuoted;

// Runs the program with `arguments` (already quoted for the shell).
Outcome RunProgram(const std::string& arguments) {
  return testsupport::RunCommand(std::string(QV_BINARY) + " " + arguments);
}

TEST(MainTest, EncipherAndDecipherRoundTripAnyText) {
  for (const std::string text : {"sa", "clave con blancos", "ñandú €5 O'Brien", "x;PWD={y}"}) {
    const Outcome stored = RunProgram("--encipher " + ShellQuoted(text));
    ASSERT_EQ(stored.status, 0) << stored.out;
    const std::string hex = stored.out.substr(0, stored.out.find('\n'));
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    const Outcome clear = RunProgram("--decipher " + hex);
    EXPECT_EQ(clear.status, 0);
    EXPECT_EQ(clear.out, text + "\n");
  }
}

// --encipher without TEXT reads it from standard input, so that a password
// is in neither the process list nor the shell's history. While it waits, the
// process is already non-dumpable: its /proc files (memory, environment)
// belong to root, not to the user who started it, and no core is written.
TEST(MainTest, EncipherReadsTheValueFromInputInANonDumpableProcess) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // A process's /proc files belong to its user while it is dumpable, to root
  // once it is not: a test run by root starts the program as nobody to tell
  // the two apart.
  const uid_t runner = ::getuid() == 0 ? 65534 : ::getuid();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    ::execl(QV_BINARY, QV_BINARY, "--encipher", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // It reads nothing until the value is written: wait for it to harden itself
  // (bounded, so that a program that never does fails instead of hanging).
  const std::string proc = "/proc/" + std::to_string(pid);
  bool hardened = false;
  for (int i = 0; i < 200 && !hardened; ++i) {
    struct stat st {};
    // Only once the program runs: the child is briefly non-dumpable between
    // its change of user and its exec.
    std::error_code error;
    const bool running = std::filesystem::read_symlink(proc + "/exe", error) ==
                         std::filesystem::canonical(QV_BINARY);
    hardened = running && ::stat((proc + "/environ").c_str(), &st) == 0 && st.st_uid != runner;
    if (!hardened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(hardened) << "the process's /proc files still belong to its user";
  const std::string secret = "clave secreta\n";
  // A program that ended early must fail the test, not kill it.
  const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(::write(in[1], secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  ::signal(SIGPIPE, old_pipe);
  ::close(in[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
  ::close(out[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << printed;
  const std::string hex = printed.substr(0, printed.find('\n'));
  ASSERT_FALSE(hex.empty());
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << printed;
  EXPECT_EQ(RunProgram("--decipher " + hex).out, "clave secreta\n");

  // Nothing to read: refused, nothing printed as if it were the value.
  const Outcome empty = testsupport::RunCommand(std::string(QV_BINARY) + " --encipher < /dev/null");
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.out.find("read no value"), std::string::npos) << empty.out;
}

TEST(MainTest, TextWithoutAWindowsFormIsRefused) {
  const Outcome outcome = RunProgram("--encipher " + ShellQuoted("✓"));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("Windows-1252"), std::string::npos);
}

TEST(MainTest, IncompleteConfigurationEndsWithStatusTwoAndNamesConfigure) {
  const auto home = testsupport::FreshDir("main-incomplete");
  const Outcome outcome = RunProgram("--headless --home " + ShellQuoted(home.string()));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("stop: ATENCION: Conexiones no definidas"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("--configure"), std::string::npos);
}

// --test-mail through the program: a Destinatario that is not an address is
// refused with the reason on standard error, exit 2, nothing sent.
TEST(MainTest, TestMailWithARefusedRecipientExitsTwo) {
  const auto home = testsupport::ProgramDirWithIni("main-test-mail");
  {
    std::ofstream ini(home / "Norvo2015.ini", std::ios::app);
    ini << "Destinatario=ops@example.com; -oQ/tmp/x\r\nComando correo=true\r\n";
  }
  const Outcome outcome = RunProgram("--home " + ShellQuoted(home.string()) + " --test-mail");
  EXPECT_EQ(outcome.status, 2) << outcome.out;
  EXPECT_NE(outcome.out.find("Correo de prueba no enviado: Destinatario: "), std::string::npos)
      << outcome.out;
}

using testsupport::RunCommand;

TEST(MainTest, VersionIsPrintedByBothExecutables) {
  for (const std::string binary : {QV_BINARY, QV_DESKTOP_BINARY}) {
    const Outcome outcome = RunCommand(binary + " --version");
    EXPECT_EQ(outcome.status, 0) << binary;
    EXPECT_EQ(outcome.out, "quorix-velmora " QV_VERSION "\n") << binary;
  }
}

// A server install must not drag in a desktop: no Qt, X11, xcb, GL or Wayland
// library among everything the headless program loads.
TEST(MainTest, HeadlessExecutableLoadsNoWindowSystem) {
  const Outcome libraries = RunCommand(std::string("ldd ") + QV_BINARY);
  ASSERT_EQ(libraries.status, 0) << libraries.out;
  EXPECT_NE(libraries.out.find("libodbc"), std::string::npos) << libraries.out;
  for (const char* library : {"libQt", "libX11", "libxcb", "libGL", "libwayland"}) {
    EXPECT_EQ(libraries.out.find(library), std::string::npos) << library;
  }
  const Outcome desktop = RunCommand(std::string("ldd ") + QV_DESKTOP_BINARY);
  EXPECT_NE(desktop.out.find("libQt6Widgets"), std::string::npos) << desktop.out;
}

// Without a display the desktop executable is the headless face: messages
// are lines on standard error and a refused start ends with status 2.
TEST(MainTest, DesktopExecutableWithoutADisplayRunsHeadless) {
  const auto home = testsupport::FreshDir("main-desktop-nodisplay");
  const Outcome outcome = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " +
                                     std::string(QV_DESKTOP_BINARY) + " --home " +
                                     ShellQuoted(home.string()));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("stop: ATENCION: Conexiones no definidas"), std::string::npos)
      << outcome.out;
}

// --retry-order from a separate process: the flag is set in the record the
// running service reads; an order that is not held is refused.
TEST(MainTest, RetryOrderMarksAHeldOrderAndRefusesOthers) {
  const auto home = testsupport::FreshDir("main-retry-order");
  const Outcome none = RunProgram("--retry-order P-1 --home " + ShellQuoted(home.string()));
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("order P-1 is not held"), std::string::npos) << none.out;

  orders::HeldOrders held(home / "bases" / orders::kHeldOrdersFileName);
  orders::HeldOrder order;
  order.order_id = "P-1";
  ASSERT_TRUE(held.Hold(order, orders::HeldClock::now())) << held.error();
  const Outcome set = RunProgram("--retry-order P-1 --home " + ShellQuoted(home.string()));
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out, "order P-1 will be tried again at the next order cycle\n");
  std::vector<orders::HeldOrder> orders;
  ASSERT_TRUE(held.List(&orders));
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_TRUE(orders[0].retry_requested);
  EXPECT_EQ(RunProgram("--retry-order P-2 --home " + ShellQuoted(home.string())).status, 2);
}

// The program aborted from outside (as systemd's watchdog does) while it
// waits at the terminal: Error.log is written by the program's own crash
// helper, owner-only, naming the sender and every thread's calls.
TEST(MainTest, AbortFromOutsideLeavesErrorLogThroughTheCrashHelper) {
  const auto home = testsupport::FreshDir("main-abort");
  const std::string h = ShellQuoted(home.string());
  const Outcome outcome = RunCommand(
      "bash -c 'home=$1; mkfifo \"$home/in\"; "
      "\"$0\" --configure --home \"$home\" <\"$home/in\" >\"$home/out\" 2>&1 & pid=$!; "
      "exec 3>\"$home/in\"; "
      "i=0; while [ ! -s \"$home/out\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
      "kill -ABRT $pid; wait $pid; echo status $?; exec 3>&-' " +
      std::string(QV_BINARY) + " " + h);
  EXPECT_NE(outcome.out.find("status 1"), std::string::npos) << outcome.out;
  const std::string report = testsupport::ReadFile(home / "Error.log");
  EXPECT_NE(report.find("Error SIGABRT/6  Aborted, sent by process "), std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\nThreads\r\n=======\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("TerminalConfigure("), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(home / "Error.crash"));
  EXPECT_EQ(std::filesystem::status(home / "Error.log").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The helper's flag takes the path of a dump and nothing else.
TEST(MainTest, CrashHelperRefusesAnythingButADump) {
  const auto home = testsupport::FreshDir("main-helper");
  testsupport::WriteFile(home / "notes.txt", "x");
  EXPECT_EQ(RunProgram("--symbolize-crash " + ShellQuoted((home / "notes.txt").string())).status,
            2);
  testsupport::WriteFile(home / "Error.crash", "not a dump");
  EXPECT_EQ(RunProgram("--symbolize-crash " + ShellQuoted((home / "Error.crash").string())).status,
            1);
  EXPECT_FALSE(std::filesystem::exists(home / "Error.log"));
}

}  // namespace
