/*
 * Runs batches and adds up what they write. EVALUA drops the staging table, then runs each work
 * statement in order. Before the first whole copy into a destination table, it compares that
 * table's columns with the staging table's. After each statement it credits the affected rows to
 * the table ClassifyStatement names. Rows written inside a transaction wait in a side map until
 * the commit statement succeeds, and a failure discards them. ExportSummary collects these counts
 * over a cycle; CountersOf groups them into four counters, and Line prints them.
 */
#include "export/runner.h"

#include <algorithm>

#include "db/statement.h"
#include "export/column_layout.h"

namespace exporter {

long ExportSummary::inserted() const {
  long total = 0;
  for (const auto& [table, counts] : tables) total += counts.inserted;
  return total;
}

long ExportSummary::updated() const {
  long total = 0;
  for (const auto& [table, counts] : tables) total += counts.updated;
  return total;
}

// A name missing from the map adds nothing; a name listed twice is counted twice.
long ExportSummary::RowsWritten(const std::vector<std::string>& tables_of_interest) const {
  long total = 0;
  for (const auto& name : tables_of_interest) {
    auto found = tables.find(name);
    if (found != tables.end()) total += found->second.inserted + found->second.updated;
  }
  return total;
}

// A table in none of these lists still counts in inserted() and updated(), but in no counter.
ExportCounters CountersOf(const ExportSummary& summary) {
  ExportCounters counters;
  counters.products = summary.RowsWritten(
      {"LINEAS", "RUBROS", "SUBRUBROS", "DIVISIONES", "ARTICULOS", "OM_CONVERSIONES",
       "CABECERA_COMBOS", "DETALLE_COMBOS", "IMPUESTOS", "IMPUESTOS_ARTICULOS",
       "LISTAS_PRECIOS", "DETALLE_PRECIOS", "LISTAS_PRECIOS_DESCUENTOS_ERP"});
  counters.entities = summary.RowsWritten(
      {"GRUPOS_CLIENTES", "CONDICIONES_VENTAS", "ESTADOS_CLIENTES", "TIPOS_CLIENTES",
       "ZONAS", "CATEGORIAS_CLIENTES", "CONDICIONES_IVA", "LOCALIDADES", "PAISES",
       "PROVINCIAS", "CLIENTES", "CLIENTES_DIRECCIONES", "CONTACTOS", "VENDEDORES",
       "VENDEDORES_CLIENTES", "RUTAS"});
  counters.documents =
      summary.RowsWritten({"CABECERA_HISTORICOS_VENTAS", "DETALLE_HISTORICOS_VENTAS"});
  counters.payments = summary.RowsWritten({"CUENTA_CORRIENTE"});
  return counters;
}

std::string ExportSummary::Line() const {
  std::string line = "export: " + std::to_string(batches) + " lotes, " +
                     std::to_string(problems) + " problemas, " + std::to_string(inserted()) +
                     " filas insertadas, " + std::to_string(updated()) + " actualizadas";
  std::string changed;
  // The map is ordered by name, so {LINEAS: 3 inserted, ARTICULOS: 2 updated} gives " (ARTICULOS
  // +0 ~2, LINEAS +3 ~0)". Tables with nothing written are skipped.
  for (const auto& [table, counts] : tables) {
    if (counts.inserted == 0 && counts.updated == 0) continue;
    if (!changed.empty()) changed += ", ";
    changed += table + " +" + std::to_string(counts.inserted) + " ~" +
               std::to_string(counts.updated);
  }
  return changed.empty() ? line : line + " (" + changed + ")";
}

WholeCopy WholeCopyOf(const std::string& statement) {
  const std::string insert = "INSERT INTO [";  // a destination table, by three-part name
  const size_t at = statement.find(" SELECT ");
  // The split is at the first " SELECT ". The destination is the text from "[" up to it, and the
  // staging name runs from "#PASO_" to the next blank or line break, or to the end.
  if (statement.rfind(insert, 0) != 0 || at == std::string::npos) return {};
  for (const std::string from : {" SELECT * FROM #PASO_", " SELECT DISTINCT * FROM #PASO_"}) {
    if (statement.compare(at, from.size(), from) != 0) continue;
    // Stepping back the six characters of "#PASO_" keeps the prefix in the staging name.
    const size_t start = at + from.size() - 6;  // at "#PASO_"
    return {statement.substr(insert.size() - 1, at - insert.size() + 1),
            statement.substr(start, statement.find_first_of(" \r\n", start) - start)};
  }
  return {};
}

DestinationWrite ClassifyStatement(const std::string& statement) {
  DestinationWrite write;
  std::string rest;
  if (statement.rfind("INSERT INTO [", 0) == 0) {
    write.insert = true;
    // Both cuts keep the opening "[" at rest[0], which is why the scan below starts at index 1.
    rest = statement.substr(12);
  } else if (statement.rfind("UPDATE [", 0) == 0) {
    rest = statement.substr(7);
  } else {
    return write;
  }
  // Past the bracketed database name (a "]]" inside it is a doubled bracket).
  size_t i = 1;
  // For "[a]]b].dbo.T" the scan skips "]]" and stops at the single "]" before ".dbo.".
  while (i < rest.size()) {
    if (rest[i] == ']' && i + 1 < rest.size() && rest[i + 1] == ']') {
      i += 2;
    } else if (rest[i] == ']') {
      break;
    } else {
      ++i;
    }
  }
  const std::string schema = "].dbo.";
  // Without "].dbo." straight after the name, no table is reported and nothing is counted.
  if (rest.compare(i, schema.size(), schema) != 0) return write;
  const size_t start = i + schema.size();
  // The table name ends at a blank, a line break or "(", the start of a column list.
  write.table = rest.substr(start, rest.find_first_of(" \r\n(", start) - start);
  return write;
}

namespace {

void AddCounts(ExportSummary& into, const std::map<std::string, TableCounts>& tables) {
  for (const auto& [table, counts] : tables) {
    into.tables[table].inserted += counts.inserted;
    into.tables[table].updated += counts.updated;
  }
}

// One problem line, also traced when monitoring is on.
void AddProblem(db::Session& session, const std::string& why, std::vector<std::string>& problems,
                ExportSummary* summary) {
  const std::string line = "Problema -> " + why;
  problems.push_back(line);
  session.Trace(line);
  if (summary) ++summary->problems;
}

}  // namespace

void BatchNotRun(db::Session& session, const std::string& why,
                 std::vector<std::string>& problems, ExportSummary* summary) {
  if (summary) ++summary->batches;
  AddProblem(session, why, problems, summary);
}

void EVALUA(db::Session& session, const StatementList& statements,
            std::vector<std::string>& problems, ExportSummary* summary) {
  if (summary) ++summary->batches;
  // An empty list still counts as a batch.
  if (statements.empty()) return;
  db::EJECUTESQL(session, statements[0]);  // the staging table may not exist yet

  // Rows written inside the batch's transaction count once it commits.
  bool in_transaction = false;
  std::map<std::string, TableCounts> uncommitted;
  std::vector<std::string> checked;  // destination tables whose columns were compared
  // A rollback that fails leaves the transaction's state unknown: its text
  // goes into the batch's problem line, so that the line does not claim a
  // clean undo.
  auto fail = [&](const std::string& why) {
    std::string rollback_error;
    // A rollback is issued only inside an open transaction; otherwise there is nothing to undo.
    if (in_transaction && !db::EJECUTESQL(session, kRollbackIfOpen, &rollback_error)) {
      AddProblem(session, why + " (" + kRollbackIfOpen + ": " + rollback_error + ")", problems,
                 summary);
      return;
    }
    AddProblem(session, why, problems, summary);
  };

  for (size_t i = 1; i < statements.size(); ++i) {
    const std::string& statement = statements[i];
    const WholeCopy copy = WholeCopyOf(statement);
    if (!copy.dest.empty()) {
      // Each destination is compared once per batch, at its first whole copy.
      if (std::find(checked.begin(), checked.end(), copy.dest) == checked.end()) {
        checked.push_back(copy.dest);
        std::string problem;
        if (!SameColumnLayout(session, copy.staging, copy.dest, &problem)) {
          fail(problem);
          // The staging table is not dropped here; it stays for the next run's first drop.
          return;  // nothing written to a table whose columns differ
        }
      }
    }
    std::string error;
    long rows = 0;
    if (!db::EJECUTESQL(session, statement, &error, &rows)) {
      fail(error + " " + statement);
      return;  // the staging table stays for the next run to drop
    }
    // The flag changes only after the statement has succeeded, so a failed BEGIN leaves nothing to
    // roll back.
    if (statement == kBeginTransaction) in_transaction = true;
    if (statement == kCommitTransaction) {
      in_transaction = false;
      // On commit, rows held since BEGIN are added to the summary; a failure before this returns
      // and they are never counted.
      if (summary) AddCounts(*summary, uncommitted);
      uncommitted.clear();
    }
    // Statements that report no rows are not classified.
    if (summary && rows > 0) {
      const DestinationWrite write = ClassifyStatement(statement);
      if (!write.table.empty()) {
        TableCounts& counts = (in_transaction ? uncommitted : summary->tables)[write.table];
        (write.insert ? counts.inserted : counts.updated) += rows;
      }
    }
  }
  // A second drop, reached only when every statement succeeded.
  db::EJECUTESQL(session, statements[0]);
}

}  // namespace exporter
