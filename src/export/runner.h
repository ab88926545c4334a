// EVALUA, the batch runner: runs one entity's statement list in order. The
// first element (the drop of the staging table) runs without looking at its
// result; the first failing work statement ends the batch with one problem
// line ("Problema -> " + driver text + " " + statement), also traced when
// monitoring is on; after success the staging table is dropped again.
// Before a destination table is first filled with "SELECT [DISTINCT ]* FROM #PASO_..."
// its column names are compared with the staging table's (column_layout.h);
// a table that differs is not written, with one problem line naming the table
// and the first differing position. A batch's transaction (kBeginTransaction
// .. kCommitTransaction) is rolled back when a statement in it fails.
// Rows written to destination tables are added up in an ExportSummary; rows
// written in a transaction count once it commits.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/session.h"
#include "export/batch_text.h"

namespace exporter {

struct TableCounts {
  long inserted = 0;
  long updated = 0;
};

// What one export cycle did.
struct ExportSummary {
  int batches = 0;
  int problems = 0;
  // Rows inserted and updated per destination table (only tables with rows).
  std::map<std::string, TableCounts> tables;

  long inserted() const;
  long updated() const;
  // Rows written (inserted + updated) to any of `tables_of_interest`.
  long RowsWritten(const std::vector<std::string>& tables_of_interest) const;
  // "export: N lotes, P problemas, X filas insertadas, Y actualizadas" and,
  // when rows were written, " (TABLE +i ~u, ...)".
  std::string Line() const;
};

// The main window's four counters: rows written by one export to the tables
// of each group (products: classification, products, taxes, combos and price
// lists; entities: customers, their reference data, sales force and routes;
// administrative documents: the sales history; payments: the current account).
struct ExportCounters {
  long products = 0;
  long entities = 0;
  long documents = 0;
  long payments = 0;
};
ExportCounters CountersOf(const ExportSummary& summary);

// The destination table an INSERT INTO / UPDATE of "[db].dbo.TABLE" writes,
// and whether it inserts; empty for statements on staging tables.
struct DestinationWrite {
  std::string table;
  bool insert = false;
};
DestinationWrite ClassifyStatement(const std::string& statement);

// A statement "INSERT INTO {dest} SELECT [DISTINCT ]* FROM #PASO_..." copies a
// staging table whole into a destination table, without a column list: both
// names, or both empty for any other statement.
struct WholeCopy {
  std::string dest;     // as the statement names it: "[db].dbo.TABLE"
  std::string staging;  // "#PASO_..."
};
WholeCopy WholeCopyOf(const std::string& statement);

void EVALUA(db::Session& session, const StatementList& statements,
            std::vector<std::string>& problems, ExportSummary* summary = nullptr);

// A batch that is not run because what its builder read or prepared first
// failed: counted as a batch, with one problem line "Problema -> " + `why`
// (the driver's text, a blank and the failed statement), traced as EVALUA's.
void BatchNotRun(db::Session& session, const std::string& why,
                 std::vector<std::string>& problems, ExportSummary* summary = nullptr);

}  // namespace exporter
