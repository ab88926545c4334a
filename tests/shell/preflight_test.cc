// --check. On the scripted database double: it sends nothing but reads, and
// lists a line for every ERP table and every destination table. On a real
// server (QV_TEST_SQLSERVER): a pair of databases made from schema/ with an
// active company passes every check; a missing ERP table, a missing ERP
// column and a destination table with its columns in another order each fail
// with the reason, and the exit status is 2.
#include "shell/preflight.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "config/cipher.h"
#include "db/statement.h"
#include "export/column_order.h"
#include "export/erp_columns.h"
#include "export/table_layouts.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/schema_ddl.h"
#include "support/scripted_db.h"
#include "support/sqlserver.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

// A program directory whose INI names `destination` as the destination
// database; the connection values are the opener's business.
std::filesystem::path ProgramDir(const std::string& name, const std::string& destination,
                                 const std::string& others = "") {
  const std::filesystem::path dir = testsupport::FreshDir(name);
  auto enc = [](const std::string& v) { return config::Encriptar(v, 1); };
  testsupport::WriteFile(
      dir / "Norvo2015.ini",
      "[ODBC_ORIGEN]\r\nDSN=" + enc("QUORIX") + "\r\nUSR=" + enc("sa") + "\r\nPSW=" +
          enc("pw") + "\r\nCOLL=\r\n[ODBC_DESTINO]\r\nDSN=" + enc("VELMORA") + "\r\nUSR=" +
          enc("sa") + "\r\nPSW=" + enc("pw") + "\r\nDB=" + enc(destination) + "\r\nCOLL=" +
          enc("Modern_Spanish_CI_AS") + "\r\n[OTROS]\r\n" + others);
  return dir;
}

std::string Text(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const CheckLine& line : lines) text += FormatCheckLine(line) + "\n";
  return text;
}

const CheckLine* Find(const std::vector<CheckLine>& lines, const std::string& what) {
  for (const CheckLine& line : lines) {
    if (line.what == what) return &line;
  }
  return nullptr;
}

TEST(PreflightTest, IncompleteConfigurationIsTheOnlyLine) {
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("preflight-trace"));
  db::Session session(platform, trace);
  const auto dir = testsupport::FreshDir("preflight-empty");
  int opened = 0;
  const auto lines = PreflightChecks(dir, session, [&](auto&&...) {
    ++opened;
    return std::shared_ptr<db::Connection>();
  });
  ASSERT_EQ(lines.size(), 1u) << Text(lines);
  EXPECT_EQ(FormatCheckLine(lines[0]), "FAIL configuration " + (dir / "Norvo2015.ini").string() +
                                           ": incomplete; run quorix-velmora --configure");
  EXPECT_EQ(opened, 0);
}

