// The destination tables as the export writes them. Rows go into a
// destination table without a column list ("INSERT INTO dest SELECT * FROM
// #PASO_..."), so the destination must hold the staging table's columns, by
// name, in the staging table's order. These functions say which columns each
// table receives and compare that with what a destination database holds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/session.h"
#include "export/sequencer.h"

namespace exporter {

// The columns each destination table receives from the export, in their
// staging table's order, by upper-case table name: composed from the 32 steps
// of the sequence (their staging creates and their inserts "SELECT [DISTINCT]
// * FROM #PASO_..."), with nothing sent to any database.
std::map<std::string, std::vector<std::string>> ExportedColumns(const ExportSettings& settings);

// The query of a table's column names in `database`, in their order (one
// column, COLUMN_NAME).
std::string TableColumnsQuery(const std::string& database, const std::string& table);

// The column names of `database`.dbo.`table`, in order; empty when the table
// does not exist. False when the query itself failed (`error` then says why).
bool ReadTableColumns(db::Session& session, const std::string& database,
                      const std::string& table, std::vector<std::string>* columns,
                      std::string* error);

// Compares the columns the service writes with the columns a table holds,
// names without regard to case: empty when they match one for one in the same
// order; else what is wrong (the order through FirstColumnDifference, the
// runner's own comparison) ("missing A, B", "not written by the service: C",
// "column 3 is X, the service writes Y there").
std::string CompareColumnOrder(const std::vector<std::string>& service,
                               const std::vector<std::string>& table);

}  // namespace exporter
