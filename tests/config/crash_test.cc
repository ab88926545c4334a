// Fatal signals in a process with more than one thread: the report is
// written by async-signal-safe means and names every thread's calls and the
// statement it waits on. Each case runs in a child process, watched for a
// hang with a generous limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "config/codepage.h"
#include "config/crash_dump.h"
#include "config/crash_report.h"
#include "config/current_statement.h"
#include "config/error_handler.h"
#include "config/trace.h"
#include "db/session.h"
#include "db/statement.h"
#include "platform/recording_platform.h"
#include "support/debug_info.h"
#include "support/files.h"
#include "support/sqlserver.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Far longer than a report takes; a child still running then is hung.
constexpr int kHangSeconds = 20;

struct ChildEnd {
  bool hung = false;
  int exit_code = -1;  // -1: ended by a signal
};

// Runs `body` in a child process and, once `ready` (a line the child writes
// on the pipe it is given), `then` with the child's pid; waits for the end.
ChildEnd RunChild(const std::function<void(int ready_fd)>& body,
                  const std::function<void(pid_t)>& then = {}) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {true, -1};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    body(pipe_fds[1]);
    _exit(0);
  }
  close(pipe_fds[1]);
  if (then) {
    char byte;
    if (read(pipe_fds[0], &byte, 1) == 1) then(child);
  }
  close(pipe_fds[0]);
  ChildEnd end;
  int status = 0;
  for (int polls = 0;; ++polls) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (polls >= kHangSeconds * 100) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      end.hung = true;
      return end;
    }
    usleep(10 * 1000);
  }
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  return end;
}

void SayReady(int fd) {
  char byte = 'r';
  if (write(fd, &byte, 1) != 1) _exit(3);
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_crash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Report() const {
    std::string text = testsupport::ReadFile(dir_ / "Error.log");
    if (text.empty() || text.back() != '\x1A') return {};
    text.pop_back();
    return FromCp1252(text);
  }

  // The "Threads" section, from its heading to the end.
  static std::string Threads(const std::string& report) {
    size_t at = report.find("\r\nThreads\r\n=======\r\n");
    return at == std::string::npos ? std::string() : report.substr(at);
  }

  fs::path dir_;
};

void* volatile g_block = nullptr;
char g_not_a_chunk[64];

// A write after free into a freed chunk's back link (a chunk too large for
// the per-thread cache, so it waits in the arena's unsorted list); the next
// allocation finds the list corrupted and aborts from inside malloc with the
// arena's lock held. A handler that allocates on this thread waits for that
// lock forever.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
__attribute__((noinline)) void CorruptTheFreeList() {
  char* chunk = static_cast<char*>(std::malloc(4000));
  g_block = std::malloc(64);  // keeps the chunk from merging with the top
  std::free(chunk);
  void* volatile* links = reinterpret_cast<void* volatile*>(chunk);
  links[1] = g_not_a_chunk;
  g_block = std::malloc(5000);
  asm volatile("" ::: "memory");  // keeps this frame: no tail call
}
#pragma GCC diagnostic pop

