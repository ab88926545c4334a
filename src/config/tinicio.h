// TInicio: the configuration object, one per process. Loads Norvo2015.ini from
// the program directory (connection values enciphered), carries the settings
// and the active company's settings through the run, and saves the file after
// proving that both connections can be opened. Values are held in clear and as
// UTF-8 in memory; only the file holds them enciphered.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/encryption.h"

namespace db {
class TOdbc;
}
namespace ui {
class Platform;
}

namespace config {

// What saving needs from the connection layer, kept abstract so that the
// configuration does not depend on ODBC. The access layer implements it.
class ConnectionChecker {
 public:
  virtual ~ConnectionChecker() = default;
  // Opens a throw-away connection and ends it at once; false when it failed
  // (the connection layer has then shown its own alert).
  virtual bool CanConnect(const std::string& dsn, const std::string& user,
                          const std::string& password,
                          const ConnectionSecurity& security) = 0;
  // Ends `connection` (TOdbc::End) and clears the pointer. Called by
  // Actualizar only when `connection` holds one.
  virtual void EndConnection(std::shared_ptr<db::TOdbc>& connection) = 0;
};

// Where the configuration lives and the keys it is stored under.
inline constexpr const char* kIniFileName = "Norvo2015.ini";
inline constexpr const char* kSectionOrigin = "ODBC_ORIGEN";
inline constexpr const char* kSectionDestination = "ODBC_DESTINO";
inline constexpr const char* kSectionOther = "OTROS";

// The interval used when none (0) is configured.
inline constexpr int kDefaultLapso = 250;

// Time limits of the connections, in seconds ("OTROS"): the login and each
// statement. 0 means no limit; a missing key takes the default. The editors
// accept whole numbers of up to five digits.
inline constexpr const char* kKeyTiempoConexion = "Tiempo de conexion";
inline constexpr const char* kKeyTiempoConsulta = "Tiempo de consulta";
inline constexpr int kDefaultTiempoConexion = 30;
inline constexpr int kDefaultTiempoConsulta = 600;
inline constexpr int kMaxTiempo = 99999;

// A number of seconds as typed or stored: blanks around it, digits only, at
// most five of them. Empty when the text is anything else.
std::optional<int> ParseSeconds(const std::string& text);

class IniFile;
class TInicio;

// What is wrong with the two collations (origin, destination): one text per
// value that is not a collation name (config/collation.h), none when both
// are names or empty.
std::vector<std::string> CollationProblems(const TInicio& ini);

// What is wrong with the stored "Cifrado" of both sections: one text per
// value that is not no, si or estricto (config/encryption.h).
std::vector<std::string> EncryptionProblems(const IniFile& ini);

// The two time limits as the INI file holds them: a missing or blank key is
// its default; a value that is not a number of seconds is its default too,
// and `problems` names the key and what it holds.
struct TimeLimits {
  int login = kDefaultTiempoConexion;
  int query = kDefaultTiempoConsulta;
  std::vector<std::string> problems;
};
TimeLimits ReadTimeLimits(const IniFile& ini);

// Whole-number keys of "OTROS" read like the time limits: a missing or blank
// key is the default, and so is a value that is not a whole number of up to
// five digits within the key's range; `problem` then names the key and what
// it holds.
struct NumberSetting {
  int value = 0;
  std::string problem;  // empty when the stored value is sound
};

// Minutes a held order (one the ERP refused) waits before the order import
// tries it again unchanged; 0 tries it at every cycle.
inline constexpr const char* kKeyReintentarPedidos = "Reintentar pedidos";
inline constexpr int kDefaultReintentarPedidos = 30;
NumberSetting ReadRetryWait(const IniFile& ini);

// The most orders one import takes; the rest follow in the next cycles.
inline constexpr const char* kKeyPedidosPorCiclo = "Pedidos por ciclo";
inline constexpr int kDefaultPedidosPorCiclo = 500;
inline constexpr int kMaxPedidosPorCiclo = 99999;
NumberSetting ReadOrdersPerCycle(const IniFile& ini);

// The problem mail's keys of "OTROS" (mail::MailSettings holds their values).
inline constexpr const char* kKeyComandoCorreo = "Comando correo";
inline constexpr const char* kKeyServidorCorreo = "Servidor correo";
inline constexpr const char* kKeyUsuarioCorreo = "Usuario correo";
inline constexpr const char* kKeyClaveCorreo = "Clave correo";  // enciphered
inline constexpr const char* kKeyRemitente = "Remitente";
inline constexpr const char* kKeyCaCorreo = "CA correo";

// Minutes a cycle's unchanged problem lines are not mailed again; 0 mails
// every run with problems.
inline constexpr const char* kKeyRepetirCorreo = "Repetir correo";
inline constexpr int kDefaultRepetirCorreo = 60;
NumberSetting ReadMailRepeat(const IniFile& ini);

// Days the monitoring trace files and the problem pages are kept; older ones
// are removed once a day. 0 keeps them all.
inline constexpr const char* kKeyDiasRegistros = "Dias de registros";
inline constexpr int kDefaultDiasRegistros = 30;
NumberSetting ReadRecordDays(const IniFile& ini);

class TInicio {
 public:
  std::string cIniFile;          // "Norvo2015.ini"
  std::string cRuta;             // program directory, with a trailing "/"
  std::shared_ptr<db::TOdbc> oODBC;  // connection last opened by a switch
  std::string cDSN;
  std::string cUser;
  std::string cPassword;
  std::string cCollationOrigen;
  std::string cDSNDestino;
  std::string cUserDestino;
  std::string cPasswordDestino;
  std::string cDestinatario;
  int nLapso = 250;
  std::string ListaVenta;
  std::string ListaCompra;
  std::string ListaInterna;
  std::string cModalidad;
  std::string cEmpresa;
  std::string cSucursal;
  std::string cBodega;
  std::string cLista;
  std::string BaseDestino;
  std::string cCollation;
  int nTiempoConexion = kDefaultTiempoConexion;  // login limit, seconds (0: none)
  int nTiempoConsulta = kDefaultTiempoConsulta;  // statement limit, seconds (0: none)
  int nReintentarPedidos = kDefaultReintentarPedidos;  // held orders' wait, minutes
  int nPedidosPorCiclo = kDefaultPedidosPorCiclo;  // most orders one import takes
  // The problem mail ("OTROS"). The command is read, never written: it is
  // kept in the file as the operator wrote it. The password is enciphered in
  // the file like the connections' and may come from the credential
  // correo-clave instead.
  std::string cComandoCorreo;
  std::string cServidorCorreo;
  std::string cUsuarioCorreo;
  std::string cClaveCorreo;
  std::string cRemitente;
  std::string cCACorreo;
  int nRepetirCorreo = kDefaultRepetirCorreo;  // minutes; 0: every run
  int nDiasRegistros = kDefaultDiasRegistros;  // days records are kept (0: all)
  // The credentials (config/credentials.h) whose values stand in for the
  // file's; a save never writes those values into the file.
  std::vector<std::string> aCredenciales;
  // When set (--configure --credentials DIR), a save writes the passwords as
  // credentials in this directory (mode 0600) and leaves them out of the file.
  std::filesystem::path cGrabarCredenciales;
  // How each connection is protected ("Cifrado", "CA" of its section, in
  // clear). A file without the key loads kUnset and is saved without it; a
  // configuration made when no file exists yet starts with kRequired.
  ConnectionSecurity oCifradoOrigen;
  ConnectionSecurity oCifradoDestino;

