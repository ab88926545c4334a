// The program directory an installed program takes without --home.
#include "shell/program.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(ProgramTest, InstalledProgramsTakeTheirOwnDirectory) {
  const struct {
    const char* executable_dir;
    bool desktop;
    const char* xdg_data_home;
    const char* home;
    std::optional<std::filesystem::path> expected;
  } cases[] = {
      // Built or copied anywhere else: the executable's directory, as ever.
      {"/opt/quorix-velmora/bin", false, nullptr, "/root", std::nullopt},
      {"/work/build/src/shell", true, "/x", "/home/ana", std::nullopt},
      // Installed from the packages.
      {"/usr/bin", false, "/x", "/home/ana", "/var/lib/quorix-velmora"},
      {"/usr/bin", true, "/home/ana/data", "/home/ana", "/home/ana/data/quorix-velmora"},
      {"/usr/bin", true, nullptr, "/home/ana", "/home/ana/.local/share/quorix-velmora"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"/usr/bin", true, "data", "/home/ana", "/home/ana/.local/share/quorix-velmora"},
      {"/usr/bin", true, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstalledProgramDirectory(c.executable_dir, c.desktop, c.xdg_data_home, c.home),
              c.expected)
        << c.executable_dir << " desktop=" << c.desktop;
  }
}

}  // namespace
}  // namespace shell
