// The company parameters window's logic and the grid's page queries on a real
// SQL Server (only when QV_TEST_SQLSERVER is set): EMPRESAS made by the
// service's own statement, opened as the window opens it, paged through in
// both directions, and changed by the row actions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/cursor.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "db/tables.h"
#include "params/company_parameters.h"
#include "params/row_source.h"
#include "params/table_grid.h"
#include "support/odbc_test_env.h"
#include "support/sqlserver.h"
#include "platform/recording_platform.h"

namespace {

using db::Value;

// 45 companies: more than two pages of the grid.
constexpr int kCompanies = 45;

struct SqlServerParamsTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    session.locals.SetDirectory(testsupport::FreshDir("sqlserver-params"));
    std::string error;
    ASSERT_TRUE(testsupport::CreateSqlServerPair(session, "P" + std::to_string(getpid()), &pair,
                                                 &error))
        << error;
    ASSERT_TRUE(db::CREARTABLASQL(session, params::kCompanyTable, &error)) << error;
    for (int i = 1; i <= kCompanies; ++i) {
      char code[8];
      std::snprintf(code, sizeof(code), "%02d", i);
      Run("INSERT INTO EMPRESAS (EMPRESA,RAZON,ACTIVA,MODALIDAD) VALUES ('" +
          std::string(code) + "','Empresa " + code + "',0,'VENTA')");
    }
  }
  void TearDown() override {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }
  void Run(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(db::EJECUTESQL(session, sql, &error)) << error << "\n" << sql;
  }
  long Count(const std::string& condition) {
    db::SqlRow row;
    db::SeekRow(session, "SELECT COUNT(*) AS N FROM EMPRESAS WHERE " + condition, row);
    return static_cast<long>(db::VCC(session, row, "N").number());
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("sqlserver-params-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
};

TEST_F(SqlServerParamsTest, WindowOpensPagesAndChangesTheCompanies) {
  // Opening with no active company makes "01" active.
  std::string company = "xx";
  ASSERT_TRUE(params::OpenParameters(session, params::kCompanyTable, company, [] {}));
  EXPECT_EQ(company, "01");
  EXPECT_EQ(Count("ACTIVA=1"), 1);
  EXPECT_EQ(Count("ACTIVA=1 AND EMPRESA='01'"), 1);

  db::SqlRow columns;
  ASSERT_TRUE(db::TOPSQL(session, params::kCompanyTable, columns));
  params::SqlRowSource source(session);
  params::TbSQL grid(session, source);
  ASSERT_TRUE(grid.Redefine(params::ParametersGridDefinition(params::kCompanyTable, columns)))
      << platform.Transcript();

  // Key order RAZON, ACTIVA, MODALIDAD: "Empresa 01" first, "Empresa 45" last;
  // moving past the held block loads the next pages with the key conditions.
  auto name = [&] { return grid.Field(grid.current(), "RAZON").text().substr(0, 10); };
  EXPECT_EQ(name(), "Empresa 01");
  int walked = 0;
  while (grid.Skip(1) == 1) ++walked;
  EXPECT_EQ(walked, kCompanies - 1);
  EXPECT_EQ(name(), "Empresa 45");
  walked = 0;
  while (grid.Skip(-1) == -1) ++walked;
  EXPECT_EQ(walked, kCompanies - 1);
  EXPECT_EQ(name(), "Empresa 01");
  grid.GoBottom();
  EXPECT_EQ(name(), "Empresa 45");
  grid.GoTop();
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();

  // Every action on ACTIVA makes the current row's company the only active one.
  grid.Skip(2);  // company 03
  grid.nColAct = 2;
  params::TRATAR(session, params::kCompanyTable, "act", grid, columns,
                 [](int, Value&) { return false; });
  EXPECT_EQ(Count("ACTIVA=1"), 1);
  EXPECT_EQ(Count("ACTIVA=1 AND EMPRESA='03'"), 1);

  // An edited name is written, quotes and all.
  grid.nColAct = 1;
  params::TRATAR(session, params::kCompanyTable, "act", grid, columns, [](int, Value& value) {
    value = Value::Text("O'Higgins Ltda");
    return true;
  });
  EXPECT_EQ(Count("EMPRESA='03' AND RAZON='O''Higgins Ltda'"), 1);
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
  grid.End();
}

}  // namespace
