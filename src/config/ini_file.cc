#include "config/ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "config/atomic_file.h"

// Plain byte strings only: the file's code page is handled here, not by
// SimpleIni's wide-character converters. Debian's SimpleIni.h keeps the
// template definitions behind SI_IMPLEMENTATION; this is the only user, so
// it instantiates them here rather than linking libsimpleini and ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "config/codepage.h"
#include "config/text.h"

namespace config {

// CSimpleIniA compares section and key names without regard to (ASCII) case,
// keeps the load order of sections and keys, and keeps comment lines. It keeps
// every value of a key written twice (multi-key), in the order of the file, so
// that a read takes the first and a save writes them all back; SetString
// switches multi-key off for its one call so that it replaces the first value
// rather than adding one.
struct IniFile::Data {
  CSimpleIniA ini{/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true,
                  /*a_bMultiLine=*/false};
  bool crlf = false;  // the loaded file ended its lines with CR LF
  // Comment lines after the last entry of the loaded file: SimpleIni keeps a
  // comment only with the entry that follows it, so these are added back.
  std::string trailing_comments;
};

namespace {

// The comment lines (with the blank lines among them) that end `bytes`, each
// ended by "\n". Lines end as the reader ends them: at CR LF, LF or a lone CR.
// (Split at LF alone, "; note\rDSN=x" would be kept as one comment and
// written back after the saved keys, where the reader finds "DSN=x" again.)
std::string TrailingComments(const std::string& bytes) {
  std::string kept;
  size_t end = bytes.size();
  while (end > 0) {
    // The line is [start, end) with its line end (if any) as its last bytes.
    size_t body = end;
    if (body > 0 && bytes[body - 1] == '\n') --body;
    if (body > 0 && bytes[body - 1] == '\r') --body;
    size_t start = body == 0 ? std::string::npos : bytes.find_last_of("\r\n", body - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = bytes.substr(start, body - start);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] != ';' && line[first] != '#') break;
    if (first != std::string::npos) kept.insert(0, line.substr(first) + "\n");
    end = start;
  }
  // A file of comments only: SimpleIni keeps them as the file's comment.
  if (end == 0) return std::string();
  return kept;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path)
    : path_(std::move(path)), data_(std::make_unique<Data>()) {
  data_->ini.SetSpaces(false);  // "key=value", as Windows writes it
}

IniFile::~IniFile() = default;

bool IniFile::Load() {
  data_ = std::make_unique<Data>();
  data_->ini.SetSpaces(false);
  load_error_.clear();
  errno = 0;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (errno != ENOENT) load_error_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  if (in.bad()) {
    load_error_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // The reader stops at a NUL byte: what follows it would be neither read nor
  // saved again. No text file holds one.
  if (const size_t nul = bytes.find('\0'); nul != std::string::npos) {
    const size_t line = 1 + static_cast<size_t>(std::count(bytes.begin(),
                                                           bytes.begin() + static_cast<long>(nul), '\n'));
    load_error_ = "it holds a NUL byte (line " + std::to_string(line) + "): not a text file";
    return false;
  }
  data_->crlf = bytes.find("\r\n") != std::string::npos;
  data_->trailing_comments = TrailingComments(bytes);
  if (data_->ini.LoadData(bytes) < 0) {
    data_ = std::make_unique<Data>();
    data_->ini.SetSpaces(false);
    load_error_ = "it cannot be parsed";
    return false;
  }
  return true;
}

std::vector<std::string> IniFile::DuplicateKeys() const {
  std::vector<std::string> found;
  CSimpleIniA::TNamesDepend sections;
  data_->ini.GetAllSections(sections);
  sections.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& section : sections) {
    CSimpleIniA::TNamesDepend keys;
    data_->ini.GetAllKeys(section.pItem, keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
      CSimpleIniA::TNamesDepend values;
      data_->ini.GetAllValues(section.pItem, key.pItem, values);
      if (values.size() > 1) {
        found.push_back("[" + FromCp1252(section.pItem) + "] " + FromCp1252(key.pItem));
      }
    }
  }
  return found;
}

std::string IniFile::GetString(const std::string& section,
                               const std::string& key) const {
  const char* value = data_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (value == nullptr) return std::string();
  // SimpleIni has already dropped the blanks around the value.
  std::string bytes(value);
  if (bytes.size() > kIniMaxValueLength) bytes.resize(kIniMaxValueLength);
  return FromCp1252(bytes);
}

int IniFile::GetInt(const std::string& section, const std::string& key) const {
  const char* value = data_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (value == nullptr) return 0;
  long long n = 0;
  for (const char* p = value; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(n);
}

bool IniFile::SetString(const std::string& section, const std::string& key,
                        const std::string& value) {
  std::string bytes = ToCp1252Lossy(value);
  bytes.resize(std::strlen(bytes.c_str()));  // the file cannot hold a NUL
  for (char& c : bytes) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (Trim(bytes).size() > kIniMaxValueLength) return false;
  data_->ini.SetMultiKey(false);
  const SI_Error rc = data_->ini.SetValue(section.c_str(), key.c_str(), bytes.c_str());
  data_->ini.SetMultiKey(true);
  return rc >= 0;
}

void IniFile::SetInt(const std::string& section, const std::string& key,
                     int value) {
  SetString(section, key, std::to_string(value));
}

bool IniFile::Save(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    return false;
  };
  if (!load_error_.empty()) {
    if (error != nullptr) {
      *error = "cannot read " + path_.string() + " (" + load_error_ +
               "); it is not overwritten";
    }
    return false;
  }
  std::string text;
  if (data_->ini.Save(text) < 0) {
    errno = EINVAL;
    return fail("cannot compose " + path_.string());
  }
  if (!data_->trailing_comments.empty()) {
    text += "\n" + data_->trailing_comments;
  }

  // SimpleIni separates sections with two blank lines; keep one. Then the
  // line ends of the loaded file.
  std::string lines;
  lines.reserve(text.size() + (data_->crlf ? text.size() / 16 : 0));
  size_t newlines_in_a_row = 0;
  for (char c : text) {
    if (c == '\n') {
      if (++newlines_in_a_row > 2) continue;
      if (data_->crlf) lines.push_back('\r');
    } else {
      newlines_in_a_row = 0;
    }
    lines.push_back(c);
  }
  text.swap(lines);

  // Replaced whole, so that a failed write never leaves a half-written
  // configuration; private (0600): it holds the connection values.
  std::string detail;
  if (!ReplaceFileAtomically(path_, text, S_IRUSR | S_IWUSR, detail)) {
    if (error != nullptr) *error = "cannot write " + path_.string() + " (" + detail + ")";
    return false;
  }
  return true;
}

}  // namespace config
