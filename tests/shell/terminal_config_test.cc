#include "shell/terminal_config.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/cipher.h"
#include "config/text.h"
#include "support/odbc_test_env.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

class AcceptingChecker : public config::ConnectionChecker {
 public:
  bool CanConnect(const std::string&, const std::string&, const std::string&,
                  const config::ConnectionSecurity&) override {
    return accepting;
  }
  bool accepting = true;
  void EndConnection(std::shared_ptr<db::TOdbc>& connection) override { connection.reset(); }
};

// Enter at each of the mail's questions (server, user, password, sender, CA,
// minutes before a repeated mail): all kept.
const std::string kKeepMail = "\n\n\n\n\n\n";

struct TerminalConfigTest : ::testing::Test {
  // The configuration object of a first start: nothing stored yet.
  config::TInicio Fresh() {
    bool ok = true;
    auto ini = config::TInicio::New(testsupport::FreshDir("terminal-config"), platform, ok);
    platform.messages.clear();
    return ini;
  }
  ConfigureOutcome Configure(config::TInicio& ini, const std::string& typed) {
    std::istringstream in(typed);
    Terminal terminal{in, out, [this](bool on) { echo.push_back(on); }};
    return TerminalConfigure(ini, platform, checker, terminal);
  }
  bool Run(config::TInicio& ini, const std::string& typed) {
    return Configure(ini, typed) == ConfigureOutcome::kSaved;
  }
  ui::RecordingPlatform platform;
  AcceptingChecker checker;
  std::ostringstream out;
  std::vector<bool> echo;
};

TEST_F(TerminalConfigTest, StoresTrimmedValuesSavesAndConfirms) {
  auto ini = Fresh();
  ASSERT_TRUE(Run(ini,
                  "  QUORIX \nsa\n s3cret\n\nVELMORA\nvel\npw\nVELMORADB\n"
                  "Modern_Spanish_CI_AS\nops@example.com\nno\nestricto\n/etc/qv/ca.pem\n0\n5\n0\n" +
                      kKeepMail + "s\n"));
  EXPECT_EQ(ini.cDSN, "QUORIX");
  EXPECT_EQ(ini.cPassword, "s3cret");
  EXPECT_EQ(ini.cCollationOrigen, "");
  EXPECT_EQ(ini.BaseDestino, "VELMORADB");
  EXPECT_EQ(ini.nLapso, 250);  // 0 becomes the default when saved
  EXPECT_EQ(ini.nTiempoConexion, 5);
  EXPECT_EQ(ini.nTiempoConsulta, 0);  // no limit
  EXPECT_EQ(ini.oCifradoOrigen.encryption, config::Encryption::kNone);
  EXPECT_EQ(ini.oCifradoDestino.encryption, config::Encryption::kStrict);
  EXPECT_EQ(ini.oCifradoDestino.ca_file, "/etc/qv/ca.pem");
  // Passwords are typed without echo: off and on again, twice.
  EXPECT_EQ(echo, (std::vector<bool>{false, true, false, true, false, true}));
  EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
  ASSERT_FALSE(platform.messages.empty());
  EXPECT_EQ(platform.messages.back().text, "Datos fueron actualizados");
  EXPECT_TRUE(std::filesystem::exists(ini.IniPath()));

  bool ok = false;
  auto reloaded = config::TInicio::New(ini.cRuta, platform, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(reloaded.cPassword, "s3cret");
  EXPECT_EQ(reloaded.nTiempoConexion, 5);
  EXPECT_EQ(reloaded.nTiempoConsulta, 0);
  EXPECT_EQ(reloaded.oCifradoOrigen.encryption, config::Encryption::kNone);
  EXPECT_EQ(reloaded.oCifradoDestino.encryption, config::Encryption::kStrict);
  EXPECT_EQ(reloaded.oCifradoDestino.ca_file, "/etc/qv/ca.pem");
}

TEST_F(TerminalConfigTest, EnterKeepsValuesAndLimitsAreEnforced) {
  auto ini = Fresh();
  ini.cDSN = "QUORIX";
  ini.nLapso = 300;
  const std::string too_long(201, 'x');
  // DSN kept; a 201-character user asked again; interval of five digits and
  // a negative one asked again; "n" does not save.
  ASSERT_FALSE(Run(ini, "\n" + too_long + "\nsa\n\n\n\n\n\n\n\n\ntalvez\n\n\n12345\n-1\n42\n\n\n" + kKeepMail + "n\n"));
  EXPECT_NE(out.str().find("at most 200 characters"), std::string::npos);
  EXPECT_NE(out.str().find("at most four digits"), std::string::npos);
  EXPECT_NE(out.str().find("no, si or estricto\n"), std::string::npos);
  EXPECT_NE(out.str().find("Origen - Cifrado (no, si, estricto) [si]"), std::string::npos);
  EXPECT_EQ(ini.cDSN, "QUORIX");
  EXPECT_EQ(ini.nLapso, 300);  // not confirmed: nothing stored
  EXPECT_TRUE(platform.messages.empty());
}

// A time limit that is not a number of seconds is refused with the reason
// and asked again; what was typed before it stays.
TEST_F(TerminalConfigTest, TimeLimitsAreAskedAgainUntilTheyAreSeconds) {
  auto ini = Fresh();
  ini.nTiempoConexion = 20;
  const std::string nine_fields = "QUORIX\nsa\npw\n\nVELMORA\nvel\npw\nVELMORADB\nCI\n";
  ASSERT_TRUE(Run(ini, nine_fields + "ops@example.com\n\n\n\n-3\n2.5\n123456\n\n45\n" + kKeepMail +
                          "s\n"));
  const std::string shown = out.str();
  size_t refusals = 0;
  for (size_t at = shown.find("a whole number of seconds, 0 to 99999 (0: no limit)");
       at != std::string::npos;
       at = shown.find("a whole number of seconds, 0 to 99999 (0: no limit)", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 3u) << shown;
  EXPECT_NE(shown.find("Tiempo de conexion en segundos (0 = sin límite, default=30) [20]"),
            std::string::npos)
      << shown;
  EXPECT_EQ(ini.nTiempoConexion, 20);  // Enter kept it
  EXPECT_EQ(ini.nTiempoConsulta, 45);
  EXPECT_EQ(ini.cDSN, "QUORIX");
  EXPECT_EQ(ini.cDestinatario, "ops@example.com");
}

// A collation that is not a name is refused with the reason and asked again.
TEST_F(TerminalConfigTest, ACollationIsAskedAgainUntilItIsAName) {
  auto ini = Fresh();
  ASSERT_TRUE(Run(ini, "QUORIX\nsa\npw\nLatin1_General'--\n\nVELMORA\nvel\npw\nVELMORADB\n"
                       "Modern Spanish CI\nModern_Spanish_CI_AS\nops@example.com\n\n\n\n\n\n" +
                       kKeepMail + "s\n"));
  const std::string shown = out.str();
  EXPECT_NE(shown.find("Intercalación de origen no válida: \"Latin1_General'--\" (solo letras, "
                       "dígitos y _)"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Intercalación de destino no válida: \"Modern Spanish CI\""),
            std::string::npos)
      << shown;
  EXPECT_EQ(config::Trim(ini.cCollationOrigen), "");
  EXPECT_EQ(ini.cCollation, "Modern_Spanish_CI_AS");
}

// A save the configuration refuses (values missing, a connection that cannot
// be opened) writes nothing, and the dialog says so instead of "Datos fueron
// actualizados"; the values typed stay in memory.
TEST_F(TerminalConfigTest, ARefusedSaveIsToldAndWritesNothing) {
  {
    SCOPED_TRACE("only the origin DSN typed");
    auto ini = Fresh();
    EXPECT_EQ(Configure(ini, std::string("QUORIX\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n") + kKeepMail + "s\n"),
              ConfigureOutcome::kRefused);
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[0].text,
              "Debe completar todos los datos. Grabación no se efectuó");
    EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kStop);
    EXPECT_EQ(platform.messages[1].text, "No se grabaron los datos");
    EXPECT_EQ(ini.cDSN, "QUORIX");
    EXPECT_FALSE(std::filesystem::exists(ini.IniPath()));
  }
  {
    SCOPED_TRACE("the connection cannot be opened");
    platform.messages.clear();
    checker.accepting = false;
    auto ini = Fresh();
    EXPECT_EQ(Configure(ini, "QUORIX\nsa\npw\n\n\nVELMORA\nvel\npw\nVELMORADB\n\n"
                             "ops@example.com\n\n\n\n\n\n" + kKeepMail + "s\n"),
              ConfigureOutcome::kRefused);
    ASSERT_FALSE(platform.messages.empty());
    EXPECT_EQ(platform.messages.back().text, "No se grabaron los datos");
    EXPECT_FALSE(std::filesystem::exists(ini.IniPath()));
  }
}

