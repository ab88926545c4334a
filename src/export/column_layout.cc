/*
 * Checks, before an insert without a column list, that a staging table and its destination name
 * the same columns in the same order. SameColumnLayout builds the describe-only query with
 * ColumnLayoutQuery and splits the described columns at the marker into two lists. It finds the
 * first mismatch with FirstColumnDifference and words it with ColumnDifferenceText.
 */
#include "export/column_layout.h"

#include <algorithm>

#include "db/cursor.h"

namespace exporter {

namespace {

const char* const kMarker = "QV_COLUMNAS_DESTINO";

}  // namespace

std::optional<ColumnDifference> FirstColumnDifference(const std::vector<std::string>& expected,
                                                      const std::vector<std::string>& found) {
  const size_t longest = std::max(expected.size(), found.size());
  for (size_t i = 0; i < longest; ++i) {
    // The shorter list is padded with empty names, so expected {A,B} against found {A} gives
    // position 2, expected B, found empty, which ColumnDifferenceText words as "falta B".
    const std::string want = i < expected.size() ? db::UpperName(expected[i]) : "";
    const std::string have = i < found.size() ? db::UpperName(found[i]) : "";
    if (want != have) return ColumnDifference{static_cast<int>(i + 1), want, have};
  }
  return std::nullopt;
}

std::string ColumnLayoutQuery(const std::string& staging, const std::string& dest) {
  return "SELECT TOP 0 S.*,0 AS " + std::string(kMarker) + ",D.* FROM " + staging +
         " AS S CROSS JOIN " + dest + " AS D";
}

std::string ColumnDifferenceText(const std::string& dest, const std::string& staging,
                                 const ColumnDifference& difference) {
  std::string where;
  if (difference.found.empty()) {
    where = "falta " + difference.expected;
  } else if (difference.expected.empty()) {
    where = "sobra " + difference.found;
  } else {
    where = difference.found + " en lugar de " + difference.expected;
  }
  return "columnas de " + dest + " distintas de " + staging + ", posición " +
         std::to_string(difference.position) + ": " + where;
}

bool SameColumnLayout(db::Session& session, const std::string& staging, const std::string& dest,
                      std::string* problem) {
  const std::string query = ColumnLayoutQuery(staging, dest);
  db::Cursor cursor = session.AllocateStatement();
  if (!cursor) {
    *problem = "sin conexion: " + query;
    return false;
  }
  session.Trace(query);
  const SQLRETURN rc = cursor->ExecDirect(query);
  if (!db::Succeeded(rc)) {
    *problem = cursor->FirstDiagnostic().message + " " + query;
    return false;
  }
  db::SqlRow row;
  // TOP 0 returns no rows, so only the result's description is read: the staging columns, the
  // marker, then the destination columns.
  db::DescribeResult(cursor, row);
  cursor->Free();
  std::vector<std::string> staged, written;
  bool past_marker = false;
  for (const db::SqlColumn& column : row) {
    // Only the first marker splits the lists; a later column of that name counts as a destination
    // column.
    if (!past_marker && column.name == kMarker) {
      past_marker = true;
    } else {
      (past_marker ? written : staged).push_back(column.name);
    }
  }
  const auto difference = FirstColumnDifference(staged, written);
  if (!difference) return true;
  *problem = ColumnDifferenceText(dest, staging, *difference);
  return false;
}

}  // namespace exporter
