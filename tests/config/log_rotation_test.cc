// Log.txt under a real logrotate run with the package's own rotation file:
// lines written while the file is rotated are all kept, each once and in
// order, and once a rotation is done the lines go to a new Log.txt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/log_file.h"
#include "temp_dir.h"

#ifndef QV_LOGROTATE_FILE
#error "QV_LOGROTATE_FILE (the package's logrotate file) must be defined by the build"
#endif

namespace config {
namespace {

using configtest::ReadFile;
using configtest::TempDir;
using configtest::WriteFile;

// The package's rotation file for a Log.txt in `dir`: its paths replaced, and
// without the change of user (the test's user owns the folder).
std::string RotationFor(const std::filesystem::path& dir) {
  std::istringstream shipped(ReadFile(QV_LOGROTATE_FILE));
  std::string out, line;
  while (std::getline(shipped, line)) {
    if (line.rfind("/var/lib/quorix-velmora/", 0) == 0) {
      line = (dir / "Log.txt").string() + " {";
    } else if (line.find("\tsu ") == 0) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// The lines of Log.txt and its rotations, oldest first.
std::vector<std::string> AllLines(const std::filesystem::path& dir) {
  std::string text;
  for (int n = 9; n >= 1; --n) {
    const auto plain = dir / ("Log.txt." + std::to_string(n));
    const auto packed = dir / ("Log.txt." + std::to_string(n) + ".gz");
    if (std::filesystem::exists(packed)) text += Output("gzip -dc '" + packed.string() + "'");
    if (std::filesystem::exists(plain)) text += ReadFile(plain);
  }
  if (std::filesystem::exists(dir / "Log.txt")) text += ReadFile(dir / "Log.txt");
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(LogRotationTest, RotatedWhileWritingLosesNoLineAndFollowsTheNewFile) {
  if (std::system("command -v logrotate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "logrotate is not installed";
  }
  TempDir dir;
  const auto conf = dir / "rotation.conf";
  WriteFile(conf, RotationFor(dir.path()));
  const std::string rotate =
      "logrotate -f -s '" + (dir / "state").string() + "' '" + conf.string() + "' 2>&1";

  LogFile log;
  ASSERT_TRUE(log.Open((dir / "Log.txt").string()));
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::thread writer([&] {
    long n = 0;
    while (!stop) {
      log.Write("linea " + std::to_string(n++) + " ");
      written = n;
    }
  });
  // Three rounds: the second and third compress what the first renamed.
  for (int round = 0; round < 3; ++round) {
    const long before = written;
    while (written < before + 200) std::this_thread::yield();
    const std::string said = Output(rotate);
    EXPECT_EQ(said, "") << "round " << round;
  }
  while (written < 200) std::this_thread::yield();
  stop = true;
  writer.join();
  // After the rotations, a line goes to the new Log.txt.
  log.Write("ultima ");

  const std::vector<std::string> lines = AllLines(dir.path());
  const long total = written;
  ASSERT_EQ(static_cast<long>(lines.size()), total + 1);
  // Whole lines, each with its date and time (the first and last read).
  const std::regex stamp(
      "(linea [0-9]+|ultima) [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r");
  EXPECT_TRUE(std::regex_match(lines.front(), stamp)) << lines.front();
  EXPECT_TRUE(std::regex_match(lines.back(), stamp)) << lines.back();
  for (long n = 0; n < total; ++n) {
    const std::string& line = lines[static_cast<size_t>(n)];
    ASSERT_EQ(line.rfind("linea " + std::to_string(n) + " ", 0), 0u)
        << "line " << n << ": " << line;
  }
  EXPECT_EQ(lines.back().rfind("ultima ", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / "Log.txt.2.gz"));
  const std::string current = ReadFile(dir / "Log.txt");
  EXPECT_EQ(current.rfind("ultima ") + lines.back().size() + 1, current.size());
}

// A file renamed away and not recreated: the next line makes Log.txt again.
TEST(LogRotationTest, ReopensAFileRenamedAway) {
  TempDir dir;
  const auto path = dir / "Log.txt";
  LogFile log;
  ASSERT_TRUE(log.Open(path.string()));
  log.Write("uno ");
  std::filesystem::rename(path, dir / "Log.txt.1");
  log.Write("dos ");
  EXPECT_EQ(ReadFile(dir / "Log.txt.1").rfind("uno ", 0), 0u);
  EXPECT_EQ(ReadFile(dir / "Log.txt.1").find("dos "), std::string::npos);
  EXPECT_EQ(ReadFile(path).rfind("dos ", 0), 0u);
}

}  // namespace
}  // namespace config
