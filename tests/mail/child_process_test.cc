#include "mail/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "config/text.h"
#include "support/files.h"

namespace mail {
namespace {

ChildResult RunShell(const std::string& script, std::chrono::milliseconds limit =
                                                    std::chrono::seconds(30)) {
  ChildRequest request;
  request.argv = {"sh", "-c", script};
  request.time_limit = limit;
  return RunChild(request);
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// A process is gone once /proc has no entry for it, or only a zombie's.
bool Gone(const std::string& pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + pid + "/stat");
  if (stat.empty()) return true;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-child.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ChildProcessTest, EndingsTable) {
  struct Case {
    const char* script;
    bool ok;
    int exit_code;
    int signal;
    const char* said;  // in DescribeChildResult
  } cases[] = {
      {"exit 0", true, 0, 0, ""},
      {"echo 'no such user here' >&2; exit 3", false, 3, 0, "estado 3: no such user here"},
      {"echo uno >&2; echo dos >&2; exit 1", false, 1, 0, "uno / dos"},
      {"kill -9 $$", false, -1, 9, "señal 9"},
  };
  for (const Case& c : cases) {
    const ChildResult result = RunShell(c.script);
    EXPECT_TRUE(result.started) << c.script;
    EXPECT_EQ(result.ok(), c.ok) << c.script;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(result.signal, c.signal) << c.script;
    EXPECT_NE(DescribeChildResult("sh", result).find(c.said), std::string::npos)
        << c.script << ": " << DescribeChildResult("sh", result);
  }
}

// With SIGCHLD ignored the kernel reaps the child itself and its exit
// status is lost: that is not a success.
TEST(ChildProcessTest, UnknownStatusIsNotASuccess) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &saved);
  const ChildResult result = RunShell("exit 0");
  ::sigaction(SIGCHLD, &saved, nullptr);

  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(DescribeChildResult("sh", result).find("sin que se sepa"), std::string::npos);
}

TEST(ChildProcessTest, ProgramsAreFoundOnlyByFullPathOrInSystemDirectories) {
  TempDir dir;
  const std::filesystem::path planted = dir.path() / "qv-planted";
  testsupport::WriteFile(planted, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
  std::string error;
  const std::filesystem::path by_name = FindProgram("qv-planted", error);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(by_name.empty()) << by_name;
  EXPECT_FALSE(error.empty());

  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {"sh", true},
      {planted.string(), true},
      {"./qv-planted", false},
      {"sub/qv-planted", false},
      {"/nonexistent/qv", false},
      {"", false},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_EQ(!FindProgram(c.name, error).empty(), c.found) << c.name << ": " << error;
  }
  ChildRequest request;
  request.argv = {"./qv-planted"};
  request.directory = dir.path();
  const ChildResult result = RunChild(request);
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(DescribeChildResult("./qv-planted", result).empty());
}

TEST(ChildProcessTest, InputGoesInAndOutputIsBounded) {
  // More than any pipe holds, both ways: the input must be written while
  // the output is read.
  std::string input;
  for (int i = 0; input.size() < 1024 * 1024; ++i) input += "linea " + std::to_string(i) + "\n";
  ChildRequest request;
  request.argv = {"cat"};
  request.input = input;
  const ChildResult copied = RunChild(request);
  ASSERT_TRUE(copied.ok()) << DescribeChildResult("cat", copied);
  EXPECT_EQ(copied.out, input.substr(0, kOutputLimit));

  // A child that reads nothing: the unread input neither blocks nor kills
  // the caller.
  request.argv = {"true"};
  const ChildResult ignored = RunChild(request);
  EXPECT_TRUE(ignored.ok()) << DescribeChildResult("true", ignored);
}

TEST(ChildProcessTest, ChildInheritsNoDescriptor) {
  // Descriptors the service holds open without close-on-exec, as a
  // driver's connection may.
  const int file = ::open("/dev/null", O_RDONLY);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_GE(file, 0);

  const ChildResult result = RunShell("ls /proc/self/fd");

  ::close(file);
  ::close(pair[0]);
  ::close(pair[1]);
  ASSERT_TRUE(result.ok()) << DescribeChildResult("sh", result);
  // 0, 1, 2 and the directory ls reads.
  EXPECT_EQ(Lines(result.out), (std::set<std::string>{"0", "1", "2", "3"})) << result.out;
}

TEST(ChildProcessTest, ChildGetsAMinimalEnvironmentAndItsDirectory) {
  ::setenv("QV_TEST_SECRET", "no-debe-verse", 1);
  TempDir dir;
  ChildRequest request;
  request.argv = {"sh", "-c", "env; echo cwd=$(pwd)"};
  request.directory = dir.path();
  const ChildResult result = RunChild(request);
  ::unsetenv("QV_TEST_SECRET");
  ASSERT_TRUE(result.ok()) << DescribeChildResult("sh", result);

  const std::set<std::string> allowed = {"PATH", "LANG", "HOME", "CREDENTIALS_DIRECTORY",
                                         "PWD", "SHLVL", "_"};  // the last three: sh's own
  const std::set<std::string> lines = Lines(result.out);
  EXPECT_TRUE(lines.count("PATH=/usr/bin:/bin")) << result.out;
  EXPECT_TRUE(lines.count("cwd=" + dir.path().string())) << result.out;
  for (const std::string& line : lines) {
    if (line.rfind("cwd=", 0) == 0) continue;
    EXPECT_TRUE(allowed.count(line.substr(0, line.find('=')))) << line;
  }
}

TEST(ChildProcessTest, TimeLimitKillsTheWholeGroup) {
  // The shell ignores SIGTERM (so SIGKILL must follow) and leaves a
  // grandchild that must die with it; it prints the grandchild's pid first.
  const ChildResult result =
      RunShell("trap '' TERM; sleep 60 & echo $!; wait; wait", std::chrono::milliseconds(300));

  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.signal, 9);
  EXPECT_NE(DescribeChildResult("sh", result).find("no terminó a tiempo"), std::string::npos);
  const std::string grandchild = config::Trim(result.out);
  ASSERT_FALSE(grandchild.empty());
  // The group was sent SIGKILL, which the sleep cannot ignore; the kernel
  // ends it shortly after (and init may not have reaped it yet). A bound,
  // not a measure: a live sleep would stay for its 60 s.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Gone(grandchild) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Gone(grandchild)) << grandchild;
}

TEST(ChildProcessTest, StopAllChildrenEndsRunningOnesAndRefusesNewOnes) {
  TempDir dir;
  const std::filesystem::path marker = dir.path() / "started";
  ChildResult running;
  std::thread worker([&] {
    running = RunShell("touch " + marker.string() + "; exec sleep 60", std::chrono::seconds(120));
  });
  while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  StopAllChildren();
  worker.join();
  const ChildResult refused = RunShell("exit 0");
  AllowChildren();
  const ChildResult allowed = RunShell("exit 0");

  EXPECT_TRUE(running.stopped);
  EXPECT_FALSE(running.ok());
  EXPECT_FALSE(refused.started);
  EXPECT_TRUE(allowed.ok());
}

}  // namespace
}  // namespace mail
