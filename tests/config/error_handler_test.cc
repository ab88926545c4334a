#include "config/error_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/codepage.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Raises the faults from functions of their own, so the report can be
// checked for the function in which the error happened.
__attribute__((noinline)) void ThrowBoom() {
  throw std::runtime_error("boom <config> & more");
}

__attribute__((noinline)) void CallThrowerWithoutHandler() noexcept { ThrowBoom(); }

int* volatile g_null = nullptr;

// A real SIGSEGV on purpose: the sanitizers are told to let it happen, so
// that the sanitizer build reaches the service's own handler too.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull() {
  *g_null = 1;
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_errsys_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Error.log as text, without its end mark; empty when it is not there.
  std::string Report() const {
    std::ifstream in(dir_ / "Error.log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    if (text.empty() || text.back() != '\x1A') return {};
    text.pop_back();
    return FromCp1252(text);
  }

  // The "Stack Calls" section's lines.
  static std::vector<std::string> Calls(const std::string& report) {
    std::vector<std::string> calls;
    const std::string heading = "\r\nStack Calls\r\n===========\r\n";
    size_t at = report.find(heading);
    if (at == std::string::npos) return calls;
    std::istringstream lines(report.substr(at + heading.size()));
    std::string line;
    while (std::getline(lines, line) && line != "\r") calls.push_back(line);
    return calls;
  }

  fs::path dir_;
};

TEST_F(ErrorHandlerTest, UncaughtExceptionWritesReportAndExitsWithOne) {
  EXPECT_EXIT(
      {
        ERRORSYS(dir_);
        CallThrowerWithoutHandler();
      },
      ::testing::ExitedWithCode(1), "");
  std::string report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.rfind("Aplicacion (32bits) : /", 0), 0u) << report;
  EXPECT_NE(report.find("   Error description: Error std::runtime_error/?" "??  "
                        "boom <config> & more\r\n"),
            std::string::npos);
  std::vector<std::string> calls = Calls(report);
  ASSERT_FALSE(calls.empty()) << report;
  for (const std::string& line : calls) EXPECT_EQ(line.rfind("   Called from: ", 0), 0u);
  // The innermost call is where the exception was thrown.
  EXPECT_NE(calls.front().find("config::(anonymous namespace)::ThrowBoom("),
            std::string::npos) << calls.front();
  EXPECT_NE(calls.front().find("error_handler_test.cc =>"), std::string::npos);
}

// A fatal signal writes the report and ends; the dialog is not asked from
// inside the signal handler.
TEST_F(ErrorHandlerTest, SegmentationFaultWritesReportWithoutTheDialog) {
  fs::path seen = dir_ / "dialog.txt";
  EXPECT_EXIT(
      {
        ERRORSYS();
        SetErrorReportDirectory(dir_);
        SetErrorDialog([&](const ErrorRecord&, const std::vector<StackFrame>&,
                           const fs::path&) {
          std::ofstream(seen) << "asked";
          return ErrorChoice::kRetry;
        });
        WriteThroughNull();
      },
      ::testing::ExitedWithCode(1), "");
  std::string report = Report();
  EXPECT_NE(report.find("   Error description: Error SIGSEGV/11  Segmentation fault at "
                        "address (nil)\r\n"),
            std::string::npos)
      << report;
  std::vector<std::string> calls = Calls(report);
  ASSERT_FALSE(calls.empty()) << report;
  EXPECT_NE(calls.front().find("WriteThroughNull("), std::string::npos) << calls.front();
  EXPECT_FALSE(fs::exists(seen));
}

