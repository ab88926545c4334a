// Instances of the template unit: the --instance name, where it is told
// (status.json, build_info), and --check's test that the metrics address is
// free of other listeners.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "config/cipher.h"
#include "config/trace.h"
#include "platform/recording_platform.h"
#include "shell/command_line.h"
#include "shell/listen_probe.h"
#include "shell/metrics.h"
#include "shell/preflight.h"
#include "shell/status_file.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"

namespace shell {
namespace {

// Each name follows --instance; an accepted one comes back unchanged in line.instance, a refused
// one makes the parse exit with status 2 and output that begins by quoting it. The cases set the
// length limit between 64 and 65 characters, accept an empty name and refuse a slash, a space, a
// parent-directory path and a backslash.
TEST(InstanceTest, InstanceNamesAreCheckedOnTheCommandLine) {
  struct Case {
    std::string name;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{"acme", true},
                                         {"Acme-Norte_2.b", true},
                                         {"", true},
                                         {"a/b", false},
                                         {"acme sa", false},
                                         {"../x", false},
                                         {"a\\x2db", false},
                                         {std::string(64, 'a'), true},
                                         {std::string(65, 'a'), false}}) {
    const ParseResult parsed = ParseCommandLine({"quorix-velmora", "--instance", c.name});
    // parsed.exit is false exactly when the name is accepted, so its negation is compared with the
    // expectation.
    EXPECT_EQ(!parsed.exit, c.accepted) << c.name << ": " << parsed.output;
    if (c.accepted) {
      EXPECT_EQ(parsed.line.instance, c.name);
    } else {
      EXPECT_EQ(parsed.status, 2);
      // rfind from position 0 only matches at the start, so this checks the message begins with
      // the quoted name.
      EXPECT_EQ(parsed.output.rfind("--instance: the name \"" + c.name + "\"", 0), 0u)
          << parsed.output;
    }
  }
}

TEST(InstanceTest, StatusAndMetricsNameTheInstance) {
  ServiceStatus status;
  status.instance = "acme";
  EXPECT_NE(SerializeStatus(status).find("\"instance\": \"acme\""), std::string::npos)
      << SerializeStatus(status);
  status.instance.clear();
  // An empty instance is still written as an empty string, not dropped.
  EXPECT_NE(SerializeStatus(status).find("\"instance\": \"\""), std::string::npos);

  ServiceMetrics metrics("1.0", "headless", StatusClock::now(), "acme");
  // The expected text fixes the label order face, service_instance, version and the value 1.
  EXPECT_NE(metrics.Text().find("quorix_velmora_build_info{face=\"headless\","
                                "service_instance=\"acme\","
                                "version=\"1.0\"} 1"),
            std::string::npos)
      << metrics.Text();
}

// A socket of this process listening on a free loopback port.
class Listener {
 public:
  // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
  // back; if bind, listen or getsockname fails, port_ stays 0, which the tests assert against.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  // Closing releases the port, which the free-port case relies on.
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The second argument of ListenAddressProblem is the pid of the directory's running service: with
// 0 or 1 the held port counts as another process's, while this process's own pid makes it
// acceptable.
TEST(InstanceTest, AMetricsAddressHeldByAnotherProcessIsTold) {
  Listener taken;
  ASSERT_NE(taken.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(taken.port());
  // Held by another process than the service of this directory.
  EXPECT_NE(ListenAddressProblem(address, 0).find("already in use by another process"),
            std::string::npos);
  EXPECT_NE(ListenAddressProblem(address, 1).find("already in use"), std::string::npos);
  // Held by the running service of this directory itself.
  EXPECT_EQ(ListenAddressProblem(address, static_cast<long>(::getpid())), "");
  // Any port, and a port nobody holds.
  EXPECT_EQ(ListenAddressProblem("127.0.0.1:0", 0), "");
  // The inner scope opens and closes a listener, so free_port names a port that was just released
  // and is held by nobody.
  int free_port;
  {
    Listener once;
    free_port = once.port();
  }
  EXPECT_EQ(ListenAddressProblem("127.0.0.1:" + std::to_string(free_port), 0), "");
}

// StatusFilePid gives 0 without status.json and for a non-numeric pid, text that is not JSON, a
// JSON array or an empty file; only a numeric pid field is read back.
TEST(InstanceTest, StatusFilePidReadsTheRunningServicesPid) {
  const auto dir = testsupport::FreshDir("instance-status");
  EXPECT_EQ(StatusFilePid(dir), 0);
  testsupport::WriteFile(dir / "status.json", "{\"pid\": 4242, \"face\": \"headless\"}\n");
  EXPECT_EQ(StatusFilePid(dir), 4242);
  for (const char* bad : {"{\"pid\": \"x\"}", "not json", "[1]", ""}) {
    testsupport::WriteFile(dir / "status.json", bad);
    EXPECT_EQ(StatusFilePid(dir), 0) << bad;
  }
}

// --check names the address and fails when another process listens there.
TEST(InstanceTest, CheckFailsOnAMetricsAddressInUse) {
  Listener taken;
  ASSERT_NE(taken.port(), 0);
  const std::string address = "127.0.0.1:" + std::to_string(taken.port());
  const auto dir = testsupport::FreshDir("instance-check");
  // DSN, USR, PSW, DB and the destination COLL are written encoded through config::Encriptar;
  // Metricas is plain text.
  auto enc = [](const std::string& v) { return config::Encriptar(v, 1); };
  testsupport::WriteFile(
      dir / "Norvo2015.ini",
      "[ODBC_ORIGEN]\r\nDSN=" + enc("QUORIX") + "\r\nUSR=" + enc("sa") + "\r\nPSW=" + enc("pw") +
          "\r\nCOLL=\r\n[ODBC_DESTINO]\r\nDSN=" + enc("VELMORA") + "\r\nUSR=" + enc("sa") +
          "\r\nPSW=" + enc("pw") + "\r\nDB=" + enc("VELMORA") + "\r\nCOLL=" +
          enc("Modern_Spanish_CI_AS") + "\r\n[OTROS]\r\nMetricas=" + address + "\r\n");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("instance-trace"));
  db::Session session(platform, trace);
  // Every connection the factory returns has lSuccess false, so the database checks fail without a
  // server and only the metrics line is examined.
  const auto lines = PreflightChecks(dir, session, [](auto&&...) {
    auto refused = std::make_shared<testsupport::ScriptedConnection>();
    refused->lSuccess = false;
    return refused;
  });
  bool found = false;
  for (const CheckLine& line : lines) {
    if (line.what != "metrics address " + address) continue;
    found = true;
    EXPECT_FALSE(line.ok);
    EXPECT_NE(line.reason.find("already in use by another process"), std::string::npos)
        << line.reason;
  }
  std::string all;
  // The lines are formatted only so a missing metrics line shows everything PreflightChecks
  // returned.
  for (const CheckLine& line : lines) all += FormatCheckLine(line) + "\n";
  EXPECT_TRUE(found) << all;
}

}  // namespace
}  // namespace shell
