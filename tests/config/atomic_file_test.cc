// Replacing a file whole: the new content with its mode and no temporary left
// behind, or, on failure, the old file untouched and the reason said.
#include "config/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace config {
namespace {

using configtest::ReadFile;
using testsupport::FilesIn;
using configtest::TempDir;
using configtest::WriteFile;

TEST(ReplaceFileAtomicallyTest, ReplacesTheFileWhole) {
  const TempDir temp;
  const std::filesystem::path& dir = temp.path();
  const auto path = dir / "status.json";
  WriteFile(path, std::string(10000, 'x'));  // longer than what replaces it
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(path, "{\"a\":1}\n", 0644, error)) << error;
  EXPECT_EQ(ReadFile(path), "{\"a\":1}\n");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"status.json"}) << "no temporary left";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "readable by a monitoring agent";

  // A first write creates the file.
  ASSERT_TRUE(ReplaceFileAtomically(dir / "new.json", "[]", 0644, error)) << error;
  EXPECT_EQ(ReadFile(dir / "new.json"), "[]");
}

TEST(ReplaceFileAtomicallyTest, AFailedReplacementLeavesTheOldFileAndNoTemporary) {
  const TempDir temp;
  const std::filesystem::path& dir = temp.path();
  WriteFile(dir / "plain-file", "not a directory");
  std::filesystem::create_directory(dir / "status.json");  // rename cannot replace it
  struct Case {
    std::filesystem::path path;
    const char* error_start;
  };
  const Case cases[] = {
      {dir / "missing" / "status.json", "cannot create a temporary file in "},
      {dir / "plain-file" / "status.json", "cannot create a temporary file in "},
      {dir / "status.json", "cannot rename "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(c.path, "{}", 0644, error));
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_NE(error.find(": "), std::string::npos) << "the system's reason follows";
  }
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"plain-file", "status.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "status.json"));
  EXPECT_EQ(ReadFile(dir / "plain-file"), "not a directory");
}

}  // namespace
}  // namespace config
