// The table layouts of schema/: the destination's (velmora) and the ERP's
// (quorix), read from schema/<side>.sql, in the
// simple format those files keep (one column per line, "name TYPE ...").
// And the column list of a staging table, read from its create statement.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "export/table_layouts.h"

namespace testsupport {

// The parsers are the program's own (export/table_layouts); these read the
// files of the checkout.
using exporter::ColumnLayout;
using exporter::NormalType;
using exporter::StagingColumns;

// Columns of dbo.<table> in schema/velmora, in order; empty when absent.
std::vector<ColumnLayout> DestinationColumns(const std::string& table);
// Names of the tables of schema/velmora, upper case, in name order.
std::vector<std::string> DestinationTables();
// Columns of dbo.<table> in schema/quorix, in order; empty when absent.
std::vector<ColumnLayout> OriginColumns(const std::string& table);

// Names of the columns of dbo.<table> in schema/<side>.sql ("velmora" or
// "quorix") that an INSERT must give a value: NOT NULL and not an identity.
std::set<std::string> RequiredColumns(const std::string& side, const std::string& table);

}  // namespace testsupport
