// The programs as an administrator runs them: --encipher / --decipher round
// trips, the exit statuses of a refused start, --version, and the two
// executables: the headless one links no window system, the desktop one runs
// headless without a display.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

}  // namespace
