/*
 * Builds the SQL text of an export batch. Each table's rows go to a staging table named
 * #PASO_<name>, are stamped, and are merged into the destination table by inserting rows whose
 * keys are missing and updating rows whose compared columns differ. The clock is a replaceable
 * function pointer that SetServiceClock swaps.
 */
#include "export/batch_text.h"

#include <ctime>

#include "config/text.h"
#include "db/literals.h"

namespace exporter {
namespace {

std::string LocalClockTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // "HHMMSS" is six characters plus the terminator, which fits the buffer of eight.
  char text[8];
  std::strftime(text, sizeof text, "%H%M%S", &local);
  return text;
}

// The clock ServiceClockTime reads, until SetServiceClock replaces it.
std::string (*g_clock)() = LocalClockTime;

}  // namespace

std::string DestinationTable(const std::string& BaseDestino, const std::string& table) {
  // Only the database name goes through BracketName; `table` is used as it is given.
  return db::BracketName(BaseDestino) + ".dbo." + table;
}

// The leading # makes it a SQL Server local temporary table, seen only by the session that created
// it.
std::string StagingTable(const std::string& name) { return "#PASO_" + name; }

std::string DropStaging(const std::string& name) { return "DROP TABLE " + StagingTable(name); }

std::string Text(const std::string& value) { return db::QuoteText(value); }

std::string CastItem(const std::string& expression, const std::string& type,
                     const std::string& coll, const std::string& column) {
  // `coll` is pasted as it is, so it carries its own leading space; "" adds nothing. Example:
  // ("A.COD", "varchar(10)", "", "COD") gives "CAST(A.COD AS varchar(10) ) AS COD".
  return "CAST(" + expression + " AS " + type + " )" + coll + " AS " + column;
}

std::string StampStatement(const std::string& name) {
  return "UPDATE " + StagingTable(name) +
         " SET INDICADOR_ACCION='A',ACTIVO=1,FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),"
         "getdate(),112)";
}

std::string InsertMissing(const std::string& dest, const std::string& name,
                          const std::vector<std::string>& keys, const std::string& extra) {
  const std::string staging = StagingTable(name);
  std::vector<std::string> terms;
  for (const auto& key : keys) terms.push_back("X." + key + "=" + staging + "." + key);
  // SELECT * needs the staging table's columns to be in the destination's order. Rows are matched
  // on all `keys` together, and `extra` follows the closing parenthesis.
  return "INSERT INTO " + dest + " SELECT * FROM " + staging +
         " WITH (NOLOCK) WHERE NOT EXISTS ( SELECT * FROM " + dest +
         " AS X WITH (NOLOCK) WHERE " + Join(terms, " AND ") + " )" + extra;
}

std::string UpdateChanged(const std::string& dest, const std::string& name,
                          const std::vector<std::string>& keys,
                          const std::vector<std::string>& set_columns,
                          const std::vector<std::string>& compared_columns) {
  const std::string staging = StagingTable(name);
  std::vector<std::string> sets, key_terms, current, staged;
  for (const auto& c : set_columns) sets.push_back(c + " = " + staging + "." + c);
  for (const auto& k : keys) key_terms.push_back(dest + "." + k + "=" + staging + "." + k);
  for (const auto& c : compared_columns) {
    current.push_back(dest + "." + c);
    staged.push_back(staging + "." + c);
  }
  // A row changed when its compared values, taken together, are not among the
  // staged ones. EXCEPT compares NULL with NULL as equal and NULL with a value
  // as different, where "a <> b" would be unknown and leave a value that went
  // to or came from NULL unsent.
  return "UPDATE " + dest + " SET " + Join(sets, " , ") + " FROM " + staging +
         " WITH (NOLOCK) WHERE " + Join(key_terms, " AND ") + " AND EXISTS ( SELECT " +
         Join(current, " , ") + " EXCEPT SELECT " + Join(staged, " , ") + " )";
}

std::string ListCode(const std::string& cLista) {
  // Example: "ABC1234  " gives end 7, and the loop below yields "234".
  const size_t end = cLista.find_last_not_of(' ') + 1;  // npos + 1 == 0: all blanks
  size_t start = end;
  // Counts characters, not bytes. A list of fewer than three characters is returned whole.
  for (int taken = 0; taken < 3 && start > 0; ++taken) {
    --start;
    // Continuation bytes (10xxxxxx) belong to the character that precedes them.
    while (start > 0 && (static_cast<unsigned char>(cLista[start]) & 0xC0) == 0x80) --start;
  }
  return cLista.substr(start, end - start);
}

std::string ServiceClockTime() { return g_clock(); }

// A null clock restores the local clock.
void SetServiceClock(std::string (*clock)()) { g_clock = clock ? clock : LocalClockTime; }

}  // namespace exporter