// Whatever the tables hold, the check only reads: every statement it sends is
// a SELECT. Here no table answers, so every table is said to be missing.
TEST(PreflightTest, SendsOnlyReadsAndNamesEveryTable) {
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("preflight-trace"));
  db::Session session(platform, trace);
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  db->OnPrefix("SELECT DB_NAME()").Returns({{"N", SQL_VARCHAR, 30, 0}}, {{"QUORIX"}});
  db->OnRegex("INFORMATION_SCHEMA.TABLES$").Returns({{"N", SQL_INTEGER, 10, 0}}, {{"40"}});
  db->OnRegex("INFORMATION_SCHEMA.COLUMNS").Returns({{"COLUMN_NAME", SQL_VARCHAR, 128, 0}}, {});
  db->lSuccess = true;
  const auto dir = ProgramDir("preflight-scripted", "VELMORA",
                              "Tiempo de consulta=diez\r\nMetricas=localhost:9464\r\n"
                              "Reintentar pedidos=media hora\r\n"
                              "Pedidos por ciclo=todos\r\n");
  // The destination's connection is opened first, asked only how it hands
  // text over and whether it is encrypted, and ended.
  auto destination = std::make_shared<testsupport::ScriptedConnection>();
  const auto lines = PreflightChecks(dir, session, [&](const std::string& dsn, auto&&...) {
    return dsn == "VELMORA" ? destination : db;
  });
  EXPECT_EQ(destination->statements(),
            (std::vector<std::string>{
                "SELECT NCHAR(241)+NCHAR(225) AS T, UNICODE(N'ñ') AS U",
                "SELECT encrypt_option AS E FROM sys.dm_exec_connections WHERE session_id=@@SPID"}));
  // A file without Cifrado passes with a warning that says what to set.
  for (const char* side : {"origin", "destination"}) {
    const CheckLine* encryption = Find(
        lines, std::string(side) +
                   " connection without Cifrado: the server does not say whether it is encrypted");
    ASSERT_NE(encryption, nullptr) << Text(lines);
    EXPECT_TRUE(encryption->ok);
    EXPECT_EQ(FormatCheckLine(*encryption).substr(0, 5), "WARN ");
    EXPECT_NE(encryption->reason.find("set Cifrado=si (or estricto)"), std::string::npos);
  }

  for (const std::string& statement : db->statements()) {
    EXPECT_EQ(statement.rfind("SELECT ", 0), 0u) << statement;
  }
  for (const auto& [table, layout] : exporter::ErpLayouts()) {
    const CheckLine* line = Find(lines, "ERP table " + table);
    ASSERT_NE(line, nullptr) << table << "\n" << Text(lines);
    EXPECT_EQ(line->reason, "the table does not exist");
  }
  for (const auto& [table, layout] : exporter::DestinationLayouts()) {
    const CheckLine* line = Find(lines, "destination table " + table);
    ASSERT_NE(line, nullptr) << table << "\n" << Text(lines);
    EXPECT_EQ(line->reason, "the table does not exist");
  }
  const CheckLine* limits = Find(lines, "time limits: connection 30 s, statement 600 s");
  ASSERT_NE(limits, nullptr) << Text(lines);
  EXPECT_EQ(limits->reason,
            "Tiempo de consulta = \"diez\" no es un número de segundos; se usa 600");
  const CheckLine* retry = Find(lines, "held orders tried again after 30 min");
  ASSERT_NE(retry, nullptr) << Text(lines);
  EXPECT_EQ(retry->reason,
            "Reintentar pedidos = \"media hora\" no es un número de minutos; se usa 30");
  const CheckLine* per_cycle = Find(lines, "orders per cycle: 500");
  ASSERT_NE(per_cycle, nullptr) << Text(lines);
  EXPECT_EQ(per_cycle->reason,
            "Pedidos por ciclo = \"todos\" no es un número de pedidos entre 1 y 99999; se usa "
            "500");
  const CheckLine* metrics = Find(lines, "metrics address localhost:9464");
  ASSERT_NE(metrics, nullptr) << Text(lines);
  EXPECT_FALSE(metrics->ok);
  EXPECT_NE(Text(lines).find("FAIL active company: the table EMPRESAS does not exist"),
            std::string::npos)
      << Text(lines);
}

// ---- The ERP columns: what the statements use, the way they use them ----------

// The ERP as another installation has it, on the scripted double: every
// column no statement names is called otherwise, PNOMDIM's group column is
// DEPENDENCI, TABPRE's extra pairs keep their positions under other names.
// `change` edits the columns of a table before they are scripted.
std::vector<CheckLine> ErpChecks(
    const std::function<void(const std::string&, std::vector<std::string>&)>& change) {
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("preflight-erp-trace"));
  db::Session session(platform, trace);
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  db->OnPrefix("SELECT DB_NAME()").Returns({{"N", SQL_VARCHAR, 30, 0}}, {{"QUORIX"}});
  for (const auto& [table, layout] : exporter::ErpLayouts()) {
    const exporter::ErpColumnsUsed& used = exporter::ErpColumnsRead().at(table);
    std::vector<std::string> columns;
    int other = 0;
    for (const auto& column : layout.columns) {
      const bool named = std::find(used.named.begin(), used.named.end(), column.name) !=
                         used.named.end();
      if (named) columns.push_back(column.name);
      else if (column.name == "DEPENDENCIA") columns.push_back("DEPENDENCI");
      else columns.push_back("OTRA" + std::to_string(++other));
    }
    change(table, columns);
    std::vector<testsupport::ScriptedRow> rows;
    for (const std::string& column : columns) rows.push_back({column});
    db->OnRegex("TABLE_NAME='" + table + "' ").Returns({{"COLUMN_NAME", SQL_VARCHAR, 128, 0}},
                                                       rows);
  }
  db->OnRegex("INFORMATION_SCHEMA.COLUMNS").Returns({{"COLUMN_NAME", SQL_VARCHAR, 128, 0}}, {});
  db->lSuccess = true;
  const auto dir = ProgramDir("preflight-erp", "VELMORA");
  auto destination = std::make_shared<testsupport::ScriptedConnection>();
  auto lines = PreflightChecks(dir, session, [&](const std::string& dsn, auto&&...) {
    return dsn == "VELMORA" ? destination : db;
  });
  std::vector<CheckLine> erp;
  for (const CheckLine& line : lines) {
    if (line.what.rfind("ERP table ", 0) == 0) erp.push_back(line);
  }
  return erp;
}

