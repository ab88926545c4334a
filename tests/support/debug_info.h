// Whether the running test binary carries debug information (a .debug_line
// section): without it (a Release build) call stacks name functions but no
// source files and lines, and tests skip those assertions.
#pragma once

namespace testsupport {

bool ExecutableHasDebugInfo();

}  // namespace testsupport
