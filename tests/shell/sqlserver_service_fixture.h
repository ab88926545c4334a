// The fixture of the tests that run the built service on a real SQL Server
// (only when QV_TEST_SQLSERVER is set): an ERP and a destination database
// made for the test, an ODBC data source named as the ERP database, and a
// program directory whose Norvo2015.ini is saved as the dialog saves it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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

namespace shelltest {

namespace fixture = testsupport::order_fixture;

struct SqlServerServiceTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    std::string error;
    ASSERT_TRUE(testsupport::CreateSqlServerPair(
        session, "E" + std::to_string(getpid()), &pair, &error,
        testsupport::PairLayout::kStagesFromDestination))
        << error;
    Run(fixture::FixtureStatements(pair.destination));
    Run({"INSERT INTO dbo.CONFIGP (EMPRESA,RAZON) VALUES ('01','Distribuidora Uno')"});
    if (HasFatalFailure()) return;

    // The service names the ERP database by its data source, so the data
    // source is named as the database is, and opens it.
    const std::string connection = testsupport::SqlServerConnectionString();
    const char* inherited = std::getenv("ODBCINI");
    if (inherited) inherited_odbcini = inherited;
    const std::string declared =
        testsupport::IniSectionBody(testsupport::ReadFile(inherited ? inherited : "/etc/odbc.ini"),
                  testsupport::ConnectionAttribute(connection, "DSN"));
    ASSERT_FALSE(declared.empty()) << "the data source of QV_TEST_SQLSERVER is not in ODBCINI";
    home = testsupport::FreshDir("sqlserver-service");
    testsupport::WriteFile(home / "odbc.ini",
                           "[" + pair.origin + "]\n" + declared + "Database=" + pair.origin + "\n");
    setenv("ODBCINI", (home / "odbc.ini").c_str(), 1);
    user = testsupport::ConnectionAttribute(connection, "UID");
    password = testsupport::ConnectionAttribute(connection, "PWD");
  }
  void TearDown() override {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
    if (!inherited_odbcini.empty()) setenv("ODBCINI", inherited_odbcini.c_str(), 1);
  }

  void Run(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      std::string error;
      ASSERT_TRUE(db::EJECUTESQL(session, statement, &error)) << error << "\n" << statement;
    }
  }
  long Count(const std::string& table, const std::string& condition = "") {
    db::SqlRow row;
    db::SeekRow(session,
                "SELECT COUNT(*) AS N FROM " + table +
                    (condition.empty() ? "" : " WHERE " + condition),
                row);
    return static_cast<long>(db::VCC(session, row, "N").number());
  }
  std::string Destination(const std::string& table) {
    return "[" + pair.destination + "].dbo." + table;
  }
  // The configuration as the dialog saves it: both connections tested first.
  bool SaveConfiguration(const std::string& origin_password,
                         const std::filesystem::path& credentials = {}) {
    bool complete = false;
    config::TInicio ini = config::TInicio::New(home, credentials, platform, complete);
    ini.cGrabarCredenciales = credentials;
    ini.cDSN = pair.origin;
    ini.cUser = user;
    ini.cPassword = origin_password;
    ini.cCollationOrigen = "";
    ini.cDSNDestino = pair.origin;
    ini.cUserDestino = user;
    ini.cPasswordDestino = password;
    ini.BaseDestino = pair.destination;
    ini.cCollation = "SQL_Latin1_General_CP1_CI_AS";  // required; the servers' default
    ini.cDestinatario = "";
    ini.nLapso = 1;
    // The test engine runs without TLS: the connections ask for none (a new
    // configuration would ask for it).
    ini.oCifradoOrigen.encryption = config::Encryption::kNone;
    ini.oCifradoDestino.encryption = config::Encryption::kNone;
    if (adjust) adjust(ini);
    db::OdbcConnectionChecker checker(platform);
    return ini.Actualizar(platform, checker);
  }
  testsupport::ProgramOutcome Service(const std::string& arguments) {
    return testsupport::RunCommand(std::string(QV_BINARY) + " --headless --home " +
                                   testsupport::ShellQuoted(home.string()) + " " + arguments);
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("sqlserver-service-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
  std::filesystem::path home;
  std::string user, password;
  std::string inherited_odbcini;
  // Changes to the saved configuration beyond the connections (mail keys...).
  std::function<void(config::TInicio&)> adjust;
};

}  // namespace shelltest
