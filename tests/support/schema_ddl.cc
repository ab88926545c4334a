/*
 * Serves the test lookups for each side's table layouts by parsing QV_SCHEMA_DIR/<side>.sql with
 * the program's own exporter::ParseTableLayouts. The parse happens once per side and is then
 * cached for the life of the process. Lookups upper-case the table name, so any spelling finds the
 * table, and an unknown table gives an empty result instead of an error.
 */
#include "support/schema_ddl.h"

#include <cctype>
#include <filesystem>
#include <map>

#include "support/files.h"

namespace testsupport {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The function-local map keeps each side's parse, so a file is read once however many lookups
// follow; a later edit of the file is not seen by the same process.
const exporter::TableLayouts& Side(const std::string& side) {
  static std::map<std::string, exporter::TableLayouts> cache;
  auto found = cache.find(side);
  if (found != cache.end()) return found->second;
  const std::filesystem::path file = std::filesystem::path(QV_SCHEMA_DIR) / (side + ".sql");
  return cache[side] = exporter::ParseTableLayouts(ReadFile(file));
}

std::vector<ColumnLayout> Columns(const std::string& side, const std::string& table) {
  const exporter::TableLayouts& layouts = Side(side);
  // The name is upper-cased to match how the layouts are keyed, so "clientes" finds "CLIENTES".
  auto found = layouts.find(Upper(table));
  return found == layouts.end() ? std::vector<ColumnLayout>{} : found->second.columns;
}

}  // namespace

std::set<std::string> RequiredColumns(const std::string& side, const std::string& table) {
  const exporter::TableLayouts& layouts = Side(side);
  auto found = layouts.find(Upper(table));
  // Returns a copy of the set of columns that must be given a value, or an empty set for an
  // unknown table or side file.
  return found == layouts.end() ? std::set<std::string>{} : found->second.required;
}

std::vector<ColumnLayout> DestinationColumns(const std::string& table) {
  return Columns("velmora", table);
}

std::vector<std::string> DestinationTables() {
  std::vector<std::string> names;
  // Collects the names in the order the parsed layouts are iterated.
  for (const auto& [name, layout] : Side("velmora")) names.push_back(name);
  return names;
}

std::vector<ColumnLayout> OriginColumns(const std::string& table) {
  return Columns("quorix", table);
}

}  // namespace testsupport
