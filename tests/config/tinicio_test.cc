/*
 * Exercises TInicio, the program's start-up configuration. TInicio::New reads the INI file in a
 * program directory, deciphers the connection keys and reports problems through a recording
 * platform. Actualizar checks the fields, tests both connections through a scripted checker, ends
 * any live connection and writes the file back. The fixture's temporary directory, recording
 * platform and fake checker are shared by each test's steps, so loops that count messages or
 * connection tests reset them before each case. The readers ReadTimeLimits, ReadRetryWait,
 * ReadOrdersPerCycle and ReadRecordDays are also checked directly against an IniFile.
 */
#include "config/tinicio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "temp_dir.h"
#include "platform/recording_platform.h"

namespace config {
namespace {

using configtest::ReadFile;
using configtest::TempDir;
using configtest::WriteFile;

// Answers connection tests from a script and records what was asked.
class FakeChecker : public ConnectionChecker {
 public:
  // Fails only for failing_dsn, so with failing_dsn empty every DSN but an empty one connects.
  bool CanConnect(const std::string& dsn, const std::string& user,
                  const std::string& password,
                  const config::ConnectionSecurity& security) override {
    // The last field is the encryption text, which the tests expect as si for a new configuration
    // and empty for an unset key.
    tried.push_back(dsn + "|" + user + "|" + password + "|" +
                    EncryptionText(security.encryption));
    return failing_dsn != dsn;
  }
  // Counts each end and drops the caller's pointer, so a test can see that Actualizar released its
  // connection.
  void EndConnection(std::shared_ptr<db::TOdbc>& connection) override {
    ++ended;
    connection.reset();
  }
  // The DSN whose connection test fails; empty by default.
  std::string failing_dsn;
  std::vector<std::string> tried;
  // Number of EndConnection calls.
  int ended = 0;
};

// One INI line whose value is enciphered by Encriptar with 1 as its second argument, ended by CR
// LF as in a file written on Windows.
std::string Line(const char* key, const std::string& clear) {
  return std::string(key) + "=" + Encriptar(clear, 1) + "\r\n";
}

// A complete origin section; its COLL is blank, which the origin allows.
std::string OriginSection() {
  return "[ODBC_ORIGEN]\r\n" + Line("DSN", "erp") + Line("USR", "sa") +
         Line("PSW", "clave") + "COLL=\r\n";
}

// A complete destination section; with_collation false writes a blank COLL, which makes the whole
// configuration count as undefined.
std::string DestinationSection(bool with_collation = true) {
  return "[ODBC_DESTINO]\r\n" + Line("DSN", "dms") + Line("USR", "dmsuser") +
         Line("PSW", "secreta") + Line("DB", "VELMORA") +
         (with_collation ? Line("COLL", "Modern_Spanish_CI_AS") : "COLL=  \r\n");
}

class TInicioTest : public ::testing::Test {
 protected:
  std::filesystem::path IniFile() const { return dir_ / kIniFileName; }

  // ok is set false when the configuration is incomplete or the file cannot be read whole.
  TInicio Load(bool& ok) { return TInicio::New(dir_.path(), platform_, ok); }

  // A configuration as the dialog leaves it, ready to save.
  TInicio Filled() {
    // The load result is ignored, as the fields below replace whatever was read; clearing messages
    // drops the stop a missing file causes.
    bool ok = false;
    TInicio o = Load(ok);
    platform_.messages.clear();
    // Blanks around some values are left in to show that the save trims them.
    o.cDSN = " erp ";
    o.cUser = "sa";
    o.cPassword = "clave";
    o.cCollationOrigen = "";
    o.cDSNDestino = "dms";
    o.cUserDestino = "dmsuser";
    o.cPasswordDestino = "secreta";
    o.BaseDestino = "VELMORA";
    o.cCollation = "Modern_Spanish_CI_AS";
    o.cDestinatario = " jefe@example.com ";
    // A zero interval is replaced by 250 when saved.
    o.nLapso = 0;
    o.ListaVenta = "LV1";
    o.ListaCompra = "LC1";
    o.ListaInterna = "LI1 ";
    return o;
  }

