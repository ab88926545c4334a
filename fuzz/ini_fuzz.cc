// The INI reader over any file text. The input is the file; the section and
// key names it seems to hold are collected, read, one value changed through
// SetString and the file saved and read again. Properties: a value is at most
// 1,022 bytes and valid UTF-8 without blanks at its ends; a file the reader
// cannot read whole is never rewritten (the save refuses, the bytes stay);
// after the save the changed key reads its new value (one line, blanks at the
// ends dropped) at any length up to 1,022 bytes, a longer one is refused and
// the key keeps its value, and every other key reads what it read before; a
// key written again further down still reads its first value, and is named as
// a duplicate. Only names the program could use (printable ASCII, no INI
// syntax) are changed and compared after the save.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "config/codepage.h"
#include "config/ini_file.h"
#include "fuzz_check.h"

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Names match without regard to (ASCII) case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Printable ASCII as the program's names are, no blanks at the ends, and
// nothing the file syntax gives a meaning: "[", "]", "=", ";", "#".
bool PlainName(const std::string& name) {
  if (name.empty() || name != Trimmed(name)) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7F || c == '[' || c == ']' || c == '=' || c == ';' || c == '#') {
      return false;
    }
  }
  return true;
}

const std::filesystem::path& Directory() {
  static const std::filesystem::path dir = [] {
    char name[] = "/tmp/qv-ini-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    QV_FUZZ_CHECK(made != nullptr, "cannot make a temporary directory");
    return std::filesystem::path(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qvfuzz::Bytes(data, size);
  // A UTF-8 byte-order mark inside the file may begin the saved file, where
  // the reader drops it as the file's mark: such files are read, not compared.
  const bool inner_mark = text.find("\xEF\xBB\xBF", 1) != std::string::npos;
  const std::filesystem::path path = Directory() / "fuzz.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Names that look like sections and keys, as a person would read the file.
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  for (const std::string& raw : qvfuzz::Lines(data, size)) {
    // Names cross the interface as C strings: they end at a NUL.
    std::string line = raw.substr(0, raw.find('\0'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.size() > 1 && trimmed[0] == '[' && trimmed.back() == ']') {
      section = Trimmed(trimmed.substr(1, trimmed.size() - 2));
    } else if (const size_t eq = line.find('='); eq != std::string::npos && names.size() < 8) {
      names.emplace_back(section, Trimmed(line.substr(0, eq)));
    }
  }
  names.emplace_back("Fuzz", "Added");

  config::IniFile ini(path);
  const bool loaded = ini.Load();
  if (!loaded && !ini.load_error().empty()) {
    // Not read whole: never rewritten.
    ini.SetString("Fuzz", "Added", "x");
    std::string error;
    QV_FUZZ_CHECK(!ini.Save(&error), "a file not read (%s) was saved",
                  ini.load_error().c_str());
    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QV_FUZZ_CHECK(after == text, "a file not read was changed");
    return 0;
  }
  std::vector<std::string> before;
  for (const auto& [s, k] : names) {
    before.push_back(ini.GetString(s, k));
    const std::string& value = before.back();
    QV_FUZZ_CHECK(config::ToCp1252(value).has_value() &&
                      config::ToCp1252(value)->size() <= config::kIniMaxValueLength,
                  "[%s] %s read %s", qvfuzz::Shown(s).c_str(), qvfuzz::Shown(k).c_str(),
                  qvfuzz::Shown(value).c_str());
    QV_FUZZ_CHECK(value == Trimmed(value), "[%s] %s read %s with blanks",
                  qvfuzz::Shown(s).c_str(), qvfuzz::Shown(k).c_str(),
                  qvfuzz::Shown(value).c_str());
    (void)ini.GetInt(s, k);
  }

  // A new value for the first key (when its name is one the program could
  // use: names are the program's own, values are what users type): the file's
  // own text, as a hand edit might.
  const size_t changed = (names[0].first.empty() || PlainName(names[0].first)) && PlainName(names[0].second) ? 0
                                                                                 : names.size() - 1;
  // Its length from the first byte, 0 to 1,275, the text repeated to fill
  // it: across the longest value a read returns.
  const size_t length = size > 0 ? data[0] * 5u : 0u;
  std::string repeated;
  while (!text.empty() && repeated.size() < length) repeated += text;
  const std::string new_value = config::FromCp1252(repeated.substr(0, length));
  const bool set = ini.SetString(names[changed].first, names[changed].second, new_value);
  // A further key, set so that it can be written again below.
  const bool added_changed =
      SameName(names[changed].first, "Fuzz") && SameName(names[changed].second, "Added");
  if (!added_changed) ini.SetString("Fuzz", "Added", "first");
  std::string error;
  QV_FUZZ_CHECK(ini.Save(&error), "save failed: %s", error.c_str());

  // The file cannot hold a NUL: a value ends at its first.
  std::string expected = config::ToCp1252Lossy(new_value);
  expected = expected.substr(0, expected.find('\0'));
  for (char& c : expected) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const bool fits = Trimmed(expected).size() <= config::kIniMaxValueLength;
  QV_FUZZ_CHECK(set == fits, "a value of %zu bytes was %s", Trimmed(expected).size(),
                set ? "set" : "refused");
  expected = fits ? config::FromCp1252(Trimmed(expected)) : before[changed];

  if (inner_mark) return 0;
  config::IniFile again(path);
  QV_FUZZ_CHECK(again.Load(), "the saved file cannot be read");
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [s, k] = names[i];
    if (!PlainName(s) && !s.empty()) continue;  // not a name the program could ask for
    if (!PlainName(k)) continue;
    const bool same_key =
        SameName(s, names[changed].first) && SameName(k, names[changed].second);
    const std::string& wanted = same_key ? expected : before[i];
    const std::string read = again.GetString(s, k);
    if (SameName(s, "Fuzz") && SameName(k, "Added") && !added_changed) continue;  // set above
    QV_FUZZ_CHECK(read == wanted, "[%s] %s read %s after the save, not %s",
                  qvfuzz::Shown(s).c_str(), qvfuzz::Shown(k).c_str(),
                  qvfuzz::Shown(read).c_str(), qvfuzz::Shown(wanted).c_str());
  }

  // The further key written again at the end: the first one is still read,
  // and the second is named, with the section as the file spells it (names
  // compare without case, as on Windows).
  const std::string first = again.GetString("Fuzz", "Added");
  if (first.empty()) return 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "\n[Fuzz]\nAdded=second\n";
  }
  config::IniFile twice(path);
  QV_FUZZ_CHECK(twice.Load(), "the file with a duplicated key cannot be read");
  QV_FUZZ_CHECK(twice.GetString("Fuzz", "Added") == first, "a duplicated key read %s, not %s",
                qvfuzz::Shown(twice.GetString("Fuzz", "Added")).c_str(),
                qvfuzz::Shown(first).c_str());
  bool named = false;
  for (const std::string& duplicate : twice.DuplicateKeys()) {
    named = named || SameName(duplicate, "[Fuzz] Added");
  }
  QV_FUZZ_CHECK(named, "the duplicated key is not named");
  return 0;
}
