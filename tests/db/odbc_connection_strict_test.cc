// A strict connection's parts: the freetds.conf section and connection string
// composed from a data source, the data source read from odbc.ini, and the
// file FREETDSCONF names while the driver connects. The certificate checks
// themselves run against a TLS server in tests/wire.
#include "db/odbc_connection_strict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "db/odbc_connection.h"
#include "db_fixture.h"
#include "support/files.h"

namespace {

using config::Encryption;
using db::DataSourceEntries;
using dbtest::DbTest;

// A FreeTDS data source as its odbc.ini entries would give it. The two carried entries are passed
// on unchanged into the connection string.
DataSourceEntries FreeTdsSource(std::string server) {
  DataSourceEntries source;
  source.driver = "FreeTDS";
  source.server = std::move(server);
  source.port = "1433";
  source.tds_version = "7.4";
  source.carried = {{"Database", "ERP"}, {"ClientCharset", "UTF-8"}};
  return source;
}

// The result is a single section named qv-estricto. Strict mode adds encryption require, the
// system CA and the hostname check. The password holding ';' is wrapped in braces. Carried entries
// follow in order, then the encryption settings, and the host is reported back.
TEST(StrictConnect, ComposesOneSectionThatVerifiesTheServer) {
  const db::StrictConnect made = db::ComposeStrictConnect(
      "ORIGEN", FreeTdsSource("sql.example.com"), "sa", "p;w", {Encryption::kStrict, ""});
  ASSERT_EQ(made.error, "");
  EXPECT_EQ(made.freetds_conf,
            "[qv-estricto]\n\thost = sql.example.com\n\tport = 1433\n\ttds version = 7.4\n"
            "\tencryption = require\n\tca file = system\n\tcheck certificate hostname = yes\n");
  EXPECT_EQ(made.connection_string,
            "DRIVER=FreeTDS;SERVERNAME=qv-estricto;UID=sa;PWD={p;w};Database=ERP;"
            "ClientCharset=UTF-8;Encryption=require;ca file=system;"
            "check certificate hostname=yes");
  EXPECT_EQ(made.host, "sql.example.com");
}

// How Server names the host, and what reaches the section.
TEST(StrictConnect, ReadsServerAsTheDriverDoes) {
  // In "host,port" the part after the comma is the port, but an explicit Port wins over it. A
  // backslash gives an instance line. Address replaces the host even when Server is empty. A
  // driver given as a library path is still accepted.
  struct Case {
    std::string server, port, address, want;
  } cases[] = {
      {"sql.example.com,1500", "", "", "\thost = sql.example.com\n\tport = 1500\n"},
      {"sql.example.com,1500", "1433", "", "\thost = sql.example.com\n\tport = 1433\n"},
      {"sql.example.com\\ERP", "", "", "\thost = sql.example.com\n\tinstance = ERP\n"},
      {"sql.example.com", "", "10.0.0.5", "\thost = 10.0.0.5\n"},
      {"", "", "10.0.0.5", "\thost = 10.0.0.5\n"},
  };
  for (const Case& c : cases) {
    DataSourceEntries source;
    source.driver = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
    source.server = c.server;
    source.port = c.port;
    source.address = c.address;
    const db::StrictConnect made =
        db::ComposeStrictConnect("D", source, "", "", {Encryption::kStrict, ""});
    ASSERT_EQ(made.error, "") << c.server;
    // Only the section before the encryption line is compared.
    EXPECT_EQ(made.freetds_conf.substr(0, made.freetds_conf.find("\tencryption")),
              "[qv-estricto]\n" + c.want)
        << c.server;
  }
}

// What cannot be made strict is refused with the reason, never connected
// without the checks.
TEST(StrictConnect, RefusesWhatItCannotVerify) {
  // Every refusal must start with "Cifrado=estricto: ", contain its reason fragment, and leave the
  // connection string empty. The causes are: no Driver, no Server, a server taken from
  // freetds.conf through Servername, a CA file that is missing or is a folder, and a line break in
  // the server or the CA path, which would otherwise add lines to the section.
  const std::filesystem::path dir = testsupport::FreshDir("strict-refusals");
  const std::string ca = (dir / "ca.pem").string();
  // Only a partial header is written. The test expects the CA file only to need to be readable, so
  // its content is not checked here.
  testsupport::WriteFile(ca, "-----BEGIN CERTIFICATE-----\n");
  DataSourceEntries no_driver = FreeTdsSource("h");
  no_driver.driver.clear();
  DataSourceEntries by_freetds_conf = FreeTdsSource("");
  by_freetds_conf.servername = "ERPBOX";
  struct Case {
    DataSourceEntries source;
    std::string ca, why;
  } cases[] = {
      {no_driver, "", "no se encuentra en odbc.ini o no dice su Driver"},
      {FreeTdsSource(""), "", "no nombra su servidor con Server=;"},
      {by_freetds_conf, "", "lo toma de freetds.conf con Servername="},
      {FreeTdsSource("h"), (dir / "missing.pem").string(), "missing.pem no se puede leer"},
      {FreeTdsSource("h"), dir.string(), "strict-refusals no se puede leer como archivo"},
      {FreeTdsSource("h\n\tca file = /tmp/any.pem"), ca, "saltos de linea"},
      {FreeTdsSource("h"), ca + "\ncheck certificate hostname = no", "no se puede leer"},
  };
  for (const Case& c : cases) {
    const db::StrictConnect made =
        db::ComposeStrictConnect("ORIGEN", c.source, "sa", "x", {Encryption::kStrict, c.ca});
    EXPECT_EQ(made.error.rfind("Cifrado=estricto: ", 0), 0u) << made.error;
    EXPECT_NE(made.error.find(c.why), std::string::npos) << made.error;
    EXPECT_EQ(made.connection_string, "");
  }
  // A readable CA file passes.
  EXPECT_EQ(db::ComposeStrictConnect("O", FreeTdsSource("h"), "", "", {Encryption::kStrict, ca})
                .error,
            "");
}

TEST(StrictConnect, ReadsTheDataSourceFromOdbcIni) {
  const std::filesystem::path dir = testsupport::FreshDir("strict-odbcini");
  testsupport::WriteFile(dir / "odbc.ini",
                         "[QV_STRICT_READ]\nDriver = FreeTDS\nServer = sql.example.com\n"
                         "Port = 1500\nTDS_Version = 7.4\nClientCharset = UTF-8\n"
                         "Database = ERP\n");
  // ODBCINI is saved and then put back, or unset if it was unset, before any expectation, so later
  // tests see the environment they started with.
  const char* inherited = std::getenv("ODBCINI");
  const std::optional<std::string> saved =
      inherited ? std::optional<std::string>(inherited) : std::nullopt;
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  const DataSourceEntries source = db::ReadDataSource("QV_STRICT_READ");
  // A source that odbc.ini does not list comes back with an empty driver.
  const DataSourceEntries missing = db::ReadDataSource("QV_STRICT_NO_SUCH_SOURCE");
  if (saved) {
    setenv("ODBCINI", saved->c_str(), 1);
  } else {
    unsetenv("ODBCINI");
  }
  EXPECT_EQ(source.driver, "FreeTDS");
  EXPECT_EQ(source.server, "sql.example.com");
  EXPECT_EQ(source.port, "1500");
  EXPECT_EQ(source.tds_version, "7.4");
  const std::vector<std::pair<std::string, std::string>> carried = {{"Database", "ERP"},
                                                                    {"ClientCharset", "UTF-8"}};
  EXPECT_EQ(source.carried, carried);
  EXPECT_EQ(missing.driver, "");
}

TEST(StrictConnect, FreeTdsConfIsNamedOnlyDuringTheConnect) {
  setenv("FREETDSCONF", "/etc/freetds/freetds.conf", 1);
  std::string seen_path, seen_text, error;
  // Inside the callback FREETDSCONF names a temporary file holding exactly the given section.
  // Afterwards that file is gone and the earlier value is back.
  ASSERT_TRUE(db::WithFreeTdsConf(
      "[qv-estricto]\n\thost = h\n",
      [&] {
        seen_path = std::getenv("FREETDSCONF");
        seen_text = testsupport::ReadFile(seen_path);
      },
      &error))
      << error;
  EXPECT_EQ(seen_text, "[qv-estricto]\n\thost = h\n");
  EXPECT_FALSE(std::filesystem::exists(seen_path));
  EXPECT_STREQ(std::getenv("FREETDSCONF"), "/etc/freetds/freetds.conf");
  unsetenv("FREETDSCONF");
  // When FREETDSCONF was unset before the call, it is unset again afterwards.
  ASSERT_TRUE(db::WithFreeTdsConf("", [] {}, &error));
  EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);
}

// Through the connection itself: a data source that does not name its server
// (here SQLite's) is refused under "estricto" with the reason, and told.
TEST_F(DbTest, StrictConnectionToASourceWithoutServerIsRefused) {
  // In strict mode the SQLite source, which names no server, fails to connect. The error names the
  // data source, and the same reason appears in what the platform recorded.
  const auto connection =
      db::TOdbc::New(platform_, env_.sqlite_dsn, "", "", {}, {Encryption::kStrict, ""});
  EXPECT_FALSE(connection->lSuccess);
  EXPECT_NE(connection->cError.find("Cifrado=estricto: el origen de datos \"" + env_.sqlite_dsn +
                                    "\" no nombra su servidor"),
            std::string::npos)
      << connection->cError;
  EXPECT_NE(platform_.Transcript().find("no nombra su servidor"), std::string::npos)
      << platform_.Transcript();
  // Without "estricto" the same source opens.
  EXPECT_TRUE(db::TOdbc::New(platform_, env_.sqlite_dsn, "", "")->lSuccess);
}

}  // namespace
