/*
 * Tests how the connection and mail secrets are resolved: each case writes a configuration file
 * built by Ini into home_ and, optionally, credential files into credentials_, then loads a
 * TInicio through Load and checks its fields, the platform's messages and the file's text. A
 * credential file read whole replaces the file's value. A save through Actualizar passes the
 * values to the connection checker but never writes a credential back into the file. When
 * cGrabarCredenciales names a directory, the save writes the passwords there as owner-only files
 * instead. SecretOrigins and ReadMailRepeat are checked on their own.
 */
#include "config/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "config/cipher.h"
#include "config/ini_file.h"
#include "config/tinicio.h"
#include "platform/recording_platform.h"
#include "temp_dir.h"

namespace config {
namespace {

using configtest::ReadFile;
using configtest::TempDir;
using configtest::WriteFile;

// Accepts every connection it is asked about and records it as "dsn|user|password", so a test can
// see which values Actualizar checked without reaching a server.
class NoConnectionChecker : public ConnectionChecker {
 public:
  bool CanConnect(const std::string& dsn, const std::string& user,
                  const std::string& password, const ConnectionSecurity&) override {
    tried.push_back(dsn + "|" + user + "|" + password);
    return true;
  }
  void EndConnection(std::shared_ptr<db::TOdbc>& connection) override { connection.reset(); }
  std::vector<std::string> tried;
};

// Builds a line as the file stores it, "KEY=<enciphered value>"; tests search the saved file for
// Encriptar(secret, 1) to prove a secret was not written in enciphered form either.
std::string Line(const char* key, const std::string& clear) {
  return std::string(key) + "=" + Encriptar(clear, 1) + "\n";
}

// A configuration file; with `password` empty it holds no password at all.
std::string Ini(const std::string& password = "") {
  // Both sections get the same PSW line, or none; with none, a load without credentials cannot
  // complete.
  const std::string psw = password.empty() ? "" : Line("PSW", password);
  return "[ODBC_ORIGEN]\n" + Line("DSN", "erp") + Line("USR", "sa") + psw + "COLL=\n" +
         "[ODBC_DESTINO]\n" + Line("DSN", "dms") + Line("USR", "dmsuser") + psw +
         Line("DB", "VELMORA") + Line("COLL", "Modern_Spanish_CI_AS");
}

class CredentialsTest : public ::testing::Test {
 protected:
  // An empty credentials path means no credentials directory; New reports through `ok` whether
  // every required value was found.
  TInicio Load(bool& ok, const std::filesystem::path& credentials) {
    return TInicio::New(home_.path(), credentials, platform_, ok);
  }
  TempDir home_;
  TempDir credentials_;
  ui::RecordingPlatform platform_;
  NoConnectionChecker checker_;
};

TEST_F(CredentialsTest, ACredentialIsReadWholeOrNotAtAll) {
  struct Case {
    std::string content;
    bool read;
    const char* value;
    bool error;
  } cases[] = {
      {"s3cr3t", true, "s3cr3t", false},
      {"s3cr3t\n", true, "s3cr3t", false},      // as echo leaves it
      {"s3cr3t\r\n", true, "s3cr3t", false},    // as a Windows editor leaves it
      {" spaced pass ", true, " spaced pass ", false},
      {"", true, "", false},
      {"two\nlines", false, "", true},
      {std::string("nul\0byte", 8), false, "", true},
  };
  // A single trailing "\n" or "\r\n" is dropped, inner and outer spaces are kept, and an empty
  // file reads as an empty value; an inner newline or a NUL byte rejects the whole content and
  // gives an error.
  for (const Case& c : cases) {
    WriteFile(credentials_ / "origen-clave", c.content);
    std::string value, error;
    EXPECT_EQ(ReadCredential(credentials_.path(), "origen-clave", value, error), c.read)
        << c.content;
    // The value is checked only when the read succeeds, since a rejected credential leaves nothing
    // to compare.
    if (c.read) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(!error.empty(), c.error) << c.content << ": " << error;
  }
  // A missing credential or a missing directory returns false with no error, so the file's value
  // is used silently; a directory in the credential's place returns false with an error.
  std::string value, error;
  EXPECT_FALSE(ReadCredential(credentials_.path(), "destino-clave", value, error));
  EXPECT_EQ(error, "") << "no such credential is no error";
  EXPECT_FALSE(ReadCredential({}, "origen-clave", value, error));
  EXPECT_EQ(error, "") << "no credentials directory is no error";
  std::filesystem::create_directory(credentials_ / "destino-clave");
  EXPECT_FALSE(ReadCredential(credentials_.path(), "destino-clave", value, error));
  EXPECT_NE(error, "") << "a credential that cannot be read is said";
}

TEST_F(CredentialsTest, CredentialsStandInForTheFilesValues) {
  WriteFile(home_ / kIniFileName, Ini());
  bool ok = true;
  // Ini() has no PSW lines, so without credentials the passwords are missing and `ok` is false.
  Load(ok, {});
  EXPECT_FALSE(ok) << "without credentials the file has no passwords";

  WriteFile(credentials_ / "origen-clave", "clave de origen\n");
  WriteFile(credentials_ / "destino-clave", "clave de destino");
  WriteFile(credentials_ / "destino-usuario", "otro\n");
  // Cleared so the later check sees only messages from this load.
  platform_.messages.clear();
  TInicio o = Load(ok, credentials_.path());
  ASSERT_TRUE(ok) << platform_.Transcript();
  EXPECT_EQ(o.cPassword, "clave de origen");
  EXPECT_EQ(o.cPasswordDestino, "clave de destino");
  EXPECT_EQ(o.cUser, "sa") << "the file's value where there is no credential";
  EXPECT_EQ(o.cUserDestino, "otro");
  EXPECT_EQ(o.cDSN, "erp");
  EXPECT_TRUE(platform_.messages.empty()) << platform_.Transcript();

  // A credential that exists but cannot be read is said, and not used.
  std::filesystem::remove(credentials_ / "destino-usuario");
  // A directory under the credential's name makes it exist but fail to read.
  std::filesystem::create_directory(credentials_ / "destino-usuario");
  o = Load(ok, credentials_.path());
  ASSERT_TRUE(ok);
  EXPECT_EQ(o.cUserDestino, "dmsuser");
  // Exactly one message: the unreadable credential is reported and the file's "dmsuser" is used in
  // its place.
  ASSERT_EQ(platform_.messages.size(), 1u) << platform_.Transcript();
  EXPECT_NE(platform_.messages[0].text.find("No se pudo leer la credencial destino-usuario"),
            std::string::npos);
}

TEST_F(CredentialsTest, ASaveNeverWritesACredentialIntoTheFile) {
  WriteFile(home_ / kIniFileName, Ini());
  WriteFile(credentials_ / "origen-clave", "clave de origen");
  WriteFile(credentials_ / "destino-clave", "clave de destino");
  bool ok = false;
  TInicio o = Load(ok, credentials_.path());
  ASSERT_TRUE(ok);
  // Any field change makes the save write the file, so the test can see what else goes into it.
  o.cDestinatario = "jefe@example.com";
  ASSERT_TRUE(o.Actualizar(platform_, checker_)) << platform_.Transcript();
  // The checker got the credentials' passwords, one entry per connection in
  // origin-then-destination order.
  EXPECT_EQ(checker_.tried, (std::vector<std::string>{"erp|sa|clave de origen",
                                                      "dms|dmsuser|clave de destino"}));
  const std::string file = ReadFile(home_ / kIniFileName);
  // Each secret is absent both in clear and enciphered.
  for (const char* secret : {"clave de origen", "clave de destino"}) {
    EXPECT_EQ(file.find(Encriptar(secret, 1)), std::string::npos) << file;
    EXPECT_EQ(file.find(secret), std::string::npos) << file;
  }
  EXPECT_NE(file.find("Destinatario=jefe@example.com"), std::string::npos) << file;
  EXPECT_EQ(ReadFile(credentials_ / "origen-clave"), "clave de origen") << "left as it was";
}

TEST_F(CredentialsTest, ConfigureWithCredentialsWritesThePasswordsThereOnly) {
  WriteFile(home_ / kIniFileName, Ini("vieja"));
  bool ok = false;
  TInicio o = Load(ok, {});
  o.cPassword = "clave de origen";
  o.cPasswordDestino = "clave de destino";
  const std::filesystem::path out = credentials_ / "nueva";
  // Setting this makes the save write the passwords to `out` rather than into the file.
  o.cGrabarCredenciales = out;
  ASSERT_TRUE(o.Actualizar(platform_, checker_)) << platform_.Transcript();

  // Each written credential holds the password alone and is mode 0600; the new directory is 0700.
  for (auto [name, value] : {std::pair{"origen-clave", "clave de origen"},
                             std::pair{"destino-clave", "clave de destino"}}) {
    EXPECT_EQ(ReadFile(out / name), value);
    struct stat st {};
    ASSERT_EQ(::stat((out / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string file = ReadFile(home_ / kIniFileName);
  EXPECT_EQ(file.find(Encriptar("clave de origen", 1)), std::string::npos) << file;
  EXPECT_EQ(file.find(Encriptar("clave de destino", 1)), std::string::npos) << file;
  // The file's old PSW values are removed as well, so the file no longer carries any password.
  EXPECT_EQ(file.find(Encriptar("vieja", 1)), std::string::npos) << file;

  // The file alone is incomplete; with the credentials it loads whole.
  Load(ok, {});
  EXPECT_FALSE(ok);
  TInicio back = Load(ok, out);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cPassword, "clave de origen");
  EXPECT_EQ(back.cPasswordDestino, "clave de destino");
}

TEST_F(CredentialsTest, SecretOriginsNameTheSourceNeverTheValue) {
  WriteFile(credentials_ / "origen-clave", "clave de origen");
  WriteFile(credentials_ / "correo-clave", "clave de correo");
  std::filesystem::create_directory(credentials_ / "destino-usuario");
  std::vector<std::string> lines;
  // An entry with a problem has an empty origin, so an unreadable credential shows as "name: !".
  for (const SecretOrigin& s : SecretOrigins(credentials_.path())) {
    lines.push_back(s.name + ": " + s.origin + (s.problem.empty() ? "" : "!"));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "origen-usuario: file", "origen-clave: credential",
                       "destino-usuario: !", "destino-clave: file",
                       "correo-clave: credential"}));
  lines.clear();
  for (const SecretOrigin& s : SecretOrigins({})) lines.push_back(s.name + ": " + s.origin);
  // Without a directory, correo-clave comes from the file.
  EXPECT_EQ(lines.back(), "correo-clave: file");
}

}  // namespace
}  // namespace config

namespace config {
namespace {

// The mail's keys: read from "OTROS", the password enciphered like the
// connections' (never in clear in the file), the credential correo-clave in
// its place, and a save that adds no empty mail keys to a file without them.
TEST_F(CredentialsTest, MailKeysRoundTripWithThePasswordEnciphered) {
  // Ini("vieja") has its passwords, so the file loads whole without credentials.
  WriteFile(home_ / kIniFileName, Ini("vieja"));
  bool ok = false;
  TInicio o = Load(ok, {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(o.nRepetirCorreo, kDefaultRepetirCorreo);
  // A save with every mail value at its default must not add the mail keys to a file without them.
  ASSERT_TRUE(o.Actualizar(platform_, checker_)) << platform_.Transcript();
  std::string file = ReadFile(home_ / kIniFileName);
  for (const char* key : {"Servidor correo", "Usuario correo", "Clave correo", "Remitente",
                          "CA correo", "Repetir correo"}) {
    EXPECT_EQ(file.find(key), std::string::npos) << key << " added empty:\n" << file;
  }

  // The surrounding spaces are stored and then trimmed on load, as the check of
  // back.cServidorCorreo shows.
  o.cServidorCorreo = " smtp://mail.example.com:587 ";
  o.cUsuarioCorreo = "avisos";
  o.cClaveCorreo = "clave de correo";
  o.cRemitente = "avisos@example.com";
  o.cCACorreo = "/etc/ssl/ca.pem";
  // Zero is kept as zero on the round trip, not replaced by the default.
  o.nRepetirCorreo = 0;
  ASSERT_TRUE(o.Actualizar(platform_, checker_)) << platform_.Transcript();
  file = ReadFile(home_ / kIniFileName);
  EXPECT_EQ(file.find("clave de correo"), std::string::npos) << file;
  EXPECT_NE(file.find("Clave correo=" + Encriptar("clave de correo", 1)), std::string::npos)
      << file;
  EXPECT_NE(file.find("Repetir correo=0"), std::string::npos) << file;

  TInicio back = Load(ok, {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cServidorCorreo, "smtp://mail.example.com:587");
  EXPECT_EQ(back.cUsuarioCorreo, "avisos");
  EXPECT_EQ(back.cClaveCorreo, "clave de correo");
  EXPECT_EQ(back.cRemitente, "avisos@example.com");
  EXPECT_EQ(back.cCACorreo, "/etc/ssl/ca.pem");
  EXPECT_EQ(back.nRepetirCorreo, 0);

  // The credential stands in for the file's password, and a save leaves the
  // file's value as it was.
  WriteFile(credentials_ / "correo-clave", "clave del servicio");
  // With correo-clave present, the credential overrides the enciphered "Clave correo" in the file.
  back = Load(ok, credentials_.path());
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.cClaveCorreo, "clave del servicio");
  ASSERT_TRUE(back.Actualizar(platform_, checker_)) << platform_.Transcript();
  file = ReadFile(home_ / kIniFileName);
  // The save keeps the file's own mail password; the credential's value is not written into it.
  EXPECT_EQ(file.find(Encriptar("clave del servicio", 1)), std::string::npos) << file;

  // --configure --credentials writes the mail password there too.
  const std::filesystem::path out = credentials_ / "nueva";
  // aCredenciales is emptied before this save, which then writes the mail password to `out` along
  // with the others.
  back.aCredenciales.clear();
  back.cGrabarCredenciales = out;
  ASSERT_TRUE(back.Actualizar(platform_, checker_)) << platform_.Transcript();
  EXPECT_EQ(ReadFile(out / "correo-clave"), "clave del servicio");
}

TEST_F(CredentialsTest, MailRepeatIsReadLikeTheOtherMinutes) {
  struct Case {
    const char* stored;
    int value;
    bool problem;
  } cases[] = {{"", 60, false}, {"0", 0, false}, {" 15 ", 15, false},
               {"-1", 60, true}, {"una hora", 60, true}, {"123456", 60, true}};
  // An empty value gives 60 with no problem, and spaces around a number are accepted; a negative
  // number, text or "123456" is reported as a problem and gives 60.
  for (const Case& c : cases) {
    // The [OTROS] section follows Ini's sections, whose passwords let the file load.
    WriteFile(home_ / kIniFileName,
              Ini("x") + "[OTROS]\nRepetir correo=" + c.stored + "\n");
    IniFile ini(home_ / kIniFileName);
    ASSERT_TRUE(ini.Load());
    const NumberSetting setting = ReadMailRepeat(ini);
    EXPECT_EQ(setting.value, c.value) << c.stored;
    EXPECT_EQ(!setting.problem.empty(), c.problem) << c.stored;
  }
}

}  // namespace
}  // namespace config
