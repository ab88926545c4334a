// What crosses the network during a whole export, captured on the loopback
// interface while the real executable runs against the T-SQL engine. Run by
// wire_test.sh, which starts an engine of its own with TLS on (a certificate
// made at test time; the client chooses whether to encrypt) and names it in
// QV_WIRE_PORT,
// QV_WIRE_CA (the authority that signed the server's certificate, issued to
// "localhost") and QV_WIRE_OTHER_CA (an authority that did not). QV_WIRE_KEEP,
// when set, names a folder that keeps the captures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/cursor.h"
#include "db/lookups.h"
#include "db/odbc_connection.h"
#include "db/statement.h"
#include "platform/recording_platform.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/order_fixture.h"
#include "support/run_program.h"
#include "support/sqlserver.h"
#include "wire/packet_capture.h"

namespace {

namespace fixture = testsupport::order_fixture;

// The company's name in the ERP: the first start reads it and writes it into
// EMPRESAS, so it crosses the network (as a varchar, in single bytes).
constexpr const char* kCompanyName = "Distribuidora Quimera Azul";
// A customer's name in the ERP. The export copies the customers inside the
// server (INSERT ... SELECT), so it must not cross at all; the test looks for
// it under TLS all the same.
constexpr const char* kCustomerName = "Ferreteria Ombu Nueve";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The data source's lines with its Server replaced by `server`.
std::string WithServer(const std::string& declared, const std::string& server) {
  std::string out;
  size_t start = 0;
  while (start < declared.size()) {
    size_t end = declared.find('\n', start);
    if (end == std::string::npos) end = declared.size();
    const std::string line = declared.substr(start, end - start);
    out += (line.rfind("Server=", 0) == 0 ? "Server=" + server : line) + "\n";
    start = end + 1;
  }
  return out;
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = std::atoi(Env("QV_WIRE_PORT").c_str());
    if (port == 0) GTEST_SKIP() << "QV_WIRE_PORT is not set: run through wire_test.sh";
    QV_REQUIRE_SQLSERVER();
    std::string error;
    ASSERT_TRUE(testsupport::CreateSqlServerPair(
        session, "W" + std::to_string(getpid()), &pair, &error,
        testsupport::PairLayout::kStagesFromDestination))
        << error;
    Run(fixture::FixtureStatements(pair.destination));
    Run({std::string("INSERT INTO dbo.CONFIGP (EMPRESA,RAZON) VALUES ('01','") + kCompanyName +
             "')",
         std::string("UPDATE dbo.MAEEN SET NOKOEN='") + kCustomerName + "' WHERE KOEN='C002'"});
    if (HasFatalFailure()) return;

    const std::string connection = testsupport::SqlServerConnectionString();
    const char* inherited = std::getenv("ODBCINI");
    if (inherited) inherited_odbcini = inherited;
    declared = testsupport::IniSectionBody(
        testsupport::ReadFile(inherited ? inherited : "/etc/odbc.ini"),
        testsupport::ConnectionAttribute(connection, "DSN"));
    ASSERT_FALSE(declared.empty()) << "the data source of QV_TEST_SQLSERVER is not in ODBCINI";
    home = testsupport::FreshDir("wire-" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    DeclareServer("127.0.0.1");
    setenv("ODBCINI", (home / "odbc.ini").c_str(), 1);
    user = testsupport::ConnectionAttribute(connection, "UID");
    password = testsupport::ConnectionAttribute(connection, "PWD");
  }
  void TearDown() override {
    if (!inherited_odbcini.empty()) setenv("ODBCINI", inherited_odbcini.c_str(), 1);
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }

  // The service's data source (named as the ERP database, which it opens),
  // reaching the server by `server`.
  // The service's data source (named as the ERP database, which it opens)
  // reaching the server by `server`; and beside it one data source for each
  // name of the server, "<database>@<name>". unixODBC caches what it read of
  // a data source, to the second: a test that needs another name uses the
  // data source of that name rather than rewriting one it has read.
  void DeclareServer(const std::string& server) {
    std::string text;
    for (const auto& [name, host] : {std::pair{pair.origin, server},
                                     std::pair{pair.origin + "@localhost", std::string("localhost")},
                                     std::pair{pair.origin + "@127.0.0.1", std::string("127.0.0.1")}}) {
      text += "[" + name + "]\n" + WithServer(declared, host) + "Database=" + pair.origin + "\n";
    }
    testsupport::WriteFile(home / "odbc.ini", text);
  }
  void Run(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      std::string error;
      ASSERT_TRUE(db::EJECUTESQL(session, statement, &error)) << error << "\n" << statement;
    }
  }
  long Count(const std::string& table, const std::string& condition) {
    db::SqlRow row;
    db::SeekRow(session, "SELECT COUNT(*) AS N FROM " + table + " WHERE " + condition, row);
    return static_cast<long>(db::VCC(session, row, "N").number());
  }
  // Both connections with `security`, saved as the dialog saves them (each
  // connection tested first).
  bool SaveConfiguration(const config::ConnectionSecurity& security) {
    bool complete = false;
    config::TInicio ini = config::TInicio::New(home, {}, platform, complete);
    ini.cDSN = pair.origin;
    ini.cUser = user;
    ini.cPassword = password;
    ini.cCollationOrigen = "";
    ini.cDSNDestino = pair.origin;
    ini.cUserDestino = user;
    ini.cPasswordDestino = password;
    ini.BaseDestino = pair.destination;
    ini.cCollation = "SQL_Latin1_General_CP1_CI_AS";
    ini.cDestinatario = "";
    ini.nLapso = 1;
    ini.oCifradoOrigen = security;
    ini.oCifradoDestino = security;
    db::OdbcConnectionChecker checker(platform);
    return ini.Actualizar(platform, checker);
  }
  // A whole "--once export" of the executable, captured; the capture's bytes.
  std::string CapturedExport() {
    wiretest::PacketCapture capture(home / "export.pcap", port);
    std::string error;
    if (!capture.Start(&error)) {
      ADD_FAILURE() << "tcpdump cannot capture: " << error;
      return {};
    }
    const testsupport::ProgramOutcome run = testsupport::RunCommand(
        std::string(QV_BINARY) + " --headless --home " +
        testsupport::ShellQuoted(home.string()) + " --once export");
    const std::string bytes = capture.Stop();
    // QV_WIRE_KEEP names a folder that keeps the captures, to look at by hand.
    if (const std::string keep = Env("QV_WIRE_KEEP"); !keep.empty()) {
      testsupport::WriteFile(std::filesystem::path(keep) / (home.filename().string() + ".pcap"),
                             bytes);
    }
    EXPECT_EQ(run.status, 0) << run.out;
    // The names went where the export takes them.
    EXPECT_EQ(Count("EMPRESAS", std::string("RAZON='") + kCompanyName + "'"), 1) << run.out;
    EXPECT_GE(Count("[" + pair.destination + "].dbo.CLIENTES",
                    std::string("RAZON_SOCIAL='") + kCustomerName + "'"),
              1)
        << run.out;
    EXPECT_GT(bytes.size(), 10000u) << "the capture holds almost nothing: " << home;
    return bytes;
  }
  // Opens one connection with `security` to the server by its name `server`.
  std::shared_ptr<db::TOdbc> Connect(const std::string& server,
                                     const config::ConnectionSecurity& security) {
    return db::TOdbc::New(platform, pair.origin + "@" + server, user, password, {}, security);
  }