// An uncaught exception asks the dialog after the report: quit is the only
// choice offered, the watchdog no longer runs while the user reads, and
// whatever comes back the process ends with status 1.
TEST_F(ErrorHandlerTest, UncaughtExceptionAsksTheDialogThenEndsWithOne) {
  fs::path seen = dir_ / "dialog.txt";
  EXPECT_EXIT(
      {
        ERRORSYS(dir_);
        SetErrorDialog([&](const ErrorRecord& error, const std::vector<StackFrame>& calls,
                           const fs::path& log) {
          std::ofstream(seen) << ERRORMESSAGE(error) << "|" << error.canRetry
                              << error.canDefault << "|" << !calls.empty() << "|"
                              << fs::exists(log) << "|alarm " << alarm(0);
          return ErrorChoice::kRetry;
        });
        CallThrowerWithoutHandler();
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream dialog(seen);
  std::string shown;
  std::getline(dialog, shown);
  EXPECT_EQ(shown, "Error std::runtime_error/???  boom <config> & more|00|1|1|alarm 0");
}

TEST_F(ErrorHandlerTest, FaultWhileHandlingEndsAtOnceWithOne) {
  EXPECT_EXIT(
      {
        ERRORSYS(dir_);
        SetErrorDialog([](const ErrorRecord&, const std::vector<StackFrame>&,
                          const fs::path&) -> ErrorChoice {
          WriteThroughNull();
          return ErrorChoice::kQuit;
        });
        CallThrowerWithoutHandler();
      },
      ::testing::ExitedWithCode(1), "");
  // The first report was written before the dialog failed, and not replaced.
  EXPECT_NE(Report().find("Error std::runtime_error/???  boom"), std::string::npos);
}

TEST_F(ErrorHandlerTest, ArithmeticFaultAndTerminateWithoutException) {
  EXPECT_EXIT(
      {
        ERRORSYS(dir_);
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(Report().find("Error SIGFPE/8  Arithmetic exception"), std::string::npos);
  EXPECT_EXIT(
      {
        ERRORSYS(dir_);
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(Report().find("   Error description: Error std::terminate/?" "??  Terminate "
                          "called without an active exception\r\n"),
            std::string::npos);
}

// Recoverable errors, reported in this process (no handler installed).
class ReportErrorTest : public ErrorHandlerTest {
 protected:
  void SetUp() override {
    ErrorHandlerTest::SetUp();
    SetErrorReportDirectory(dir_);
  }
  void TearDown() override {
    SetErrorDialog(nullptr);
    SetErrorReportDirectory({});
    ErrorHandlerTest::TearDown();
  }
};

__attribute__((noinline)) ErrorChoice ReportFromHere(const ErrorRecord& error) {
  ErrorChoice choice = ReportError(error);
  asm volatile("" ::: "memory");  // keeps this frame: no tail call
  return choice;
}

TEST_F(ReportErrorTest, WritesTheReportAndReturnsTheOfferedAnswer) {
  struct Case {
    bool can_retry, can_default;
    ErrorChoice answer, expected;
  };
  const Case cases[] = {
      {true, true, ErrorChoice::kRetry, ErrorChoice::kRetry},
      {true, true, ErrorChoice::kDefault, ErrorChoice::kDefault},
      {true, true, ErrorChoice::kQuit, ErrorChoice::kQuit},
      // An answer the error did not offer counts as quit.
      {false, true, ErrorChoice::kRetry, ErrorChoice::kQuit},
      {true, false, ErrorChoice::kDefault, ErrorChoice::kQuit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.can_retry << c.can_default << int(c.answer));
    ErrorRecord error;
    error.subSystem = "std::logic_error";
    error.description = "paso " + std::to_string(int(c.answer));
    error.operation = "SECUENCIAPDA";
    error.canRetry = c.can_retry;
    error.canDefault = c.can_default;
    int asked = 0;
    std::vector<StackFrame> shown;
    SetErrorDialog([&](const ErrorRecord& seen, const std::vector<StackFrame>& calls,
                       const fs::path& log) {
      ++asked;
      EXPECT_EQ(seen.description, error.description);
      EXPECT_EQ(log, dir_ / "Error.log");
      // Written before the question.
      EXPECT_NE(Report().find(ERRORMESSAGE(error)), std::string::npos);
      shown = calls;
      return c.answer;
    });
    EXPECT_EQ(ReportFromHere(error), c.expected);
    EXPECT_EQ(asked, 1);
    std::string report = Report();
    EXPECT_NE(report.find("   Error description: Error std::logic_error/???  " +
                          error.description + ": SECUENCIAPDA\r\n"),
              std::string::npos)
        << report;
    // The calls start at the reporting function; the dialog gets the report's.
    std::vector<std::string> calls = Calls(report);
    ASSERT_FALSE(calls.empty()) << report;
    EXPECT_NE(calls.front().find("ReportFromHere("), std::string::npos) << calls.front();
    std::vector<std::string> listed = CallLines(shown);
    for (std::string& line : listed) line += "\r";  // as read from the file
    EXPECT_EQ(listed, calls);
  }
}

TEST_F(ReportErrorTest, WithoutADialogTheAnswerIsQuit) {
  ErrorRecord error;
  error.description = "sin ventana";
  error.canRetry = error.canDefault = true;
  EXPECT_EQ(ReportError(error), ErrorChoice::kQuit);
  EXPECT_NE(Report().find("sin ventana"), std::string::npos);
}

}  // namespace
}  // namespace config
