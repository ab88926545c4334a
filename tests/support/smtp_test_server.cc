/*
 * Runs a Python SMTP server script as a child process for tests, using a private temporary folder
 * as the only channel between them. Start spawns the script with a minimal environment and waits
 * until the script writes its port file. The accessors then read the messages, envelopes and logs
 * the server leaves in that folder. Stop sends SIGTERM and reaps the child, and the destructor
 * stops it and removes the folder. Unavailable checks once per process for the interpreter, its
 * aiosmtpd module and openssl, so a test can skip before starting anything.
 */
#include "support/smtp_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/files.h"

namespace testsupport {

namespace {

// Spawned by absolute path because posix_spawn does not search PATH; Unavailable probes the same
// path.
constexpr const char* kPython = "/usr/bin/python3";

// A bound, not a measure: how long a server may take to make its
// certificates and listen before the test gives up.
constexpr std::chrono::seconds kStartBound{30};

}  // namespace

bool InCi() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; "1" or "yes" does not.
  return ci != nullptr && std::string(ci) == "true";
}

std::string SmtpTestServer::Unavailable() {
  // The lambda runs once per process because it initializes a function-local static, so the first
  // caller pays for the three probes, two of them shell commands, and later calls get the cached
  // reason.
  static const std::string why = [] {
    if (::access(kPython, X_OK) != 0) return std::string("no hay /usr/bin/python3");
    // env -i clears the environment, so the module is looked up as the spawned server will see it,
    // without the caller's PYTHONPATH.
    if (std::system("env -i /usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0) {
      return std::string("/usr/bin/python3 no tiene aiosmtpd (instale python3-aiosmtpd)");
    }
    if (std::system("openssl version >/dev/null 2>&1") != 0) {
      return std::string("no hay openssl");
    }
    return std::string();
  }();
  return why;
}

SmtpTestServer::SmtpTestServer(SmtpServerOptions options) : options_(std::move(options)) {
  // mkdtemp rewrites the six X's in place, which is why the pattern is a writable string; on
  // failure folder_ stays empty and Start reports that.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-smtp.XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
}

SmtpTestServer::~SmtpTestServer() {
  Stop();
  std::error_code ec;
  // remove_all with an error_code does not throw, so a folder that is already gone or busy does
  // not abort destruction.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool SmtpTestServer::Start(std::string& error) {
  if (folder_.empty()) {
    error = "no temporary folder";
    return false;
  }
  // Any server from an earlier Start is ended first, and the old port file is removed so the wait
  // below cannot read a stale port.
  Stop();
  std::error_code ec;
  std::filesystem::remove(folder_ / "port", ec);
  std::vector<std::string> argv = {kPython, QV_SMTP_SERVER_SCRIPT, "--dir", folder_.string()};
  if (!options_.user.empty()) {
    argv.insert(argv.end(), {"--user", options_.user, "--password", options_.password});
  }
  if (!options_.starttls) argv.push_back("--no-starttls");
  if (options_.implicit_tls) argv.push_back("--implicit-tls");
  std::vector<char*> args;
  // These pointers point into argv's strings, so argv must outlive the posix_spawn call.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  char path_env[] = "PATH=/usr/bin:/bin";
  char lang_env[] = "LANG=C.UTF-8";
  // Only these two variables reach the child, so the server behaves the same whatever the test
  // runner's environment holds.
  char* env[] = {path_env, lang_env, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder_ / "server.log").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both stdout and stderr go to server.log, appended so a restart keeps the earlier run's lines;
  // the error messages below quote this log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  const int rc = ::posix_spawn(&pid_, kPython, &actions, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    error = std::string("cannot start the mail server: ") + std::strerror(rc);
    return false;
  }
  const auto bound = std::chrono::steady_clock::now() + kStartBound;
  // Polls every 20 ms until kStartBound. A non-empty port file means success; a child that exits
  // first is reaped here, so Stop has nothing left to wait for.
  while (std::chrono::steady_clock::now() < bound) {
    const std::string port = ReadFile(folder_ / "port");
    if (!port.empty()) {
      port_ = std::stoi(port);
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "the mail server ended: " + ReadFile(folder_ / "server.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout the child is killed and reaped so it does not outlive the test.
  Stop();
  error = "the mail server did not listen: " + ReadFile(folder_ / "server.log");
  return false;
}

void SmtpTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Blocks until the child is reaped and retries only when a signal interrupts the wait; any other
  // error ends the loop.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<std::filesystem::path> SmtpTestServer::Messages() const {
  std::vector<std::filesystem::path> messages;
  // Files are numbered from 1. The scan stops at the first number with no file, so files after a
  // missing number are not listed.
  for (int n = 1; std::filesystem::exists(folder_ / ("msg-" + std::to_string(n) + ".eml")); ++n) {
    messages.push_back(folder_ / ("msg-" + std::to_string(n) + ".eml"));
  }
  return messages;
}

std::string SmtpTestServer::Envelopes() const { return ReadFile(folder_ / "envelopes.jsonl"); }
std::string SmtpTestServer::AuthLog() const { return ReadFile(folder_ / "auth.log"); }
std::string SmtpTestServer::WireLog() const { return ReadFile(folder_ / "wire.log"); }

}  // namespace testsupport