// Renamed unused columns, and a list table whose extra columns from position
// 29 on end with one that has no partner (the pricing leaves it unread).
TEST(PreflightErpColumnsTest, AnErpWithOtherNamesForUnusedColumnsPasses) {
  for (const bool odd_tail : {false, true}) {
    SCOPED_TRACE(odd_tail ? "odd tail" : "even tail");
    const auto lines = ErpChecks([odd_tail](const std::string& table, auto& columns) {
      if (odd_tail && table == "TABPRE") columns.push_back("DTO05");
    });
    EXPECT_EQ(lines.size(), exporter::ErpColumnsRead().size()) << Text(lines);
    for (const CheckLine& line : lines) EXPECT_TRUE(line.ok) << FormatCheckLine(line);
  }
}

// Whatever a statement uses, gone, fails with its name.
TEST(PreflightErpColumnsTest, AColumnTheServiceUsesGoneFailsNamed) {
  const auto drop = [](std::vector<std::string>& columns, const std::string& name) {
    columns.erase(std::remove(columns.begin(), columns.end(), name), columns.end());
  };
  const struct {
    std::string table;
    std::function<void(std::vector<std::string>&)> change;
    std::string reason;
  } cases[] = {
      {"MAEPR", [&](auto& c) { drop(c, "NOKOPR"); }, "missing columns NOKOPR"},
      {"TABPRE", [&](auto& c) { drop(c, "ECUACION"); drop(c, "KOLT"); },
       "missing columns KOLT, ECUACION"},
      {"PNOMDIM", [&](auto& c) { drop(c, "DEPENDENCI"); }, "no column named DEPENDENCI..."},
      {"CONFIEST", [&](auto& c) { drop(c, "ELISTAVEN"); }, "missing columns ELISTAVEN"},
      {"PDADETA", [&](auto& c) { drop(c, "DCTOVEN"); }, "missing columns DCTOVEN"},
  };
  for (const auto& c : cases) {
    const auto lines = ErpChecks([&c](const std::string& table, std::vector<std::string>& columns) {
      if (table == c.table) c.change(columns);
    });
    for (const CheckLine& line : lines) {
      if (line.what == "ERP table " + c.table) {
        EXPECT_EQ(FormatCheckLine(line), "FAIL ERP table " + c.table + ": " + c.reason);
      } else {
        EXPECT_TRUE(line.ok) << FormatCheckLine(line);
      }
    }
  }
}

// The table of used columns says what the sources name: a column of an ERP
// table is in it exactly when its name occurs in the service's code. Names
// that occur only as another table's column are listed here with the reason.
TEST(PreflightErpColumnsTest, TheUsedColumnsAreTheOnesTheCodeNames) {
  std::string code;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_SOURCE_TREE)) {
    const std::string ext = entry.path().extension().string();
    if (entry.path().filename() == "erp_columns.cc" || (ext != ".cc" && ext != ".h")) continue;
    code += testsupport::ReadFile(entry.path()) + "\n";
  }
  const auto word_in_code = [&code](const std::string& name) {
    const auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
      const bool starts = at == 0 || !is_word(code[at - 1]);
      const bool ends = at + name.size() == code.size() || !is_word(code[at + name.size()]);
      if (starts && ends) return true;
    }
    return false;
  };
  const std::set<std::pair<std::string, std::string>> other_tables_only = {
      {"TABPRE", "ESTADO"},  // the order tables' state
      {"TABPRE", "PPUL01"},  // catalogue variables of MAEPR's last purchase price
      {"TABPRE", "PPUL02"},
  };
  std::set<std::string> erp_tables;
  for (const auto& [table, layout] : exporter::ErpLayouts()) {
    erp_tables.insert(table);
    ASSERT_TRUE(exporter::ErpColumnsRead().count(table)) << table;
    const exporter::ErpColumnsUsed& used = exporter::ErpColumnsRead().at(table);
    std::vector<std::string> expected;
    for (const auto& column : layout.columns) {
      // The group column is taken by its prefix, never by its name.
      if (!used.prefix.empty() && column.name.rfind(used.prefix, 0) == 0) continue;
      if (word_in_code(column.name) && !other_tables_only.count({table, column.name})) {
        expected.push_back(column.name);
      }
    }
    EXPECT_EQ(used.named, expected) << table;
  }
  std::set<std::string> listed;
  for (const auto& [table, used] : exporter::ErpColumnsRead()) listed.insert(table);
  EXPECT_EQ(listed, erp_tables);
}

