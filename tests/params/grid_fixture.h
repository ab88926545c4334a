// Test fixtures of the grid: EMPRESAS rows served from memory as the server
// answers the grid's page queries, the grid definition of the company
// parameters window, and a session on the scripted database double.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/trace.h"
#include "db/session.h"
#include "params/row_source.h"
#include "params/table_grid.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "platform/recording_platform.h"

namespace paramstest {

using db::Value;
using params::GridValues;
using params::PageRequest;

// EMPRESAS rows "01".."nn" with RAZON "Empresa 01".., ordered by the key
// RAZON, ACTIVA, MODALIDAD. Serves pages with strict key comparisons, as the
// server answers the grid's key conditions.
class MemorySource : public params::RowSource {
 public:
  explicit MemorySource(int count, int duplicateAt = 0) {
    for (int i = 1; i <= count; ++i) {
      char code[16], name[32];
      std::snprintf(code, sizeof(code), "%02d", i);
      // With duplicateAt, row duplicateAt + 1 repeats the key of its predecessor.
      std::snprintf(name, sizeof(name), "Empresa %02d",
                    duplicateAt > 0 && i == duplicateAt + 1 ? i - 1 : i);
      rows_.push_back({Value::Text(code), Value::Text(name), Value::Logical(i == 1),
                       Value::Text("N")});
    }
  }

  bool Describe(const std::string& probe, db::SqlRow& columns) override {
    requests.push_back(probe);
    for (auto [name, kind, width] : {std::tuple{"EMPRESA", 'C', 2}, {"RAZON", 'C', 50},
                                     {"ACTIVA", 'L', 1}, {"MODALIDAD", 'C', 5}}) {
      db::SqlColumn column;
      column.name = name;
      column.kind = kind;
      column.width = width;
      columns.push_back(column);
    }
    return true;
  }

  std::vector<GridValues> Page(const PageRequest& request, db::SqlRow&) override {
    requests.push_back(request.sql);
    auto keyOf = [](const GridValues& r) {
      return std::tuple{r[1].text(), r[2].logical(), r[3].text()};
    };
    std::vector<GridValues> out;
    for (const GridValues& row : rows_) {
      const bool in =
          request.from == PageRequest::From::kStart ||
          (request.from == PageRequest::From::kAfter &&
           keyOf(row) > std::tuple{request.key[0].text(), request.key[1].logical(),
                                   request.key[2].text()}) ||
          (request.from == PageRequest::From::kBefore &&
           keyOf(row) < std::tuple{request.key[0].text(), request.key[1].logical(),
                                   request.key[2].text()});
      if (in) out.push_back(row);
    }
    if (request.descending) std::reverse(out.begin(), out.end());
    if (out.size() > 20) out.resize(20);
    return out;
  }

  // The table takes an activation: `code` becomes the only active company.
  void Activate(const std::string& code) {
    for (GridValues& row : rows_) row[2] = Value::Logical(row[0].text() == code);
  }

  std::vector<std::string> requests;

 private:
  std::vector<GridValues> rows_;
};

inline params::GridDefinition Empresas() {
  params::GridDefinition d;
  d.table = "EMPRESAS";
  d.select = {"EMPRESAS.*"};
  d.key = {"EMPRESAS.RAZON", "EMPRESAS.ACTIVA", "EMPRESAS.MODALIDAD"};
  d.shownColumns = d.headers = {"RAZON", "ACTIVA", "MODALIDAD"};
  d.widths = {600, 12, 60};
  d.rightJustify = {false, false, false};
  d.title = "Tabla de EMPRESAS";
  return d;
}

inline std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("grid-") + info->test_suite_name() + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// A session on the scripted database double with its local tables in a
// fresh directory of the test's own.
class GridFixture : public ::testing::Test {
 protected:
  GridFixture() : dir_(testsupport::FreshDir(TestName())), trace_(dir_) {
    session_.locals.SetDirectory(dir_);
    session_.OODBC = db_;
  }

  // The EMPRESA codes of the rows held, as numbers, and of the current row.
  static int Code(const params::TbSQL& grid, size_t row) {
    return std::stoi(grid.Field(row, "EMPRESA").text());
  }

  std::filesystem::path dir_;
  ui::RecordingPlatform platform_;
  config::MonitorTrace trace_;
  db::Session session_{platform_, trace_};
  std::shared_ptr<testsupport::ScriptedConnection> db_ =
      std::make_shared<testsupport::ScriptedConnection>();
};

}  // namespace paramstest
