// Access to a Windows-style INI file with the semantics of the Windows
// private-profile functions: section and key names match without regard to
// case, a value is read without its surrounding blanks and up to 1,022
// characters, a missing key reads as empty text (or 0 as a number), a key
// written twice reads its first value (as on Windows), and a save rewrites only
// the keys it was given and keeps every other section, key and comment. A file
// that exists but cannot be read whole is never overwritten. The file holds
// Windows-1252 bytes; values cross this interface as UTF-8.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace config {

// The longest value a read returns, in characters (bytes of the file).
inline constexpr size_t kIniMaxValueLength = 1022;

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Reads the file. A missing or unreadable file reads as an empty one;
  // false tells that case apart, and load_error() tells an unreadable file
  // (one that cannot be opened or read, or that holds a NUL byte, which no
  // text file does) from a missing one.
  bool Load();
  // Why the last Load() could not read an existing file; empty when it was
  // read or does not exist.
  const std::string& load_error() const { return load_error_; }

  // "[SECTION] key" of every key the file holds more than once in a section
  // (the first value is the one read), in the order of the file.
  std::vector<std::string> DuplicateKeys() const;

  std::string GetString(const std::string& section, const std::string& key) const;
  // The leading decimal digits of the value; 0 when the key is missing or the
  // value does not start with a digit.
  int GetInt(const std::string& section, const std::string& key) const;

  // Sets a key in memory (an existing key keeps its place and its spelling;
  // of a key written twice, the first one, the one read, is set). Line breaks
  // in the value become blanks: a value is one line. A value ends at its first
  // NUL character, which the file cannot hold. False, and nothing set, when
  // the stored value would be longer than a read returns
  // (kIniMaxValueLength bytes): it would not read back the same.
  bool SetString(const std::string& section, const std::string& key,
                 const std::string& value);
  void SetInt(const std::string& section, const std::string& key, int value);

  // Writes the whole file through a temporary file renamed over it, with
  // permissions 0600 (the file holds connection values). Keeps the line ends
  // of the file as loaded (CR LF for a file from Windows). False with the
  // reason in `error` when it could not be written, or when the last Load()
  // found the file unreadable: what it holds was not read, so rewriting it
  // would lose it. Load the file before setting keys and saving.
  bool Save(std::string* error);

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Data;
  std::filesystem::path path_;
  std::unique_ptr<Data> data_;
  std::string load_error_;
};

}  // namespace config