  TempDir dir_;
  // Collects every message box shown, with kind, text and title.
  ui::RecordingPlatform platform_;
  // Passes every connection test unless a test sets failing_dsn.
  FakeChecker checker_;
};

TEST_F(TInicioTest, LoadsAndDeciphersACompleteFile) {
  WriteFile(IniFile(), OriginSection() + DestinationSection() +
                            "[OTROS]\r\nDestinatario= jefe@example.com \r\n"
                            "Lista venta=LV1\r\n");
  bool ok = false;
  TInicio o = Load(ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(platform_.messages.empty());
  EXPECT_EQ(o.cDSN, "erp");
  EXPECT_EQ(o.cUser, "sa");
  EXPECT_EQ(o.cPassword, "clave");
  EXPECT_EQ(o.cCollationOrigen, "");
  EXPECT_EQ(o.cDSNDestino, "dms");
  EXPECT_EQ(o.cPasswordDestino, "secreta");
  EXPECT_EQ(o.BaseDestino, "VELMORA");
  EXPECT_EQ(o.cCollation, "Modern_Spanish_CI_AS");
  EXPECT_EQ(o.cDestinatario, "jefe@example.com");
  EXPECT_EQ(o.nLapso, 250) << "no interval key";
  EXPECT_EQ(o.ListaVenta, "LV1");
  EXPECT_EQ(o.ListaCompra, "");
  // cIniFile holds the file name only; cRuta holds the directory with one trailing slash.
  EXPECT_EQ(o.cIniFile, "Norvo2015.ini");
  EXPECT_EQ(o.cRuta, dir_.path().string() + "/");
  // These fields are not read from the INI and start with fixed contents.
  EXPECT_EQ(o.cModalidad, "\x05 \x05 \x05");
  EXPECT_EQ(o.cEmpresa, "01");
  EXPECT_EQ(o.cSucursal, "   ");
  EXPECT_EQ(o.cBodega, "   ");
  EXPECT_EQ(o.cLista, "   ");
  // Loading opens no connection.
  EXPECT_FALSE(o.oODBC);
}

TEST_F(TInicioTest, ProgramDirectoryKeepsItsCase) {
  // The trailing slash given is not doubled in cRuta, and the directory's letter case is kept.
  const auto mixed = dir_ / "Programa/";
  std::filesystem::create_directory(mixed);
  WriteFile(mixed / kIniFileName, OriginSection() + DestinationSection());
  bool ok = false;
  TInicio o = TInicio::New(mixed, platform_, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(o.cRuta, (dir_ / "Programa").string() + "/");
}

TEST_F(TInicioTest, UndefinedConfigurationDiscardsEverything) {
  const std::string incomplete[] = {
      "",                                            // no file at all
      OriginSection(),                               // only the origin
      OriginSection() + DestinationSection(false),   // blank collation
  };
  // Each content replaces the same file; the empty one deletes it so that no file exists at all.
  for (const std::string& content : incomplete) {
    if (content.empty()) {
      std::filesystem::remove(IniFile());
    } else {
      // OTROS values are present so the test shows they are discarded too, not only the connection
      // keys.
      WriteFile(IniFile(), content + "[OTROS]\r\nLista venta=LV1\r\n"
                                      "Intervalo de Actualizacion=30\r\n");
    }
    platform_.messages.clear();
    bool ok = true;
    TInicio o = Load(ok);
    EXPECT_FALSE(ok);
    const std::string blank200(200, ' ');
    // Every string field falls back to 200 blanks, the list names to 8 blanks and the interval to
    // 250, even where the file held a value.
    for (const std::string* v :
         {&o.cDSN, &o.cUser, &o.cPassword, &o.cCollationOrigen, &o.cDSNDestino,
          &o.cUserDestino, &o.cPasswordDestino, &o.BaseDestino, &o.cCollation,
          &o.cDestinatario}) {
      EXPECT_EQ(*v, blank200);
    }
    EXPECT_EQ(o.nLapso, 250);
    EXPECT_EQ(o.ListaVenta, std::string(8, ' '));
    EXPECT_EQ(o.ListaInterna, std::string(8, ' '));
    // Exactly one stop message, whichever part is missing.
    ASSERT_EQ(platform_.messages.size(), 1u);
    EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
    EXPECT_EQ(platform_.messages[0].text, "Conexiones no definidas");
    EXPECT_EQ(platform_.messages[0].title, "ATENCION");
  }
}

TEST_F(TInicioTest, SaveWritesTheFileAndLoadsBack) {
  TInicio o = Filled();
  int token = 0;  // stands for a live connection; only its presence matters
  // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing, so
  // resetting it deletes nothing.
  o.oODBC = std::shared_ptr<db::TOdbc>(std::shared_ptr<void>(),
                                       reinterpret_cast<db::TOdbc*>(&token));
  ASSERT_TRUE(o.Actualizar(platform_, checker_));

  EXPECT_EQ(checker_.ended, 1);
  EXPECT_FALSE(o.oODBC);
  // Both connections are tested, origin first, with the trimmed DSN and with si, the encryption a
  // new configuration gets.
  EXPECT_EQ(checker_.tried,
            (std::vector<std::string>{"erp|sa|clave|si", "dms|dmsuser|secreta|si"}));
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kInformation);
  EXPECT_EQ(platform_.messages[0].text,
            "Su configuración fue grabada. Reingrese al sistema para que sus "
            "cambios tomen efecto");
  EXPECT_EQ(platform_.messages[0].title, "ATENCION");
  EXPECT_EQ(o.nLapso, 250) << "0 is saved as 250";

  // The file did not exist, so it is written with LF line ends, a blank line between sections and
  // keys in this order; the two time limits, never set by Filled, get their defaults 30 and 600.
  EXPECT_EQ(ReadFile(IniFile()),
            "[ODBC_ORIGEN]\n"
            "DSN=" + Encriptar("erp", 1) + "\n"
            "USR=" + Encriptar("sa", 1) + "\n"
            "PSW=" + Encriptar("clave", 1) + "\n"
            "COLL=\n"
            "Cifrado=si\n"
            "\n"
            "[ODBC_DESTINO]\n"
            "DSN=" + Encriptar("dms", 1) + "\n"
            "USR=" + Encriptar("dmsuser", 1) + "\n"
            "PSW=" + Encriptar("secreta", 1) + "\n"
            "DB=" + Encriptar("VELMORA", 1) + "\n"
            "COLL=" + Encriptar("Modern_Spanish_CI_AS", 1) + "\n"
            "Cifrado=si\n"
            "\n"
            "[OTROS]\n"
            "Destinatario=jefe@example.com\n"
            "Intervalo de Actualizacion=250\n"
            "Lista venta=LV1\n"
            "Lista compra=LC1\n"
            "Lista interna=LI1\n"
            "Tiempo de conexion=30\n"
            "Tiempo de consulta=600\n");
  struct stat st {};
  ASSERT_EQ(::stat(IniFile().c_str(), &st), 0);
  // A new INI file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Loading back gives the trimmed values, and the empty origin collation stays empty.
  bool ok = false;
  TInicio back = Load(ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cDSN, "erp");
  EXPECT_EQ(back.cCollationOrigen, "");
  EXPECT_EQ(back.cCollation, "Modern_Spanish_CI_AS");
  EXPECT_EQ(back.cDestinatario, "jefe@example.com");
  EXPECT_EQ(back.ListaInterna, "LI1");
}

// An existing file keeps its lower-case spelling, comments, other keys, other sections and CR LF
// line ends; only the values set change.
TEST_F(TInicioTest, SaveKeepsTheRestOfAWindowsFile) {
  WriteFile(IniFile(), "[odbc_origen]\r\n; origen\r\ndsn=viejo\r\nOtra=1\r\n"
                        "[Ajena]\r\nk=v\r\n");
  TInicio o = Filled();
  // A Windows-1252 letter inside an enciphered value must survive the round trip.
  o.cPassword = "contraseña";
  ASSERT_TRUE(o.Actualizar(platform_, checker_));
  const std::string text = ReadFile(IniFile());
  EXPECT_NE(text.find("[odbc_origen]\r\n\r\n; origen\r\ndsn=" + Encriptar("erp", 1) +
                      "\r\nOtra=1\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Ajena]\r\nk=v\r\n"), std::string::npos) << text;
  bool ok = false;
  EXPECT_EQ(Load(ok).cPassword, "contraseña");
}

TEST_F(TInicioTest, SaveRefusals) {
  struct Case {
    const char* name;
    void (*change)(TInicio&);
    std::string failing_dsn;
    std::string text;
    std::string title;
    // How many connection tests run before the refusal: 0 when a field check refuses first, 2 when
    // the destination fails after the origin passed.
    size_t connection_tests;
  };
  // Connection failures show DSN and user but stars for the password; a collation is trimmed
  // before it is checked, so only the inner blank refuses " Modern Spanish ".
  const Case cases[] = {
      {"required value blank", [](TInicio& o) { o.BaseDestino = "  "; }, "",
       "Debe completar todos los datos. Grabación no se efectuó", "ATENCION", 0},
      {"origin fails", [](TInicio&) {}, "erp",
       "Fallo de conexion hacia origen : erp sa ****", "Stop", 1},
      {"destination fails", [](TInicio&) {}, "dms",
       "Fallo de conexion hacia destino : dms dmsuser ****", "Stop", 2},
      {"value outside Windows-1252", [](TInicio& o) { o.cPassword = "clave✓"; }, "",
       "Los datos contienen caracteres que no se pueden grabar. Grabación no se "
       "efectuó",
       "ATENCION", 0},
      {"negative login limit", [](TInicio& o) { o.nTiempoConexion = -1; }, "",
       "Tiempo de conexion: un número de segundos entre 0 y 99999 (0 = sin límite). "
       "Grabación no se efectuó",
       "ATENCION", 0},
      {"statement limit too long", [](TInicio& o) { o.nTiempoConsulta = 100000; }, "",
       "Tiempo de consulta: un número de segundos entre 0 y 99999 (0 = sin límite). "
       "Grabación no se efectuó",
       "ATENCION", 0},
      // A collation goes after COLLATE in every statement: a name only.
      {"collation with a quote", [](TInicio& o) { o.cCollation = "Latin1_General_CI_AS'"; },
       "",
       "Intercalación de destino no válida: \"Latin1_General_CI_AS'\" (solo letras, dígitos "
       "y _). Grabación no se efectuó",
       "ATENCION", 0},
      {"collation with a statement",
       [](TInicio& o) { o.cCollationOrigen = "Modern_Spanish_CI_AS; DROP TABLE PDAENCA --"; }, "",
       "Intercalación de origen no válida: \"Modern_Spanish_CI_AS; DROP TABLE PDAENCA --\" "
       "(solo letras, dígitos y _). Grabación no se efectuó",
       "ATENCION", 0},
      {"collation with a blank inside", [](TInicio& o) { o.cCollation = " Modern Spanish "; },
       "",
       "Intercalación de destino no válida: \"Modern Spanish\" (solo letras, dígitos y _). "
       "Grabación no se efectuó",
       "ATENCION", 0},
      // A value must read back whole: 511 characters enciphered are 1,022
      // digits, what a read gives at most.
      {"enciphered value too long", [](TInicio& o) { o.cPassword = std::string(512, 'p'); },
       "", "[ODBC_ORIGEN] PSW: a lo más 511 caracteres. Grabación no se efectuó", "ATENCION",
       0},
      {"clear value too long",
       [](TInicio& o) { o.cDestinatario = std::string(1023, 'd'); }, "",
       "Destinatario: a lo más 1022 caracteres. Grabación no se efectuó", "ATENCION", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file, so the last check proves the refusal wrote nothing.
    std::filesystem::remove(IniFile());
    TInicio o = Filled();
    c.change(o);
    // A fresh checker drops the attempts of the previous case.
    checker_ = FakeChecker();
    checker_.failing_dsn = c.failing_dsn;
    EXPECT_FALSE(o.Actualizar(platform_, checker_));
    ASSERT_EQ(platform_.messages.size(), 1u);
    // Every refusal is a stop message, even where its title reads Stop rather than ATENCION.
    EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
    EXPECT_EQ(platform_.messages[0].text, c.text);
    EXPECT_EQ(platform_.messages[0].title, c.title);
    EXPECT_EQ(checker_.tried.size(), c.connection_tests);
    EXPECT_FALSE(std::filesystem::exists(IniFile())) << "nothing written";
  }
}

// The two time limits of "OTROS": defaults when absent, 0 for no limit, and a
// value that is no number of seconds keeps the default and is named.
TEST_F(TInicioTest, TimeLimitsAreReadWithDefaults) {
  struct Case {
    const char* lines;
    int login;
    int query;
    std::vector<std::string> problems;
  };
  // Keys match without regard to case and values are trimmed; a blank value takes the default
  // silently, while a negative, non-numeric or over-99999 value takes it and adds a problem line.
  const Case cases[] = {
      {"", 30, 600, {}},
      {"Tiempo de conexion=5\r\nTiempo de consulta=0\r\n", 5, 0, {}},
      {"tiempo de CONEXION= 45 \r\nTiempo de consulta=\r\n", 45, 600, {}},
      {"Tiempo de conexion=-5\r\nTiempo de consulta=10s\r\n", 30, 600,
       {"Tiempo de conexion = \"-5\" no es un número de segundos; se usa 30",
        "Tiempo de consulta = \"10s\" no es un número de segundos; se usa 600"}},
      {"Tiempo de consulta=123456\r\n", 30, 600,
       {"Tiempo de consulta = \"123456\" no es un número de segundos; se usa 600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The full connection sections keep ok true, so only the OTROS lines vary between cases.
    WriteFile(IniFile(), OriginSection() + DestinationSection() + "[OTROS]\r\n" + c.lines);
    bool ok = false;
    const TInicio o = Load(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.nTiempoConexion, c.login);
    EXPECT_EQ(o.nTiempoConsulta, c.query);
    // The reader is run on its own IniFile to compare its problem texts.
    config::IniFile file(IniFile());
    file.Load();
    // One problem per bad key, the login limit's first.
    EXPECT_EQ(ReadTimeLimits(file).problems, c.problems);
  }
}

// The whole-number keys of "OTROS" besides the time limits: "Reintentar
// pedidos" (minutes, 0 allowed) and "Pedidos por ciclo" (1 to 99999, as 0
// would never import an order). Anything else keeps the default and is named.
TEST_F(TInicioTest, WholeNumberKeysAreReadWithTheirDefaults) {
  struct Case {
    const char* lines;
    int minutes;
    int orders;
    std::string problem;  // of the key the line sets
  };
  // Retry minutes allow 0 and default to 30; orders per cycle need 1 to 99999 and default to 500;
  // a blank value is the default with no problem.
  const Case cases[] = {
      {"", 30, 500, ""},
      {"Reintentar pedidos=0\r\n", 0, 500, ""},
      {"reintentar PEDIDOS= 90 \r\n", 90, 500, ""},
      {"Reintentar pedidos=\r\n", 30, 500, ""},
      {"Reintentar pedidos=1h\r\n", 30, 500,
       "Reintentar pedidos = \"1h\" no es un número de minutos; se usa 30"},
      {"Reintentar pedidos=-5\r\n", 30, 500,
       "Reintentar pedidos = \"-5\" no es un número de minutos; se usa 30"},
      {"Pedidos por ciclo=120\r\n", 30, 120, ""},
      {"pedidos POR ciclo= 1 \r\n", 30, 1, ""},
      {"Pedidos por ciclo=\r\n", 30, 500, ""},
      {"Pedidos por ciclo=0\r\n", 30, 500,
       "Pedidos por ciclo = \"0\" no es un número de pedidos entre 1 y 99999; se usa 500"},
      {"Pedidos por ciclo=-3\r\n", 30, 500,
       "Pedidos por ciclo = \"-3\" no es un número de pedidos entre 1 y 99999; se usa 500"},
      {"Pedidos por ciclo=mil\r\n", 30, 500,
       "Pedidos por ciclo = \"mil\" no es un número de pedidos entre 1 y 99999; se usa 500"},
      {"Pedidos por ciclo=100000\r\n", 30, 500,
       "Pedidos por ciclo = \"100000\" no es un número de pedidos entre 1 y 99999; se usa "
       "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFile(IniFile(), OriginSection() + DestinationSection() + "[OTROS]\r\n" + c.lines);
    bool ok = false;
    const TInicio o = Load(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.nReintentarPedidos, c.minutes);
    EXPECT_EQ(o.nPedidosPorCiclo, c.orders);
    config::IniFile file(IniFile());
    file.Load();
    // Joining the two texts works because each case sets one key at most, so at most one problem
    // is not empty.
    EXPECT_EQ(ReadRetryWait(file).problem + ReadOrdersPerCycle(file).problem, c.problem);
  }
}

TEST_F(TInicioTest, RecordDaysAreReadWithTheirDefault) {
  struct Case {
    const char* lines;
    int days;
    std::string problem;
  };
  // Days allow 0 and default to 30; a blank value is the default with no problem.
  const Case cases[] = {
      {"", 30, ""},
      {"Dias de registros=0\r\n", 0, ""},
      {"dias DE registros= 7 \r\n", 7, ""},
      {"Dias de registros=\r\n", 30, ""},
      {"Dias de registros=un mes\r\n", 30,
       "Dias de registros = \"un mes\" no es un número de días; se usa 30"},
      {"Dias de registros=-1\r\n", 30,
       "Dias de registros = \"-1\" no es un número de días; se usa 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFile(IniFile(), OriginSection() + DestinationSection() + "[OTROS]\r\n" + c.lines);
    bool ok = false;
    const TInicio o = Load(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.nDiasRegistros, c.days);
    config::IniFile file(IniFile());
    file.Load();
    EXPECT_EQ(ReadRecordDays(file).problem, c.problem);
  }
}

// Every value the save accepts reads back as it was saved, up to the longest
// (511 characters enciphered, 1,022 in clear), Windows-1252 letters included.
TEST_F(TInicioTest, LongestValuesReadBackUnchanged) {
  TInicio o = Filled();
  std::string password;
  while (password.size() < 511 * 2) password += "ñ";  // 511 characters, 2 bytes each
  o.cPassword = password;
  // 511 is the longest enciphered value and 1022 the longest clear one, since SaveRefusals refuses
  // one character more.
  o.cDSNDestino = std::string(511, 'd');
  o.cDestinatario = std::string(1022, 'm');
  ASSERT_TRUE(o.Actualizar(platform_, checker_)) << platform_.messages[0].text;
  bool ok = false;
  const TInicio back = Load(ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cPassword, password);
  EXPECT_EQ(back.cDSNDestino, std::string(511, 'd'));
  EXPECT_EQ(back.cDestinatario, std::string(1022, 'm'));
}

// A file that exists but cannot be read is never rewritten: the save refuses,
// says why, and the file keeps every byte (the operator's keys with it).
TEST_F(TInicioTest, UnreadableFileIsNeverOverwritten) {
  // The NUL after Roto= stops the reader; the operator's keys before it and the line after it must
  // not be lost.
  std::string text = OriginSection() + DestinationSection() +
                     "[OTROS]\r\nComando correo=/usr/local/bin/aviso\r\n"
                     "Metricas=localhost:9464\r\nRoto=";
  // Appended on its own, because a NUL inside a string literal would end the std::string built
  // from it.
  text += '\0';
  text += "\r\nPropia=1\r\n";
  WriteFile(IniFile(), text);
  const std::string before = ReadFile(IniFile());
  bool ok = true;
  TInicio o = Load(ok);
  EXPECT_FALSE(ok);
  ASSERT_GE(platform_.messages.size(), 1u);
  EXPECT_NE(platform_.messages[0].text.find("NUL"), std::string::npos)
      << platform_.messages[0].text;
  // Filled loads the file again and clears the load's messages, so the one message left is the
  // save's refusal.
  o = Filled();
  EXPECT_FALSE(o.Actualizar(platform_, checker_));
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_NE(platform_.messages[0].text.find("no se sobrescribe. Grabación no se efectuó"),
            std::string::npos)
      << platform_.messages[0].text;
  // Byte for byte equal, NUL and CR LF included.
  EXPECT_EQ(ReadFile(IniFile()), before);
}

// A collation read from the file that is not a name is told at once, and kept
// so that the dialog shows it for correction.
TEST_F(TInicioTest, BadCollationIsToldWhenRead) {
  // The destination collation ends in two dashes, so it is not a name.
  WriteFile(IniFile(), OriginSection() + "[ODBC_DESTINO]\r\n" + Line("DSN", "dms") +
                           Line("USR", "dmsuser") + Line("PSW", "secreta") +
                           Line("DB", "VELMORA") + Line("COLL", "Modern_Spanish_CI_AS--"));
  bool ok = false;
  const TInicio o = Load(ok);
  // A bad collation does not make the configuration undefined: ok stays true and the value is kept
  // as read.
  EXPECT_TRUE(ok);
  EXPECT_EQ(o.cCollation, "Modern_Spanish_CI_AS--");
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].text,
            "Intercalación de destino no válida: \"Modern_Spanish_CI_AS--\" (solo letras, "
            "dígitos y _)");
}

// A new configuration is encrypted; a file written before the key existed
// keeps it absent through a save (its data sources decide); a value that is
// not no, si or estricto is told and taken as estricto.
TEST_F(TInicioTest, EncryptionKeys) {
  WriteFile(IniFile(), OriginSection() + DestinationSection());
  bool ok = false;
  TInicio o = Load(ok);
  ASSERT_TRUE(ok);
  // With no Cifrado key both sides read as unset.
  EXPECT_EQ(o.oCifradoOrigen.encryption, Encryption::kUnset);
  EXPECT_EQ(o.oCifradoDestino.encryption, Encryption::kUnset);
  ASSERT_TRUE(o.Actualizar(platform_, checker_));
  // A save keeps the key absent, and the connection test receives an empty encryption text.
  EXPECT_EQ(ReadFile(IniFile()).find("Cifrado"), std::string::npos) << ReadFile(IniFile());
  EXPECT_EQ(checker_.tried.front(), "erp|sa|clave|");

  // Set, with a CA file for the destination, then read back.
  o.oCifradoOrigen.encryption = Encryption::kRequired;
  // The CA file's surrounding blanks are gone when it is read back.
  o.oCifradoDestino = {Encryption::kStrict, " /etc/qv/ca.pem "};
  ASSERT_TRUE(o.Actualizar(platform_, checker_));
  TInicio back = Load(ok);
  EXPECT_EQ(back.oCifradoOrigen.encryption, Encryption::kRequired);
  EXPECT_EQ(back.oCifradoDestino.encryption, Encryption::kStrict);
  EXPECT_EQ(back.oCifradoDestino.ca_file, "/etc/qv/ca.pem");
  // The origin, given no CA file, reads back an empty one.
  EXPECT_EQ(back.oCifradoOrigen.ca_file, "");

  // Values are trimmed and compared without case; empty is unset; anything else is taken as
  // estricto and reported.
  struct Case {
    const char* stored;
    Encryption read;
    bool told;
  } cases[] = {
      {"no", Encryption::kNone, false},      {" SI ", Encryption::kRequired, false},
      {"Estricto", Encryption::kStrict, false}, {"", Encryption::kUnset, false},
      {"yes", Encryption::kStrict, true},    {"sii", Encryption::kStrict, true},
  };
  for (const Case& c : cases) {
    // Cifrado follows the origin's keys, so it belongs to ODBC_ORIGEN.
    WriteFile(IniFile(), OriginSection() + "Cifrado=" + c.stored + "\r\n" +
                             DestinationSection());
    // Cleared per case, as the count of messages tells whether the value was reported.
    platform_.messages.clear();
    const TInicio read = Load(ok);
    EXPECT_TRUE(ok) << c.stored;
    EXPECT_EQ(read.oCifradoOrigen.encryption, c.read) << c.stored;
    ASSERT_EQ(platform_.messages.size(), c.told ? 1u : 0u) << c.stored;
    if (c.told) {
      EXPECT_EQ(platform_.messages[0].text, std::string("[ODBC_ORIGEN] Cifrado = \"") +
                                                c.stored +
                                                "\" no es no, si ni estricto; se usa estricto");
    }
  }
}

// A key written twice: the first one is read, as on Windows, and a save sets
// that one.
TEST_F(TInicioTest, DuplicatedKeyFirstOneWins) {
  // The second DSN line comes after USR and PSW, in the same section.
  WriteFile(IniFile(), "[ODBC_ORIGEN]\r\n" + Line("DSN", "primero") + Line("USR", "sa") +
                           Line("PSW", "clave") + Line("DSN", "segundo") + DestinationSection());
  bool ok = false;
  TInicio o = Load(ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(o.cDSN, "primero");
  o.cDSN = "nuevo";
  ASSERT_TRUE(o.Actualizar(platform_, checker_));
  // The save changed the first DSN line, the one that is read.
  EXPECT_EQ(Load(ok).cDSN, "nuevo");
}

TEST_F(TInicioTest, UnwritableFileIsNotReportedAsSaved) {
  TInicio o = Filled();
  // cRuta decides where the save writes; pointing it at a missing directory makes the write itself
  // fail, and that is reported as a stop instead of the saved note.
  o.cRuta = (dir_ / "missing").string() + "/";
  EXPECT_FALSE(o.Actualizar(platform_, checker_));
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_NE(platform_.messages[0].text.find("Grabación no se efectuó"),
            std::string::npos);
}

}  // namespace
}  // namespace config
