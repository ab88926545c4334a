/*
 * Runs DDL scripts and reads connection strings. RunSchemaScript collects lines into a batch until
 * it meets a GO line, then sends that batch through EJECUTESQL and stops at the first failure.
 * ConnectionAttribute returns the value for one key of a semicolon-separated connection string.
 */
#include "schema_script.h"

#include <cctype>
#include <sstream>

#include "db/statement.h"

namespace datagen {

bool RunSchemaScript(db::Session& session, const std::string& script, std::string* error) {
  std::istringstream in(script);
  std::string line, batch;
  auto flush = [&]() {
    // A batch of only whitespace is skipped, not sent. This covers two GO lines in a row or a
    // script ending in GO.
    const bool blank = batch.find_first_not_of(" \t\r\n") == std::string::npos;
    std::string driver;
    const bool ok = blank || db::EJECUTESQL(session, batch, &driver);
    if (!ok && error) *error = driver + "\n" + batch;
    batch.clear();
    return ok;
  };
  while (std::getline(in, line)) {
    std::string trimmed = line;
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' ')) trimmed.pop_back();
    // Only exact GO or go match, after trimming. The separator line is never sent, and the other
    // lines are kept untrimmed.
    if (trimmed == "GO" || trimmed == "go") {
      if (!flush()) return false;
    } else {
      batch += line + "\n";
    }
  }
  return flush();
}

std::string ConnectionAttribute(const std::string& connection, const std::string& key) {
  std::istringstream in(connection);
  std::string part;
  while (std::getline(in, part, ';')) {
    const auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string name = part.substr(0, eq);
    // Only the name is upper-cased, so the caller's key must be upper case. For example,
    // "Server=db1;UID=sa" with "SERVER" gives db1, and the first match wins.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == key) return part.substr(eq + 1);
  }
  return "";
}

}  // namespace datagen
