/*
 * Keeps a list of order ids in a small text file. SaveUnsettledOrders writes a fixed heading line
 * and then one escaped id per line, replacing the file through config::ReplaceFileAtomically with
 * mode 0600. LoadUnsettledOrders reads the ids back, skipping empty lines and lines that start
 * with '#'. ForgetUnsettledOrders removes the file. Escape and Unescape undo each other for every
 * character Escape rewrites, so an id starting with '#' is not taken for the heading and a line
 * break cannot split an id.
 */
#include "orders/unsettled_orders.h"

#include <cctype>
#include <fstream>
#include <system_error>

#include "config/atomic_file.h"

namespace orders {
namespace {

constexpr const char* kHeading =
    "# Pedidos de una importación cuya confirmación quedó sin respuesta";

// '%', '#' (a heading's mark) and line breaks as %XX; all else as it is.
std::string Escape(const std::string& id) {
  // Escaping '%' itself keeps the round trip exact: the id "a%41" is written "a%2541", and
  // Unescape turns %25 back into '%' without also decoding the "41" after it.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : id) {
    if (c == '%' || c == '#' || c == '\n' || c == '\r') {
      // The cast to unsigned makes the shifts work on 0..255, so the line feed (0x0A) becomes
      // "%0A" and '#' becomes "%23".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it; a '%' near the end of the line or
    // before non-hex characters is copied as it is.
    if (line[i] == '%' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
      // stoi in base 16 reads the two digits, for example "0A" gives 10, the line feed; i then
      // steps past both digits.
      out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

}  // namespace

bool SaveUnsettledOrders(const std::filesystem::path& file,
                         const std::vector<std::string>& orderIds, std::string* error) {
  // The heading goes first; the loader skips it because it starts with '#'.
  std::string content = std::string(kHeading) + "\n";
  for (const std::string& id : orderIds) content += Escape(id) + "\n";
  std::string why;
  if (!config::ReplaceFileAtomically(file, content, 0600, why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

bool LoadUnsettledOrders(const std::filesystem::path& file, std::vector<std::string>* orderIds,
                         std::string* error) {
  // The list is cleared first, so a missing file or a failed read leaves it empty rather than
  // holding stale ids.
  orderIds->clear();
  std::error_code code;
  // exists() returns false with no error code when the file is simply absent, which counts as an
  // empty list; an error code means the check itself failed.
  if (!std::filesystem::exists(file, code)) {
    if (!code) return true;
    if (error) *error = file.string() + ": " + code.message();
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = file.string() + ": no se pudo leer";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    orderIds->push_back(Unescape(line));
  }
  // getline ends at end of file by setting failbit; only badbit means a real read error.
  if (in.bad()) {
    if (error) *error = file.string() + ": no se pudo leer";
    return false;
  }
  return true;
}

bool ForgetUnsettledOrders(const std::filesystem::path& file, std::string* error) {
  std::error_code code;
  // remove() with an error_code does not set the code for a missing file, so only real failures
  // are reported.
  std::filesystem::remove(file, code);
  if (code) {
    if (error) *error = file.string() + ": " + code.message();
    return false;
  }
  return true;
}

}  // namespace orders
