/*
 * Reads DDL text into per-table column lists and required-column sets, and reads a staging-table
 * SELECT ... INTO statement into its output columns. Both work on upper-cased text, so names and
 * types compare without regard to case. Small private scanners track parenthesis depth and single
 * quotes, so that commas and AS inside expressions or literals are not taken as separators. The
 * two built-in schemas are parsed once, on first use, and kept in function-local statics.
 */
#include "export/table_layouts.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace exporter {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string StripBrackets(std::string name) {
  name.erase(std::remove(name.begin(), name.end(), '['), name.end());
  name.erase(std::remove(name.begin(), name.end(), ']'), name.end());
  return name;
}

// Splits at commas outside parentheses and quotes.
std::vector<std::string> SplitItems(const std::string& list) {
  std::vector<std::string> items;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (char c : list) {
    // A doubled quote inside a literal toggles twice, so the state after '' is the same as before
    // it.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Only a trailing item made of blanks alone is dropped, so a list ending in a comma yields no
  // empty last item.
  if (!Trim(current).empty()) items.push_back(current);
  return items;
}

// Position of the last " AS " at parenthesis depth 0 (outside quotes).
size_t LastTopLevelAs(const std::string& upper) {
  size_t found = std::string::npos;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // The match keeps being overwritten, so the last one wins: in "CAST(A AS INT) AS N" the inner
    // AS sits at depth 1 and only the one before N counts.
    if (depth == 0 && upper.compare(i, 4, " AS ") == 0) found = i;
  }
  return found;
}

}  // namespace

std::string NormalType(const std::string& type) {
  std::string out;
  for (char c : type) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

TableLayouts ParseTableLayouts(const std::string& ddl) {
  TableLayouts layouts;
  std::istringstream in(ddl);
  std::string line;
  TableLayout* table = nullptr;
  while (std::getline(in, line)) {
    const std::string upper = Upper(Trim(line));
    if (upper.rfind("CREATE TABLE ", 0) == 0) {
      // Example: "CREATE TABLE [dbo].[MAEPR] (" gives "DBO.MAEPR (" once the brackets go,
      // "DBO.MAEPR" after the cut, and "MAEPR" after the prefix is removed.
      std::string name = StripBrackets(Trim(upper.substr(13)));
      name = name.substr(0, name.find_first_of(" ("));
      if (name.rfind("DBO.", 0) == 0) name = name.substr(4);
      // A repeated table name replaces the earlier layout. The pointer stays valid while later
      // tables are added, because std::map never moves its nodes.
      table = &layouts[name];
      *table = {};
      continue;
    }
    // Lines before any CREATE TABLE, or after a body's closing parenthesis, add no column.
    if (!table) continue;
    if (upper.empty() || upper.rfind("CONSTRAINT", 0) == 0 || upper.rfind("--", 0) == 0) continue;
    if (upper[0] == ')') {
      table = nullptr;
      continue;
    }
    std::istringstream words(upper);
    std::string column, type;
    words >> column >> type;
    // Only the first two words count: "KOPR VARCHAR(13) NOT NULL," gives column KOPR and type
    // VARCHAR(13), with the comma stuck to the type removed.
    if (!type.empty() && type.back() == ',') type.pop_back();
    table->columns.push_back({StripBrackets(column), NormalType(type)});
    // An identity column is NOT NULL but filled by the server, so it is not listed as required.
    if (upper.find("NOT NULL") != std::string::npos &&
        upper.find("IDENTITY") == std::string::npos) {
      table->required.insert(StripBrackets(column));
    }
  }
  return layouts;
}

const TableLayouts& ErpLayouts() {
  static const TableLayouts layouts = ParseTableLayouts(ErpSchemaText());
  return layouts;
}

const TableLayouts& DestinationLayouts() {
  static const TableLayouts layouts = ParseTableLayouts(DestinationSchemaText());
  return layouts;
}

std::vector<ColumnLayout> StagingColumns(const std::string& create_statement) {
  const std::string upper = Upper(create_statement);
  size_t begin = upper.find("SELECT ");
  if (begin == std::string::npos) return {};
  begin += 7;
  if (upper.compare(begin, 9, "DISTINCT ") == 0) begin += 9;
  const size_t end = upper.find(" INTO #PASO_", begin);
  if (end == std::string::npos) return {};
  std::vector<ColumnLayout> columns;
  // Upper keeps the length of the text, so positions found in the upper-case copy also cut the
  // original text correctly.
  for (const std::string& raw : SplitItems(create_statement.substr(begin, end - begin))) {
    const std::string item = Trim(raw);
    const std::string item_upper = Upper(item);
    const size_t as = LastTopLevelAs(item_upper);
    ColumnLayout column;
    // An item without a top-level AS gets an empty name.
    column.name = as == std::string::npos ? "" : Trim(item_upper.substr(as + 4));
    if (item_upper.rfind("CAST(", 0) == 0) {
      // CAST(<expr> AS <type> ) ...: the type runs from the last " AS " inside
      // the parentheses to their close.
      int depth = 0;
      size_t close = std::string::npos;
      // The scan starts at the "(" of "CAST(" and stops at its matching ")". For
      // "CAST(MAEPR.UD01PR AS VARCHAR(5) ) COLLATE X AS UNIDAD_MEDIDA", the type is VARCHAR(5) and
      // the name is UNIDAD_MEDIDA.
      for (size_t i = 4; i < item_upper.size(); ++i) {
        if (item_upper[i] == '(') ++depth;
        if (item_upper[i] == ')' && --depth == 0) {
          close = i;
          break;
        }
      }
      if (close != std::string::npos) {
        const std::string inner = item_upper.substr(5, close - 5);
        const size_t type_at = LastTopLevelAs(inner);
        if (type_at != std::string::npos) column.type = NormalType(inner.substr(type_at + 4));
      }
    }
    columns.push_back(column);
  }
  return columns;
}

}  // namespace exporter
