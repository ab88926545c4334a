/*
 * Supports the parameters window over one table. LoadParameters calls OpenParameters and then
 * reads the table's first row with TOPSQL to learn its columns. ParametersGridDefinition turns
 * those columns into a grid definition, and TRATAR runs a button's action on the grid's current
 * cell. For EMPRESAS, OpenParameters first switches to the origin connection and sets
 * CNUMEROEMPRESA from the active company, making "01" active when no company is. Changes go to the
 * table through db::EJECUTESQL, and the grid is changed only after the statement succeeded.
 */
#include "params/company_parameters.h"

#include "config/text.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/odbc_connection.h"
#include "db/statement.h"

namespace params {

namespace {

// Pixels per character of a column's width in the grid.
constexpr int kPixelsPerChar = 12;

// The driver's error text follows the fixed message on its own line.
void ShowRowNotUpdated(db::Session& session, const std::string& error) {
  session.platform.Information(std::string("\r\n") + kRowNotUpdated + "\r\n" + error,
                               "Information");
}

// Makes `company` the only active company: both updates commit together, so a
// failure between them cannot leave the table without an active company.
bool ActivateCompany(db::Session& session, const std::string& company, std::string& error) {
  // If BEGIN fails, the function returns before any UPDATE is sent.
  if (!db::EJECUTESQL(session, "BEGIN TRANSACTION", &error)) return false;
  // The && chain stops at the first statement that fails and keeps that statement's message in
  // `error`. For example, if the second UPDATE fails, COMMIT is never sent and the rollback below
  // undoes the first UPDATE.
  if (db::EJECUTESQL(session, "UPDATE EMPRESAS SET ACTIVA=0 ", &error) &&
      db::EJECUTESQL(session,
                     "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA=" + db::QuoteText(company) +
                         " ",
                     &error) &&
      db::EJECUTESQL(session, "COMMIT TRANSACTION", &error)) {
    return true;
  }
  // The rollback is called without an error pointer, so its own outcome cannot overwrite the
  // message of the statement that failed.
  db::EJECUTESQL(session, "ROLLBACK TRANSACTION");
  return false;
}

// The held rows show the new choice: ACTIVA true on the rows of `company`,
// false on all others.
void ShowActive(TbSQL& grid, const std::string& company) {
  // Each held row is set by an exact text comparison of its EMPRESA, matching the table where only
  // `company` has ACTIVA=1.
  for (size_t row = 0; row < grid.RowCount(); ++row) {
    grid.SetField(row, "ACTIVA",
                  db::Value::Logical(grid.Field(row, "EMPRESA").text() == company));
  }
}

}  // namespace

std::function<void()> SwitchToOrigin(db::Session& session, config::TInicio& ini) {
  // session and ini are captured by reference, so both must outlive the returned function.
  return [&session, &ini] { db::ODBCREMOTO(session, ini, "o"); };
}

bool LoadParameters(db::Session& session, const std::string& table,
                    std::string& CNUMEROEMPRESA, const std::function<void()>& switch_to_origin,
                    db::SqlRow& columns) {
  if (!OpenParameters(session, table, CNUMEROEMPRESA, switch_to_origin)) return false;
  db::TOPSQL(session, table, columns);
  // Without the table's columns there is no grid.
  return columns.size() >= 2;
}

bool OpenParameters(db::Session& session, const std::string& table,
                    std::string& CNUMEROEMPRESA,
                    const std::function<void()>& switch_to_origin) {
  // Tables other than EMPRESAS skip the origin switch and the active-company check.
  if (table != kCompanyTable) return true;
  if (switch_to_origin) switch_to_origin();
  db::SqlRow active;
  // When a row with ACTIVA=1 is read, its EMPRESA becomes the current company number.
  if (db::TOPSQL(session, kCompanyTable, active, " EMPRESA ", " ACTIVA=1 ")) {
    CNUMEROEMPRESA = db::VCC(session, active, "EMPRESA").text();
    return true;
  }
  std::string error;
  // CNUMEROEMPRESA is set to "01" only after this update succeeded; on failure it keeps its old
  // value.
  if (!db::EJECUTESQL(session, "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='01' ", &error)) {
    session.platform.Stop(std::string(kActivateFirstFailed) + "\r\n" + error, "ATENCION");
    return false;
  }
  CNUMEROEMPRESA = "01";
  return true;
}

GridDefinition ParametersGridDefinition(const std::string& table, const db::SqlRow& columns) {
  GridDefinition d;
  d.table = table;
  d.select = {table + ".*"};
  // Index 0 of `columns` is skipped, so grid column k corresponds to columns[k]. A width of 10
  // characters gives 120 pixels.
  for (size_t i = 1; i < columns.size(); ++i) {
    const std::string& name = columns[i].name;
    d.key.push_back(table + "." + name);
    d.shownColumns.push_back(name);
    d.headers.push_back(name);
    d.widths.push_back(kPixelsPerChar * columns[i].width);
    d.rightJustify.push_back(false);
  }
  d.title = "Tabla de " + table;
  return d;
}

std::string ParametersCaption(const std::string& table) {
  return table + " : Mantención de la Tabla";
}

void TRATAR(db::Session& session, const std::string& table, const std::string& action,
            TbSQL& grid, const db::SqlRow& columns, const CellEditor& lEditCol) {
  if (grid.RowCount() == 0) return;
  // nColAct is 1-based and indexes `columns` directly; a value of 0 or one past the last column
  // does nothing.
  const int n = grid.nColAct;
  if (n < 1 || static_cast<size_t>(n) >= columns.size()) return;
  const std::string column = columns[n].name;
  const size_t current = grid.current();

  // On ACTIVA every action, "eli" and "ing" included, activates the current row's company. Names
  // are compared after Trim and UpperName.
  if (table == kCompanyTable && db::UpperName(config::Trim(column)) == "ACTIVA") {
    const std::string company = grid.Field(current, "EMPRESA").text();
    std::string error;
    if (ActivateCompany(session, company, error)) {
      ShowActive(grid, company);
    } else {
      ShowRowNotUpdated(session, error);
    }
    return;
  }

  if (action == "act") {
    // The edit starts from field n of the held row.
    db::Value value = grid.Row(current)[n];
    // With no editor, or when the user cancels, nothing is written.
    if (!lEditCol || !lEditCol(n, value)) return;
    std::string error;
    // Only kFailed is reported; a blank entry (kEmpty) is dropped without a message.
    if (grid.WriteCell(column, value, "EMPRESA", &error) == EditResult::kFailed) {
      ShowRowNotUpdated(session, error);
    }
  } else if (action == "eli") {
    // Any action other than "act" and "eli" falls through and does nothing.
    session.platform.Information(std::string("\r\n") + kNoDeletes, "Information");
  }
  // "ing": rows are created by start-up only.
}

}  // namespace params
