/*
 * Tells which columns each destination table gets from the export and checks a destination
 * database against that. ExportedColumns composes every step's statements on a session that sends
 * nothing. It records each staging table's columns from its SELECT ... INTO and maps them to the
 * table an insert copies that staging table into. ReadTableColumns reads a real table's columns
 * through INFORMATION_SCHEMA, and CompareColumnOrder compares the two lists.
 */
#include "export/column_order.h"

#include <algorithm>
#include <set>

#include "config/text.h"
#include "db/cursor.h"
#include "db/literals.h"
#include "export/column_layout.h"
#include "export/runner.h"
#include "export/table_layouts.h"
#include "platform/recording_platform.h"

namespace exporter {
namespace {

std::string RightTrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "#PASO_X" of "SELECT ... INTO #PASO_X ..."; empty for other statements.
std::string CreatedStaging(const std::string& statement) {
  if (statement.rfind("SELECT ", 0) != 0) return {};
  const size_t at = statement.find(" INTO #PASO_");
  if (at == std::string::npos) return {};
  // Skips the six characters of " INTO " so the name starts at "#PASO_". For "SELECT A INTO
  // #PASO_CHV FROM X" this gives "#PASO_CHV"; a name that ends the text runs to its end, because
  // npos minus the start still covers the rest.
  const size_t name = at + 6;
  return statement.substr(name, statement.find_first_of(" \r\n", name) - name);
}

}  // namespace

std::map<std::string, std::vector<std::string>> ExportedColumns(const ExportSettings& settings) {
  // The steps that read or prepare while composing (the discount layout, the
  // visit dates) meet no connection here: their statements fail unsent, and
  // the staging tables' layouts do not depend on them, so the failure they
  // report is not looked at.
  ui::RecordingPlatform quiet;
  config::MonitorTrace no_trace(".");
  db::Session composer(quiet, no_trace);
  std::map<std::string, std::vector<std::string>> tables;
  for (const ExportStep& step : ExportSteps()) {
    // Staging layouts are kept per step, so an insert only finds a staging table its own step
    // created.
    std::map<std::string, std::vector<std::string>> staging;
    std::string unsent;
    for (const std::string& statement : step.compose(composer, settings, &unsent)) {
      const std::string created = CreatedStaging(statement);
      if (!created.empty()) {
        std::vector<std::string>& names = staging[created];
        // A step that creates the same staging table again replaces the earlier layout.
        names.clear();
        for (const ColumnLayout& column : StagingColumns(statement)) names.push_back(column.name);
        continue;
      }
      const DestinationWrite write = ClassifyStatement(statement);
      if (!write.insert || write.table.empty()) continue;
      const auto found = staging.find(WholeCopyOf(statement).staging);
      // A later insert into the same table, in this step or a later one, overwrites the columns
      // recorded before.
      if (found != staging.end()) tables[db::UpperName(write.table)] = found->second;
    }
  }
  return tables;
}

std::string TableColumnsQuery(const std::string& database, const std::string& table) {
  return "SELECT COLUMN_NAME FROM " + db::BracketName(database) +
         ".INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='dbo' AND TABLE_NAME=" +
         db::QuoteText(table) + " ORDER BY ORDINAL_POSITION";
}

bool ReadTableColumns(db::Session& session, const std::string& database,
                      const std::string& table, std::vector<std::string>* columns,
                      std::string* error) {
  columns->clear();
  db::SqlRow row;
  bool found = false;
  const std::string sql = TableColumnsQuery(database, table);
  db::Cursor cursor = db::CREARCURSOR(session, row, sql, found);
  if (!cursor) {
    db::LIBERACURSOR(session, cursor);
    *error = "the query of its columns failed: " + sql;
    return false;
  }
  // found says whether a first row is already held. 1 from SKIPSQL means another row was fetched,
  // so the loop reads one name per row until the fetch reports no more rows or a failure.
  int next = found ? 1 : 0;
  std::string fetch_error;
  for (; next == 1; next = db::SKIPSQL(cursor, row, &fetch_error)) {
    columns->push_back(RightTrim(db::VCC(session, row, "COLUMN_NAME").text()));
  }
  db::LIBERACURSOR(session, cursor);
  if (next == db::kFetchFailed) {
    // Part of the columns is no layout to compare.
    columns->clear();
    *error = "the query of its columns failed part way: " +
             db::FetchFailureText(fetch_error, sql);
    return false;
  }
  return true;
}

std::string CompareColumnOrder(const std::vector<std::string>& service,
                               const std::vector<std::string>& table) {
  std::vector<std::string> wanted, held;
  for (const std::string& name : service) wanted.push_back(db::UpperName(name));
  for (const std::string& name : table) held.push_back(db::UpperName(name));
  // Case is ignored by upper-casing both lists first.
  if (wanted == held) return {};
  const std::set<std::string> wanted_set(wanted.begin(), wanted.end());
  const std::set<std::string> held_set(held.begin(), held.end());
  std::vector<std::string> missing, extra;
  for (const std::string& name : wanted) {
    if (!held_set.count(name)) missing.push_back(name);
  }
  for (const std::string& name : held) {
    if (!wanted_set.count(name)) extra.push_back(name);
  }
  std::string reason;
  if (!missing.empty()) reason = "missing " + config::Join(missing, ", ");
  if (!extra.empty()) {
    reason += (reason.empty() ? "" : "; ") + std::string("not written by the service: ") +
              config::Join(extra, ", ");
  }
  // Missing and extra names are reported before any order problem, so only lists with the same set
  // of names reach the order check. For example, service A,B,C against table A,C,B gives "column 2
  // is C, the service writes B there".
  if (!reason.empty()) return reason;
  // The same names in another order: the first place they part.
  const std::optional<ColumnDifference> first = FirstColumnDifference(wanted, held);
  if (!first) return {};
  return "column " + std::to_string(first->position) + " is " + first->found +
         ", the service writes " + first->expected + " there";
}

}  // namespace exporter