  int port = 0;
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("wire-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
  std::filesystem::path home;
  std::string declared, user, password, inherited_odbcini;
};

// What a listener sees when the service asks for no encryption: the login and
// the data. This proves that the capture and the search can find them.
TEST_F(WireTest, UnencryptedExportShowsTheLoginAndTheData) {
  ASSERT_TRUE(SaveConfiguration({config::Encryption::kNone, ""})) << platform.Transcript();
  const std::string bytes = CapturedExport();
  EXPECT_TRUE(wiretest::CarriesPassword(bytes, password)) << home;
  EXPECT_TRUE(wiretest::Carries(bytes, kCompanyName)) << home;
}

TEST_F(WireTest, EncryptedExportShowsNeitherTheLoginNorTheData) {
  ASSERT_TRUE(SaveConfiguration({config::Encryption::kRequired, ""})) << platform.Transcript();
  const std::string bytes = CapturedExport();
  EXPECT_FALSE(wiretest::CarriesPassword(bytes, password)) << home;
  EXPECT_FALSE(wiretest::Carries(bytes, kCompanyName)) << home;
  EXPECT_FALSE(wiretest::Carries(bytes, kCustomerName)) << home;
  // Nor the statements' text.
  EXPECT_FALSE(wiretest::Carries(bytes, "INSERT INTO")) << home;
}

// "estricto" verifies the server's certificate against CA= and its name
// against the data source's Server; "si" verifies nothing.
TEST_F(WireTest, StrictConnectionVerifiesTheAuthorityAndTheHostName) {
  const std::string ca = Env("QV_WIRE_CA");
  const std::string other_ca = Env("QV_WIRE_OTHER_CA");
  ASSERT_FALSE(ca.empty() || other_ca.empty()) << "QV_WIRE_CA and QV_WIRE_OTHER_CA are not set";
  using config::Encryption;
  struct Case {
    const char* what;
    std::string server;
    Encryption mode;
    std::string ca;
    bool connects;
  };
  const Case cases[] = {
      {"its authority, its name", "localhost", Encryption::kStrict, ca, true},
      {"another authority", "localhost", Encryption::kStrict, other_ca, false},
      {"the system's authorities", "localhost", Encryption::kStrict, "", false},
      {"a name the certificate does not carry", "127.0.0.1", Encryption::kStrict, ca, false},
      {"si: no verification", "127.0.0.1", Encryption::kRequired, other_ca, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<db::TOdbc> connection = Connect(c.server, {c.mode, c.ca});
    EXPECT_EQ(connection->lSuccess, c.connects) << connection->cError;
    if (connection->lSuccess) {
      EXPECT_EQ(connection->cDSN, pair.origin + "@" + c.server);
    } else {
      // The refusal says what was checked.
      EXPECT_NE(connection->cError.find("Cifrado=estricto"), std::string::npos)
          << connection->cError;
      EXPECT_NE(connection->cError.find("\"" + c.server + "\""), std::string::npos)
          << connection->cError;
    }
    connection->End();
  }
}

// A whole export under "estricto", with the data source naming the server as
// its certificate does.
TEST_F(WireTest, StrictExportShowsNeitherTheLoginNorTheData) {
  DeclareServer("localhost");
  ASSERT_TRUE(SaveConfiguration({config::Encryption::kStrict, Env("QV_WIRE_CA")}))
      << platform.Transcript();
  const std::string bytes = CapturedExport();
  EXPECT_FALSE(wiretest::CarriesPassword(bytes, password)) << home;
  EXPECT_FALSE(wiretest::Carries(bytes, kCompanyName)) << home;
  EXPECT_FALSE(wiretest::Carries(bytes, "INSERT INTO")) << home;
}

}  // namespace
