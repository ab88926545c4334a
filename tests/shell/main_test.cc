// The program as an administrator runs it: --encipher / --decipher round trips
// and the exit statuses of a refused start.
#include <gtest/gtest.h>

#include <string>

#include "support/odbc_test_env.h"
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

}  // namespace
