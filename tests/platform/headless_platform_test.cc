/*
 * Checks how the headless platform writes to a given stream. A message becomes one line of kind,
 * title and text, with later text lines indented by four spaces. Questions are answered no, and
 * ending the program runs the shutdown action before the exit code.
 */
#include "platform/headless_platform.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ui {
namespace {

// "\r", "\n" and "\r\n" each start one indented line. A newline inside the title and control bytes
// such as ESC and BEL are written as escapes, while a tab is kept.
TEST(HeadlessPlatformTest, MessageIsOneLineWithFurtherLinesIndented) {
  struct Case {
    MessageKind kind;
    std::string title, text, expected;
  } cases[] = {
      {MessageKind::kStop, "ATENCION", "Conexiones no definidas",
       "stop: ATENCION: Conexiones no definidas\n"},
      {MessageKind::kAlert, "ODBC", "SQLDriverConnect error from TODbc:New()\r\n[# -1]",
       "alert: ODBC: SQLDriverConnect error from TODbc:New()\n    [# -1]\n"},
      {MessageKind::kInformation, "", "a\nb\rc", "information: : a\n    b\n    c\n"},
      // No value starts a line of its own, nor drives the terminal.
      {MessageKind::kAlert, "ODBC\nstop: FORGED", "\x1b[2Jx\ty\x07",
       "alert: ODBC\\nstop: FORGED: \\x1b[2Jx\ty\\x07\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    HeadlessPlatform platform(out);
    platform.Message(c.kind, c.text, c.title);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(HeadlessPlatformTest, QuestionsTakeTheDefaultNo) {
  std::ostringstream out;
  HeadlessPlatform platform(out);
  // Ask returns the default no, and the question text still reaches the output.
  EXPECT_FALSE(platform.Ask("Desea salir ?", "ATENCION"));
  EXPECT_NE(out.str().find("Desea salir ?"), std::string::npos);
}

TEST(HeadlessPlatformTest, EndProgramRunsTheShutdownThenExits) {
  // EXPECT_EXIT runs the block in a child process; "closed" on stderr shows the shutdown ran
  // before the exit.
  EXPECT_EXIT(
      {
        std::ostringstream out;
        HeadlessPlatform platform(out);
        platform.SetShutdown([] { std::fputs("closed", stderr); });
        platform.EndProgram(kExitRefused);
      },
      ::testing::ExitedWithCode(kExitRefused), "closed");
}

}  // namespace
}  // namespace ui