  // Loads `program_dir`/Norvo2015.ini. `lOk` is false when a required value is
  // missing or blank; the stop box "Conexiones no definidas" has then been shown
  // and every connection value is 200 blanks. A file that exists but cannot be
  // read, and a collation that is not a name, are each told in a stop box.
  // Credentials in $CREDENTIALS_DIRECTORY (config/credentials.h) stand in
  // for the file's values, which may then be missing; one that exists but
  // cannot be read is told in a stop box and not used.
  static TInicio New(const std::filesystem::path& program_dir,
                     ui::Platform& platform, bool& lOk);
  // The same with the credentials of `credentials_dir` (empty: none).
  static TInicio New(const std::filesystem::path& program_dir,
                     const std::filesystem::path& credentials_dir, ui::Platform& platform,
                     bool& lOk);

  // Validates the values in memory (the time limits 0 to kMaxTiempo), ends `oODBC`, tests both connections and
  // writes the file (mode 0600). True when the file was written. Messages
  // that name a connection show "****" in place of its password. A value
  // that Windows-1252 cannot hold, a collation that is not a name, a value
  // too long to read back whole (over 511 characters enciphered, 1,022 in
  // clear), a file that exists but cannot be read (it is never overwritten)
  // or one that cannot be written is reported with a stop box and nothing is
  // claimed as saved.
  bool Actualizar(ui::Platform& platform, ConnectionChecker& checker);

  std::filesystem::path IniPath() const;
};

}  // namespace config
