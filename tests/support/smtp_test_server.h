// A real mail server for the tests (smtp_server.py on Debian's
// python3-aiosmtpd), on 127.0.0.1 and a free port, with STARTTLS under a
// test authority made at start, and AUTH PLAIN/LOGIN when a user is given.
// Each object owns a temporary folder that holds the server's certificates,
// the messages it received and the logs of what clients sent.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct SmtpServerOptions {
  std::string user;          // empty: no AUTH asked
  std::string password;
  bool starttls = true;      // false: STARTTLS not offered (AUTH then taken in clear)
  bool implicit_tls = false; // TLS from the first byte (smtps://)
};

class SmtpTestServer {
 public:
  // Empty when the server can run here; otherwise why not.
  static std::string Unavailable();

  explicit SmtpTestServer(SmtpServerOptions options = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  // Starts the server (again, after Stop, with the same authority) and
  // returns once it listens. False with `error` otherwise.
  bool Start(std::string& error);
  void Stop();

  int port() const { return port_; }
  std::string url() const {
    return (options_.implicit_tls ? "smtps://127.0.0.1:" : "smtp://127.0.0.1:") +
           std::to_string(port_);
  }
  std::filesystem::path folder() const { return folder_; }
  std::filesystem::path ca_file() const { return folder_ / "ca.pem"; }
  std::filesystem::path other_ca_file() const { return folder_ / "other-ca.pem"; }

  // The messages received, in order of arrival.
  std::vector<std::filesystem::path> Messages() const;
  // One JSON line per message: file, mail_from, rcpt_tos.
  std::string Envelopes() const;
  // One line per AUTH attempt: mechanism, login, True/False.
  std::string AuthLog() const;
  // Every byte the clients sent, as the server read it.
  std::string WireLog() const;

 private:
  SmtpServerOptions options_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Whether the tests run under CI (CI=true): a server that cannot run is then
// a failure, not a skip.
bool InCi();

}  // namespace testsupport

// Starts `server`, or skips the test with the reason (fails under CI).
#define QV_START_SMTP_SERVER(server)                                   \
  do {                                                                 \
    const std::string qv_why = testsupport::SmtpTestServer::Unavailable(); \
    if (!qv_why.empty()) {                                             \
      if (testsupport::InCi()) FAIL() << qv_why;                       \
      GTEST_SKIP() << qv_why;                                          \
    }                                                                  \
    std::string qv_error;                                              \
    ASSERT_TRUE((server).Start(qv_error)) << qv_error;                 \
  } while (0)