TEST_F(CrashTest, HeapCorruptionOnASecondThreadLeavesTheReportAndEnds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the write after free itself";
#endif
  ChildEnd end = RunChild([&](int) {
    ERRORSYS(dir_);
    std::thread worker(CorruptTheFreeList);
    worker.join();
  });
  ASSERT_FALSE(end.hung) << "the crash handler hung";
  EXPECT_EQ(end.exit_code, 1);
  std::string report = Report();
  EXPECT_NE(report.find("   Error description: Error SIGABRT/6  Aborted\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("CorruptTheFreeList("), std::string::npos) << report;
  // Both threads are listed; the one that aborted is marked.
  std::string threads = Threads(report);
  EXPECT_NE(threads.find("(received the signal)"), std::string::npos) << report;
  EXPECT_EQ(std::count(threads.begin(), threads.end(), 'T') >= 2, true);
  EXPECT_FALSE(fs::exists(dir_ / kCrashDumpName));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "Error.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

std::atomic<bool> g_in_statement{false};

// Stands for a cycle stuck inside the driver: the statement is in progress
// and the thread blocks until the process ends.
__attribute__((noinline)) void WaitInsideStatement(int ready_fd) {
  StatementInProgress statement("UPDATE dbo.PDAENCA SET PROCESADO = 1\r\nWHERE NUMERO = 7");
  SayReady(ready_fd);
  int never[2];
  if (pipe(never) == 0) {
    char byte;
    while (read(never[0], &byte, 1) != 0) {
    }
  }
}

// systemd's watchdog sends SIGABRT to the main process; it reaches the idle
// main thread, and the report must still show the statement the cycle's
// thread is stuck in.
TEST_F(CrashTest, WatchdogAbortShowsEveryThreadWithItsStatement) {
  const pid_t parent = getpid();
  ChildEnd end = RunChild(
      [&](int ready_fd) {
        umask(0);  // the report's mode does not depend on it
        ERRORSYS(dir_);
        // As the service after start-up: no core, no ptrace of it, and the
        // report is still written (the process reads only its own /proc).
        prctl(PR_SET_DUMPABLE, 0);
        // A thread that blocks every signal cannot answer; it is listed all
        // the same and the report does not wait for it.
        std::thread deaf([] {
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_BLOCK, &all, nullptr);
          for (;;) pause();
        });
        std::thread cycle(WaitInsideStatement, ready_fd);
        for (;;) pause();  // the idle main loop
      },
      [](pid_t child) { kill(child, SIGABRT); });
  ASSERT_FALSE(end.hung) << "the crash handler hung";
  EXPECT_EQ(end.exit_code, 1);
  std::string report = Report();
  EXPECT_NE(report.find("   Error description: Error SIGABRT/6  Aborted, sent by process " +
                        std::to_string(parent) + "\r\n"),
            std::string::npos)
      << report;
  std::string threads = Threads(report);
  const std::string statement =
      "      Statement: UPDATE dbo.PDAENCA SET PROCESADO = 1  WHERE NUMERO = 7\r\n";
  size_t at = threads.find(statement);
  ASSERT_NE(at, std::string::npos) << report;
  // The statement's thread lists its own calls after it.
  EXPECT_NE(threads.find("WaitInsideStatement(", at), std::string::npos) << report;
  EXPECT_NE(threads.find("\r\n      (did not answer)\r\n"), std::string::npos) << report;
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "Error.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Whether thread `tid` of this process sleeps (state S in its stat line).
bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S';
}

bool Exec(db::Session& session, const std::string& sql) {
  return db::EJECUTESQL(session, sql);
}

// The same on the T-SQL engine, through the access layer and the driver: one
// session holds a row in an open transaction, the cycle's thread updates the
// same row and waits on the lock inside the driver; the watchdog's SIGABRT
// comes to the idle main thread.
TEST_F(CrashTest, WatchdogAbortNamesTheStatementWaitingOnALock) {
  QV_REQUIRE_SQLSERVER();
  const std::string database = "QVT_CRASH_" + std::to_string(getpid());
  auto drop = [&] {
    ui::RecordingPlatform platform;
    MonitorTrace trace(dir_);
    db::Session dropper(platform, trace);
    if (!testsupport::ConnectToSqlServer(dropper)) return;
    Exec(dropper, "USE [master]");
    // The crashed child's sessions may take a moment to end on the server.
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (Exec(dropper, "IF DB_ID('" + database + "') IS NOT NULL DROP DATABASE [" +
                           database + "]")) {
        break;
      }
      usleep(250 * 1000);
    }
    dropper.OODBC->End();
  };
  {
    drop();
    ui::RecordingPlatform platform;
    MonitorTrace trace(dir_);
    db::Session setup(platform, trace);
    ASSERT_TRUE(testsupport::ConnectToSqlServer(setup));
    std::string error;
    ASSERT_TRUE(db::EJECUTESQL(setup, "CREATE DATABASE [" + database + "]", &error)) << error;
    ASSERT_TRUE(Exec(setup, "USE [" + database + "]"));
    ASSERT_TRUE(Exec(setup, "CREATE TABLE dbo.QV_ESPERA (K INT PRIMARY KEY, V INT)"));
    ASSERT_TRUE(Exec(setup, "INSERT INTO dbo.QV_ESPERA (K, V) VALUES (1, 0)"));
    setup.OODBC->End();
  }
  const std::string waiting = "UPDATE dbo.QV_ESPERA SET V = 3 WHERE K = 1";
  ChildEnd end = RunChild(
      [&](int ready_fd) {
        ERRORSYS(dir_);
        ui::RecordingPlatform platform;
        MonitorTrace trace(dir_);
        db::Session holder(platform, trace);
        if (!testsupport::ConnectToSqlServer(holder) ||
            !Exec(holder, "USE [" + database + "]") || !Exec(holder, "BEGIN TRANSACTION") ||
            !Exec(holder, "UPDATE dbo.QV_ESPERA SET V = 2 WHERE K = 1")) {
          _exit(4);
        }
        std::atomic<pid_t> cycle_tid{0};
        std::atomic<bool> finished{false};
        std::thread cycle([&] {
          ui::RecordingPlatform cycle_platform;
          db::Session session(cycle_platform, trace);
          if (!testsupport::ConnectToSqlServer(session) ||
              !Exec(session, "USE [" + database + "]")) {
            _exit(5);
          }
          cycle_tid = static_cast<pid_t>(syscall(SYS_gettid));
          Exec(session, waiting);
          finished = true;
        });
        // Ready once the cycle's thread sleeps inside the driver.
        for (int polls = 0; polls < kHangSeconds * 100; ++polls) {
          if (finished) _exit(6);  // the statement did not wait on the lock
          if (cycle_tid != 0 && ThreadSleeps(cycle_tid)) break;
          usleep(10 * 1000);
        }
        SayReady(ready_fd);
        for (;;) pause();
      },
      [](pid_t child) { kill(child, SIGABRT); });
  drop();
  ASSERT_FALSE(end.hung) << "the crash handler hung";
  ASSERT_EQ(end.exit_code, 1) << "4: no holding session, 5: no cycle session, 6: no wait";
  std::string report = Report();
  EXPECT_NE(report.find("Error SIGABRT/6  Aborted, sent by process "), std::string::npos)
      << report;
  std::string threads = Threads(report);
  size_t at = threads.find("      Statement: " + waiting + "\r\n");
  ASSERT_NE(at, std::string::npos) << report;
  // Its calls go through the access layer's execution.
  EXPECT_NE(threads.find("db::EJECUTESQL(", at), std::string::npos) << report;
}

// Neither the dump nor Error.log is written through a symbolic link planted
// in the program directory; the link's target keeps its content.
TEST_F(CrashTest, SymbolicLinksAreNotFollowed) {
  const fs::path target = dir_ / "passwd";
  testsupport::WriteFile(target, "root:x:0:0::/root:/bin/sh\n");
  for (const char* name : {"Error.log", kCrashDumpName}) {
    SCOPED_TRACE(name);
    fs::remove(dir_ / "Error.log");
    fs::remove(dir_ / kCrashDumpName);
    fs::create_symlink(target, dir_ / name);
    ChildEnd end = RunChild([&](int) {
      ERRORSYS(dir_);
      raise(SIGSEGV);
    });
    ASSERT_FALSE(end.hung);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / name));
  }
  // Written in this process too (a recoverable error's report).
  fs::remove(dir_ / kCrashDumpName);
  fs::remove(dir_ / "Error.log");
  fs::create_symlink(target, dir_ / "Error.log");
  EXPECT_FALSE(WriteErrorLog(dir_, "report\r\n"));
  EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
  // A hard link to another file is not written either.
  fs::remove(dir_ / "Error.log");
  fs::create_hard_link(target, dir_ / "Error.log");
  EXPECT_FALSE(WriteErrorLog(dir_, "report\r\n"));
  EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
}

