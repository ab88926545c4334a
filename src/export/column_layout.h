// Destination tables are written with "INSERT INTO table SELECT * FROM
// #PASO_...", without a column list, so a destination whose columns stand in
// another order (an upgrade of the destination system rearranged it) would take
// the values shifted. Before such an insert the runner compares the column
// names of both tables, in order, with one query that describes both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/session.h"

namespace exporter {

// The first position (1-based) where two column lists differ; a name is empty
// where one list has ended.
struct ColumnDifference {
  int position = 0;
  std::string expected;  // the staging table's column there
  std::string found;     // the destination table's column there
};

// Names are compared as the cursor holds them (trimmed, upper case).
std::optional<ColumnDifference> FirstColumnDifference(const std::vector<std::string>& expected,
                                                      const std::vector<std::string>& found);

// "SELECT TOP 0 S.*,0 AS QV_COLUMNAS_DESTINO,D.* FROM {staging} AS S CROSS JOIN
// {dest} AS D": no rows, the staging table's columns, a marker, then the
// destination table's columns.
std::string ColumnLayoutQuery(const std::string& staging, const std::string& dest);

// "columnas de {dest} distintas de {staging}, posición N: FOUND en lugar de
// EXPECTED" ("falta EXPECTED" / "sobra FOUND" where one list ended).
std::string ColumnDifferenceText(const std::string& dest, const std::string& staging,
                                 const ColumnDifference& difference);

// Runs the layout query. True when both tables have the same column names in
// the same order; otherwise false with the problem in `problem` (the
// difference, or the driver's text when the query itself failed).
bool SameColumnLayout(db::Session& session, const std::string& staging, const std::string& dest,
                      std::string* problem);

}  // namespace exporter