// ---- On a real server ----------------------------------------------------------

struct PreflightServerTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    std::string error;
    static int made = 0;  // a pair of its own for each test
    ASSERT_TRUE(testsupport::CreateSqlServerPair(
        session, "CHK" + std::to_string(getpid()) + "_" + std::to_string(++made), &pair, &error))
        << error;
    Run({"CREATE TABLE dbo.EMPRESAS (EMPRESA CHAR(2) NOT NULL, RAZON VARCHAR(50) NULL, "
         "ACTIVA BIT NULL, MODALIDAD CHAR(5) NULL)",
         "INSERT INTO dbo.EMPRESAS (EMPRESA,RAZON,ACTIVA,MODALIDAD) VALUES "
         "('01','Acme',1,'MOVIL')",
         "INSERT INTO dbo.CONFIEST (EMPRESA,MODALIDAD,ESUCURSAL,EBODEGA,ELISTAVEN,ELISTACOM,"
         "ELISTAINT) VALUES ('01','MOVIL','001','B01','TABPP01P','','')",
         "INSERT INTO dbo.TABPP (KOLT,NOKOLT) VALUES ('01P','Lista 01P')"});
    // A mail command: its transport is named and needs no server.
    dir = ProgramDir("preflight-server", pair.destination,
                     "Destinatario=ops@example.com\r\nComando correo=true\r\n");
  }
  void TearDown() override {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }
  void Run(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      std::string error;
      ASSERT_TRUE(db::EJECUTESQL(session, statement, &error)) << error << "\n" << statement;
    }
  }
  // Both connections of the check: the test server, in the origin database.
  ConnectionOpener Opener() {
    return [this](const std::string&, const std::string&, const std::string&,
                  const db::ConnectionLimits& limits, const config::ConnectionSecurity&) {
      db::Session opened(platform, trace);
      std::string error;
      EXPECT_TRUE(testsupport::ReconnectSqlServer(opened, pair.origin, limits, &error)) << error;
      return opened.OODBC;
    };
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("preflight-server-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
  std::filesystem::path dir;
};

TEST_F(PreflightServerTest, SchemaWithAnActiveCompanyPassesEveryCheck) {
  std::ostringstream out;
  EXPECT_EQ(RunCheck(dir, out, Opener()), 0) << out.str();
  const std::string text = out.str();
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("ok   active company 01, modality MOVIL\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ok   price list ELISTAVEN=TABPP01P\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ok   destination table ARTICULOS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ok   ERP table MAEPR\n"), std::string::npos) << text;
}