// The mail's keys: typed, saved (the password enciphered, never echoed nor
// shown), read back; a number of minutes that is not one is asked again.
TEST_F(TerminalConfigTest, MailKeysAreEditedWithThePasswordMasked) {
  auto ini = Fresh();
  ASSERT_TRUE(Run(ini, "QUORIX\nsa\npw\n\nVELMORA\nvel\npw\nVELMORADB\nCI\n"
                       "a@example.com; b@example.com\n\n\n\n\n\n"
                       "smtp://mail.example.com:587\navisos\nclave-correo\navisos@example.com\n"
                       "/etc/qv/mail-ca.pem\nuna hora\n0\ns\n"));
  const std::string shown = out.str();
  EXPECT_EQ(shown.find("clave-correo"), std::string::npos) << shown;
  EXPECT_NE(shown.find("a whole number of minutes, 0 to 99999 (0: every run)"), std::string::npos)
      << shown;
  bool ok = false;
  auto back = config::TInicio::New(ini.cRuta, platform, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cDestinatario, "a@example.com; b@example.com");
  EXPECT_EQ(back.cServidorCorreo, "smtp://mail.example.com:587");
  EXPECT_EQ(back.cUsuarioCorreo, "avisos");
  EXPECT_EQ(back.cClaveCorreo, "clave-correo");
  EXPECT_EQ(back.cRemitente, "avisos@example.com");
  EXPECT_EQ(back.cCACorreo, "/etc/qv/mail-ca.pem");
  EXPECT_EQ(back.nRepetirCorreo, 0);

  // Shown again: the password as ****.
  out.str("");
  ASSERT_FALSE(Run(back, std::string(15, '\n') + kKeepMail + "n\n"));
  EXPECT_NE(out.str().find("Correo - Clave [****]"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("clave-correo"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace shell