TEST_F(CrashTest, AnOlderReportBecomesOwnerOnly) {
  testsupport::WriteFile(dir_ / "Error.log", "old");
  fs::permissions(dir_ / "Error.log", fs::perms(0644));
  ASSERT_TRUE(WriteErrorLog(dir_, "new\r\n"));
  EXPECT_EQ(fs::status(dir_ / "Error.log").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(testsupport::ReadFile(dir_ / "Error.log"), "new\r\n\x1A");
}

__attribute__((noinline)) std::uintptr_t HereAddress() {
  return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

__attribute__((noinline)) std::uintptr_t CallSiteInRecoveryTest() {
  std::uintptr_t a = HereAddress();
  asm volatile("" ::: "memory");
  return a;
}

// A dump whose helper never ran is made into Error.log at the next start,
// named against the mappings it recorded; a file that is not a dump stays.
TEST_F(CrashTest, ADumpLeftBehindBecomesTheReportAtTheNextStart) {
  std::ostringstream maps;
  maps << std::ifstream("/proc/self/maps").rdbuf();
  std::ostringstream dump;
  const std::string statement = "SELECT 1\nFROM DUAL";
  dump << "QV-CRASH 1\nexe /usr/bin/quorix-velmora\nsignal 11\ncode 1\naddress 0x10\n"
       << "time 1700000000\npid 42\nstarted 1699996277\nrss 2\npeak 4\n"
       << "thread 42 fault\nname quorix-velmora\n"
       << "statement " << statement.size() << "\n" << statement << "\n"
       << "frame 0x" << std::hex << CallSiteInRecoveryTest() << std::dec << "\nend\n"
       << "thread 43 silent\nend\n"
       << "maps\n" << maps.str();
  testsupport::WriteFile(dir_ / kCrashDumpName, dump.str());
  RecoverCrashReport(dir_);
  EXPECT_FALSE(fs::exists(dir_ / kCrashDumpName));
  std::string report = Report();
  EXPECT_NE(report.find("   Error description: Error SIGSEGV/11  Segmentation fault at address "
                        "0x10\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("      Tiempo de uso : 1 hours 2 mins 3 secs \r\n"), std::string::npos);
  EXPECT_NE(report.find("      Actual  Value:       2048 bytes\r\n"), std::string::npos);
  EXPECT_NE(report.find("   Thread 42 quorix-velmora (received the signal)\r\n"
                        "      Statement: SELECT 1 FROM DUAL\r\n"
                        "      Called from: "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("CallSiteInRecoveryTest("), std::string::npos) << report;
  EXPECT_NE(report.find("   Thread 43 ?\r\n      (did not answer)\r\n"), std::string::npos)
      << report;

  fs::remove(dir_ / "Error.log");
  for (const std::string& bad : {std::string("not a dump"),
                                 std::string("QV-CRASH 1\nthread 1\nstatement 99\nshort\n")}) {
    testsupport::WriteFile(dir_ / kCrashDumpName, bad);
    RecoverCrashReport(dir_);
    EXPECT_TRUE(fs::exists(dir_ / kCrashDumpName)) << bad;
    EXPECT_FALSE(fs::exists(dir_ / "Error.log")) << bad;
  }
}

// The statement in progress is this thread's own and is cut to the buffer.
TEST(CurrentStatementTest, PerThreadAndBounded) {
  char text[kCurrentStatementBytes + 8];
  EXPECT_EQ(CurrentStatement(text, sizeof text), 0u);
  {
    StatementInProgress statement("SELECT 1");
    ASSERT_EQ(CurrentStatement(text, sizeof text), 8u);
    EXPECT_EQ(std::string(text, 8), "SELECT 1");
    size_t other = 99;
    std::thread([&] { other = CurrentStatement(text, sizeof text); }).join();
    EXPECT_EQ(other, 0u);
  }
  EXPECT_EQ(CurrentStatement(text, sizeof text), 0u);
  StatementInProgress long_one(std::string(kCurrentStatementBytes + 100, 'x'));
  EXPECT_EQ(CurrentStatement(text, sizeof text), kCurrentStatementBytes);
  EXPECT_EQ(CurrentStatement(text, 5), 5u);
}

}  // namespace
}  // namespace config
