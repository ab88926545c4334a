#include "config/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace config {
namespace {

using configtest::ReadFile;
using configtest::TempDir;
using configtest::WriteFile;

mode_t Permissions(const std::filesystem::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(IniFileTest, ReadsWithPrivateProfileSemantics) {
  TempDir dir;
  const std::string long_value(1500, 'x');
  WriteFile(dir / "a.ini",
             "; comment\r\n"
             "[odbc_origen]\r\n"
             "dsn =   ventas  \r\n"
             "Empty=\r\n"
             "[OTROS]\r\n"
             "Destinatario=compa\xF1ia@example.com\r\n"
             "INTERVALO DE ACTUALIZACION = 300 \r\n"
             "Texto=abc\r\n"
             "Mixto=12abc\r\n"
             "Largo=" + long_value + "\r\n");
  IniFile ini(dir / "a.ini");
  ASSERT_TRUE(ini.Load());

  EXPECT_EQ(ini.GetString("ODBC_ORIGEN", "DSN"), "ventas");
  EXPECT_EQ(ini.GetString("Odbc_Origen", "empty"), "");
  EXPECT_EQ(ini.GetString("ODBC_ORIGEN", "USR"), "");
  EXPECT_EQ(ini.GetString("ODBC_DESTINO", "DSN"), "");
  EXPECT_EQ(ini.GetString("OTROS", "Destinatario"), "compañia@example.com");
  EXPECT_EQ(ini.GetString("OTROS", "Largo"), std::string(kIniMaxValueLength, 'x'));

  EXPECT_EQ(ini.GetInt("OTROS", "Intervalo de Actualizacion"), 300);
  EXPECT_EQ(ini.GetInt("OTROS", "Texto"), 0);
  EXPECT_EQ(ini.GetInt("OTROS", "Mixto"), 12);
  EXPECT_EQ(ini.GetInt("OTROS", "Missing"), 0);
}

TEST(IniFileTest, MissingFileReadsEmpty) {
  TempDir dir;
  IniFile ini(dir / "none.ini");
  EXPECT_FALSE(ini.Load());
  EXPECT_EQ(ini.GetString("OTROS", "Destinatario"), "");
  EXPECT_EQ(ini.GetInt("OTROS", "Intervalo de Actualizacion"), 0);
}

TEST(IniFileTest, SaveRewritesOnlyItsKeysAndKeepsTheRest) {
  TempDir dir;
  const auto file = dir / "a.ini";
  WriteFile(file,
             "[ODBC_ORIGEN]\r\n"
             "; the origin\r\n"
             "dsn=old\r\n"
             "Extra=keep me\r\n"
             "[Ajena]\r\n"
             "# other program\r\n"
             "k=v\r\n"
             "; last words\r\n");
  ::chmod(file.c_str(), 0644);
  IniFile ini(file);
  ASSERT_TRUE(ini.Load());
  ini.SetString("odbc_origen", "DSN", "new");
  ini.SetString("OTROS", "Destinatario", "año\r\nInyectada=1");
  ini.SetInt("OTROS", "Intervalo de Actualizacion", 250);
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;

  // The existing key keeps its place and spelling; line ends stay CR LF.
  EXPECT_EQ(ReadFile(file),
            "[ODBC_ORIGEN]\r\n"
            "\r\n"
            "; the origin\r\n"
            "dsn=new\r\n"
            "Extra=keep me\r\n"
            "\r\n"
            "[Ajena]\r\n"
            "\r\n"
            "# other program\r\n"
            "k=v\r\n"
            "\r\n"
            "[OTROS]\r\n"
            "Destinatario=a\xF1o  Inyectada=1\r\n"
            "Intervalo de Actualizacion=250\r\n"
            "\r\n"
            "; last words\r\n");
  EXPECT_EQ(Permissions(file), 0600u);
  // No temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(IniFileTest, CommentsOnlyFileKeepsItsComment) {
  TempDir dir;
  const auto file = dir / "a.ini";
  WriteFile(file, "; nothing yet\n");
  IniFile ini(file);
  ASSERT_TRUE(ini.Load());
  ini.SetString("OTROS", "Lista venta", "LV");
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(ReadFile(file), "; nothing yet\n\n[OTROS]\nLista venta=LV\n");
}

TEST(IniFileTest, NewFileIsPrivate) {
  TempDir dir;
  const auto file = dir / "new.ini";
  IniFile ini(file);
  EXPECT_FALSE(ini.Load());
  ini.SetString("ODBC_ORIGEN", "DSN", "x");
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(ReadFile(file), "[ODBC_ORIGEN]\nDSN=x\n");
  EXPECT_EQ(Permissions(file), 0600u);
}

// A value set and saved reads back as set (blanks at its ends dropped, line
// breaks as blanks), and every other key reads what it read before, whatever
// else the file holds. Files the reader cannot read whole are not rewritten.
TEST(IniFileTest, SavedValuesReadBackAsSet) {
  struct Case {
    const char* name;
    std::string file;
    std::string section, key, value;
    bool saved;        // false: the save refuses and the file keeps every byte
    std::string read;  // the key after the save
    std::vector<std::pair<std::string, std::string>> others;  // key, value after
  };
  const std::string kMax(kIniMaxValueLength, 'v');
  const Case cases[] = {
      {"plain", "[OTROS]\nA=1\nB=2\n", "OTROS", "A", " nuevo ", true, "nuevo", {{"B", "2"}}},
      // A key written twice: the first is read and is the one set; the second
      // stays in the file and is still not read.
      {"duplicated key", "[OTROS]\nA=primero\nB=2\nA=segundo\n", "OTROS", "A", "nuevo", true,
       "nuevo", {{"B", "2"}}},
      {"duplicated section", "[OTROS]\nA=1\n[X]\nk=v\n[otros]\nA=2\nC=3\n", "OTROS", "A", "n",
       true, "n", {{"C", "3"}}},
      // A lone CR ends a line for the reader: the "comment" at the end holds
      // an entry, which must not come back after the saved value.
      {"comment and entry after a lone CR", "[OTROS]\nA=1\n;nota\rA=2", "OTROS", "A", "nuevo",
       true, "nuevo", {}},
      {"trailing comments", "[OTROS]\nA=1\n; uno\r\n;dos\n", "OTROS", "A", "n", true, "n", {}},
      {"longest value", "[OTROS]\nA=1\n", "OTROS", "A", kMax, true, kMax, {}},
      {"value too long to read back", "[OTROS]\nA=1\n", "OTROS", "A", kMax + "w", true, "1",
       {}},
      // The reader stops at a NUL byte: such a file is not read as a whole, so
      // it is never rewritten (the fuzzer's finding: the value set was lost).
      {"NUL byte", std::string("a\n]\n;c\ny=\0?\x1C" "c\ny=\0< 1\x15oET]\n;c\nET]\n;\ry=\0?\x1C" "c",
                               41),
       "", "y", "a ] ;c y=", false, "", {}},
      {"NUL byte before an operator's key", std::string("[A]\nk=\0x\n[B]\nuser=keep\n", 24),
       "A", "k", "new", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "a.ini";
    WriteFile(file, c.file);
    IniFile ini(file);
    EXPECT_EQ(ini.Load(), c.saved);
    EXPECT_EQ(ini.load_error().empty(), c.saved) << ini.load_error();
    std::vector<std::string> before;
    for (const auto& [key, value] : c.others) before.push_back(ini.GetString(c.section, key));
    const bool set = ini.SetString(c.section, c.key, c.value);
    EXPECT_EQ(set, c.value.size() <= kIniMaxValueLength);
    std::string error;
    ASSERT_EQ(ini.Save(&error), c.saved) << error;
    if (!c.saved) {
      EXPECT_NE(error.find("not overwritten"), std::string::npos) << error;
      EXPECT_EQ(ReadFile(file), c.file);
      continue;
    }
    IniFile again(file);
    ASSERT_TRUE(again.Load()) << again.load_error();
    EXPECT_EQ(again.GetString(c.section, c.key), c.read) << ReadFile(file);
    for (size_t i = 0; i < c.others.size(); ++i) {
      EXPECT_EQ(again.GetString(c.section, c.others[i].first), c.others[i].second);
      EXPECT_EQ(before[i], c.others[i].second);
    }
  }
}

TEST(IniFileTest, DuplicateKeysAreNamedInFileOrder) {
  TempDir dir;
  WriteFile(dir / "a.ini",
            "[ODBC_ORIGEN]\nDSN=a\nUSR=u\ndsn=b\n[OTROS]\nLista venta=1\n"
            "[odbc_origen]\nUSR=v\n[OTROS]\nLista venta=2\nLista compra=3\n");
  IniFile ini(dir / "a.ini");
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.DuplicateKeys(),
            (std::vector<std::string>{"[ODBC_ORIGEN] DSN", "[ODBC_ORIGEN] USR",
                                      "[OTROS] Lista venta"}));
  EXPECT_EQ(ini.GetString("ODBC_ORIGEN", "USR"), "u");
  EXPECT_EQ(ini.GetString("OTROS", "Lista venta"), "1");
}

TEST(IniFileTest, SaveFailureIsReported) {
  TempDir dir;
  IniFile ini(dir / "missing" / "a.ini");
  ini.SetString("OTROS", "Destinatario", "x");
  std::string error;
  EXPECT_FALSE(ini.Save(&error));
  EXPECT_NE(error.find("a.ini"), std::string::npos) << error;
}

}  // namespace
}  // namespace config
