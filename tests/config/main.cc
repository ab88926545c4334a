// The config tests' entry point. A crash inside a test starts this binary
// again as the crash helper (`--symbolize-crash DUMP`), as it starts the
// program; that run writes Error.log and ends without running tests.
#include <gtest/gtest.h>

#include "config/crash_report.h"

int main(int argc, char** argv) {
  if (auto status = config::RunCrashSymbolizer(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