// A data source that does not hand text over in UTF-8 fails the check (its
// accents would turn into other letters unnoticed); the same server through
// the UTF-8 data source passes it.
TEST_F(PreflightServerTest, ADataSourceNotInUtf8Fails) {
  const char* odbcini = std::getenv("ODBCINI");
  ASSERT_NE(odbcini, nullptr);
  const std::string dsn = testsupport::ConnectionAttribute(
      testsupport::SqlServerConnectionString(), "DSN");
  // The test's data source again, under another name, in ISO-8859-1.
  std::string copy = testsupport::ReadFile(odbcini);
  const size_t at = copy.find("[" + dsn + "]");
  ASSERT_NE(at, std::string::npos) << copy;
  size_t end = copy.find("\n[", at + 1);
  std::string latin = copy.substr(at, end == std::string::npos ? std::string::npos : end - at);
  latin.replace(0, dsn.size() + 2, "[QVLATIN1]");
  const size_t charset = latin.find("ClientCharset");
  if (charset != std::string::npos) latin.erase(charset, latin.find('\n', charset) - charset + 1);
  const std::filesystem::path file = testsupport::FreshDir("preflight-latin") / "odbc.ini";
  testsupport::WriteFile(file, copy + "\n" + latin + "\nClientCharset=ISO-8859-1\n");

  const std::string saved = odbcini;
  ::setenv("ODBCINI", file.c_str(), 1);
  std::ostringstream out;
  const int status = RunCheck(dir, out, [this](const std::string& name, const std::string&,
                                               const std::string&,
                                               const db::ConnectionLimits& limits,
                                               const config::ConnectionSecurity&) {
    const std::string connection = testsupport::SqlServerConnectionString();
    // The origin through the ISO-8859-1 data source, the destination as usual.
    return std::shared_ptr<db::Connection>(db::TOdbc::New(
        platform, name == "QUORIX" ? "QVLATIN1" : testsupport::ConnectionAttribute(connection, "DSN"),
        testsupport::ConnectionAttribute(connection, "UID"),
        testsupport::ConnectionAttribute(connection, "PWD"), limits));
  });
  ::setenv("ODBCINI", saved.c_str(), 1);
  EXPECT_EQ(status, 2) << out.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("FAIL origin text in UTF-8: the data source does not deliver UTF-8"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ok   destination text in UTF-8\n"), std::string::npos) << text;
}

// Keys written twice and a collation that is not a name are named.
TEST(PreflightTest, DuplicatedKeysAndBadCollationsAreNamed) {
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("preflight-trace"));
  db::Session session(platform, trace);
  const auto dir = ProgramDir("preflight-keys", "VELMORA", "Lista venta=1\r\nLista venta=2\r\n");
  std::string text = testsupport::ReadFile((dir / "Norvo2015.ini").string());
  text += "[ODBC_ORIGEN]\r\nCOLL=" + config::Encriptar("Modern_Spanish_CI_AS'; --", 1) +
          "\r\n";
  testsupport::WriteFile(dir / "Norvo2015.ini", text);
  const auto lines = PreflightChecks(dir, session, [&](auto&&...) {
    return std::make_shared<testsupport::ScriptedConnection>();  // never connects
  });
  const CheckLine* keys = Find(lines, "configuration keys");
  ASSERT_NE(keys, nullptr) << Text(lines);
  EXPECT_EQ(keys->reason,
            "written twice (the first one is used): [ODBC_ORIGEN] COLL, [OTROS] Lista venta");
  // The first COLL (empty) is the one read: the collations pass...
  const CheckLine* collations = Find(lines, "collations: origin \"\", destination \"Modern_Spanish_CI_AS\"");
  ASSERT_NE(collations, nullptr) << Text(lines);
  EXPECT_TRUE(collations->ok);

  // ...and a bad one read first fails, named.
  const auto bad_dir = ProgramDir("preflight-keys2", "VELMORA");
  std::string bad_text = testsupport::ReadFile(bad_dir / "Norvo2015.ini");
  bad_text.replace(bad_text.find("COLL=\r\n"), 7,
                   "COLL=" + config::Encriptar("Latin1 General", 1) + "\r\n");
  testsupport::WriteFile(bad_dir / "Norvo2015.ini", bad_text);
  const auto bad = PreflightChecks(bad_dir, session, [&](auto&&...) {
    return std::make_shared<testsupport::ScriptedConnection>();
  });
  const CheckLine* named = Find(bad, "collations: origin \"Latin1 General\", destination \"Modern_Spanish_CI_AS\"");
  ASSERT_NE(named, nullptr) << Text(bad);
  EXPECT_EQ(named->reason,
            "Intercalación de origen no válida: \"Latin1 General\" (solo letras, dígitos y _)");
}

TEST_F(PreflightServerTest, MissingTableMissingColumnAndReorderedTableFail) {
  // LINEAS made again with its first two columns swapped.
  std::vector<exporter::ColumnLayout> lineas = testsupport::DestinationColumns("LINEAS");
  ASSERT_GE(lineas.size(), 2u);
  std::swap(lineas[0], lineas[1]);
  std::string columns;
  for (const auto& c : lineas) columns += (columns.empty() ? "" : ", ") + c.name + " " + c.type;
  Run({"DROP TABLE dbo.MAEDRES", "ALTER TABLE dbo.MAEPR DROP COLUMN NOKOPR",
       "USE [" + pair.destination + "]", "DROP TABLE dbo.LINEAS",
       "CREATE TABLE dbo.LINEAS (" + columns + ")", "USE [" + pair.origin + "]"});

  std::ostringstream out;
  EXPECT_EQ(RunCheck(dir, out, Opener()), 2) << out.str();
  const std::string text = out.str();
  for (const char* line :
       {"FAIL ERP table MAEDRES: the table does not exist\n",
        "FAIL ERP table MAEPR: missing columns NOKOPR\n",
        "FAIL destination table LINEAS: column 1 is DESCRIPCION_LINEA, the service writes "
        "ID_LINEA there\n",
        "ok   destination table RUBROS\n", "ok   ERP table MAEEN\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  size_t failures = 0;
  for (size_t at = text.find("FAIL"); at != std::string::npos; at = text.find("FAIL", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 3u) << text;
}

}  // namespace
}  // namespace shell
