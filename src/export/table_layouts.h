// The table layouts the service agrees with, read from text: the DDL of
// schema/quorix.sql (the ERP tables and the columns the service reads) and
// schema/velmora.sql (the destination tables), both built into the program,
// in the simple format those files keep (one column per line, "name TYPE
// ..."); and the column list of an export staging table, read from the
// statement that creates it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace exporter {

struct ColumnLayout {
  std::string name;  // upper case
  std::string type;  // upper case, blanks removed; "" when not known
  friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
};

struct TableLayout {
  std::vector<ColumnLayout> columns;  // in order
  std::set<std::string> required;     // NOT NULL and not an identity
  friend bool operator==(const TableLayout&, const TableLayout&) = default;
};

// Tables by upper-case name (without "dbo.").
using TableLayouts = std::map<std::string, TableLayout>;

// Every "CREATE TABLE [dbo.]NAME (" of a DDL script with its column lines.
TableLayouts ParseTableLayouts(const std::string& ddl);

// schema/quorix.sql and schema/velmora.sql as built into the program.
const std::string& ErpSchemaText();
const std::string& DestinationSchemaText();
// Their layouts, parsed once.
const TableLayouts& ErpLayouts();
const TableLayouts& DestinationLayouts();

// The select list of "SELECT [DISTINCT] <items> INTO #PASO_...": for an item
// "CAST(<expr> AS <type> )[ COLLATE c] AS <name>" its name and type; for any
// other item "<expr> AS <name>" its name and an empty type. Empty when the
// statement creates no staging table.
std::vector<ColumnLayout> StagingColumns(const std::string& create_statement);

// Normalised type text: upper case, blanks removed.
std::string NormalType(const std::string& type);

}  // namespace exporter
