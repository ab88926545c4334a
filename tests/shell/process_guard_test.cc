// A run's own safety: root refuses another account's directory, and what an
// older version left readable in the program directory is narrowed to its
// owner at start-up, status.json excepted.
#include "shell/process_guard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/odbc_test_env.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(RootRunTest, RootRefusesADirectoryAnotherAccountOwns) {
  const fs::path dir = "/var/lib/quorix-velmora";
  const struct {
    uid_t euid;
    uid_t owner;
    bool refused;
  } cases[] = {
      {0, 998, true},       // root on the service's directory
      {0, 0, false},        // root on its own directory
      {998, 998, false},    // the service account itself
      {1000, 998, false},   // another user: the system's permissions decide
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RootRunRefusal(c.euid, c.owner, "quorix-velmora", dir, {"--once", "export"})
                  .has_value(),
              c.refused)
        << c.euid << " on " << c.owner;
  }
  const std::string message =
      RootRunRefusal(0, 998, "quorix-velmora", dir, {"--once", "export", "--home", dir})
          .value_or("");
  EXPECT_NE(message.find("refusing to run as root on /var/lib/quorix-velmora"), std::string::npos)
      << message;
  EXPECT_NE(message.find("runuser -u quorix-velmora -- quorix-velmora --once export --home "
                         "/var/lib/quorix-velmora\n"),
            std::string::npos)
      << message;
  // An owner without a name is named by number; odd arguments are quoted.
  EXPECT_NE(RootRunRefusal(0, 4321, "", dir, {"--explain-price", "C 1", "P'2"})
                .value_or("")
                .find("runuser -u 4321 -- quorix-velmora --explain-price 'C 1' 'P'\\''2'"),
            std::string::npos);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(NarrowProgramDirectoryTest, TheServicesFilesBecomeTheOwnersOnly) {
  const fs::path dir = testsupport::FreshDir("narrow-modes");
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "bases");
  const char* kept[] = {"Norvo2015.ini", "Log.txt", "Error.log", "odbc.ini",
                        "monitoreo_001.TXT", "BodyHTML_export_1.html"};
  for (const char* name : kept) testsupport::WriteFile(dir / name, "x");
  testsupport::WriteFile(dir / "status.json", "{}");
  testsupport::WriteFile(dir / "quorix-velmora", "the executable's own directory");
  testsupport::WriteFile(dir / "tmp" / "PASO.sqlite", "x");
  testsupport::WriteFile(dir / "bases" / "pedidos_sin_confirmar.txt", "x");
  testsupport::WriteFile(dir / "elsewhere", "x");
  fs::create_symlink(dir / "elsewhere", dir / "monitoreo_002.TXT");
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_symlink()) ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  ::chmod((dir / "quorix-velmora").c_str(), 0755);

  NarrowProgramDirectory(dir);
  for (const char* name : kept) EXPECT_EQ(ModeOf(dir / name), 0600u) << name;
  EXPECT_EQ(ModeOf(dir / "status.json"), 0640u);
  EXPECT_EQ(ModeOf(dir / "tmp"), 0700u);
  EXPECT_EQ(ModeOf(dir / "bases"), 0700u);
  EXPECT_EQ(ModeOf(dir / "tmp" / "PASO.sqlite"), 0600u);
  EXPECT_EQ(ModeOf(dir / "bases" / "pedidos_sin_confirmar.txt"), 0600u);
  // What the service does not keep, and what a link names, are left alone.
  EXPECT_EQ(ModeOf(dir / "quorix-velmora"), 0755u);
  EXPECT_EQ(ModeOf(dir / "elsewhere"), 0644u);
}

}  // namespace
}  // namespace shell
