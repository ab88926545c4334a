#include "config/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace config {
namespace {

using configtest::ReadFile;
using configtest::TempDir;
using configtest::WriteFile;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(LogFileTest, LineFormat) {
  const std::time_t when = LocalTime(2024, 1, 5, 7, 8, 9);
  EXPECT_EQ(LogStamp(when), "05/01/2024 07:08:09");
  EXPECT_EQ(LogStamp(LocalTime(2031, 12, 31, 23, 59, 59)), "31/12/2031 23:59:59");
  EXPECT_EQ(FormatLogLine("Fallo de parametros: falta Usuario de base de datos ORIGEN-> ",
                          when),
            "Fallo de parametros: falta Usuario de base de datos ORIGEN-> "
            "05/01/2024 07:08:09\r\n");
  // Written in Windows-1252.
  EXPECT_EQ(FormatLogLine("año ", when), "a\xF1o 05/01/2024 07:08:09\r\n");
}

// Start-up keeps one opening for the whole run while a connection switch
// opens the file again: both must append at the current end.
TEST(LogFileTest, TwoOpeningsAppendAtTheEnd) {
  TempDir dir;
  const std::string path = (dir / "Log.txt").string();
  WriteFile(path, "antes\r\n");
  LogFile held;
  ASSERT_TRUE(held.Open(path));
  held.Write("uno ");
  AppendLogLine(path, "dos ");
  held.Write("tres ");

  const std::string text = ReadFile(path);
  const std::string stamp_pattern = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}";
  EXPECT_THAT(text, ::testing::MatchesRegex("antes\r\nuno " + stamp_pattern +
                                            "\r\ndos " + stamp_pattern +
                                            "\r\ntres " + stamp_pattern + "\r\n"));
}

TEST(LogFileTest, CreatesAMissingFileAndFailsSilently) {
  TempDir dir;
  const auto path = dir / "Log.txt";
  AppendLogLine(path.string(), "x ");
  EXPECT_EQ(ReadFile(path).size(), std::string("x 05/01/2024 07:08:09\r\n").size());

  LogFile nowhere;
  EXPECT_FALSE(nowhere.Open((dir / "missing" / "Log.txt").string()));
  EXPECT_FALSE(nowhere.IsOpen());
  nowhere.Write("lost");  // no crash, nothing written
  AppendLogLine((dir / "missing" / "Log.txt").string(), "lost");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A value read from the INI or a server (a DSN, a login, a driver's message)
// may carry line breaks or terminal escapes: in Log.txt it stays on its line.
TEST(LogFileTest, ControlCharactersOfAValueAreWrittenEscaped) {
  const std::time_t when = LocalTime(2024, 1, 5, 7, 8, 9);
  const std::string stamp = "05/01/2024 07:08:09\r\n";
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a DSN\nroot::0:0::/root:/bin/sh ", "a DSN\\nroot::0:0::/root:/bin/sh "},
      {"x\r\ny ", "x\\r\\ny "},
      {"\x1b[2Jcolor ", "\\x1b[2Jcolor "},
      {"tab\there ", "tab\\there "},
      {std::string("nul\0bel\a del\x7f ", 14), "nul\\x00bel\\x07 del\\x7f "},
      {"C:\\Quorix\\ año ", "C:\\Quorix\\ a\xF1o "},  // backslashes and text kept
  };
  for (const auto& c : cases) {
    const std::string line = FormatLogLine(c.text, when);
    EXPECT_EQ(line, c.written + stamp) << c.text;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only: " << c.text;
  }
}

// Log.txt replaced by a link to another file (a root run would append to
// it): the link is refused with a reason, the file it names is untouched.
TEST(LogFileTest, ASymbolicLinkIsRefusedNotFollowed) {
  TempDir dir;
  const auto target = dir / "passwd";
  WriteFile(target, "root:x:0:0::/root:/bin/sh\n");
  const auto link = dir / "Log.txt";
  std::filesystem::create_symlink(target, link);

  LogFile log;
  EXPECT_FALSE(log.Open(link.string()));
  EXPECT_NE(log.error().find("symbolic link"), std::string::npos) << log.error();
  log.Write("evil\nline ");
  AppendLogLine(link.string(), "evil\nline ");
  EXPECT_EQ(ReadFile(target), "root:x:0:0::/root:/bin/sh\n");
  // A dangling link is not created through either.
  std::filesystem::remove(target);
  EXPECT_FALSE(log.Open(link.string()));
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The log holds connection details: a new file is the owner's only, and one
// an older version left 0644 is narrowed when opened.
TEST(LogFileTest, FileIsTheOwnersOnly) {
  TempDir dir;
  const auto path = dir / "Log.txt";
  const mode_t old_mask = ::umask(022);
  AppendLogLine(path.string(), "x ");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path.c_str(), 0644);
  AppendLogLine(path.string(), "y ");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::umask(old_mask);
}

}  // namespace
}  // namespace config
