// TOdbc: one ODBC connection (environment and connection handles, owned here
// and freed in End), opened by data source name, user and password with
// SQLDriverConnect; and ODBCREMOTO, the switch of the current connection.
#pragma once

#include <sql.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/connection.h"
#include "platform/platform.h"

namespace db {

struct Session;

struct OdbcError {
  std::string operation;  // e.g. "SQLDriverConnect error from TODbc:New()"
  SQLRETURN code = 0;
};

// Time limits of a connection in seconds, set through the ODBC attributes:
// the login (SQL_ATTR_LOGIN_TIMEOUT, before connecting) and every statement
// (SQL_ATTR_QUERY_TIMEOUT, on each one allocated). 0 is no limit; absent
// leaves the driver's default. A statement past its limit fails like any
// other, with the driver's "timeout expired" text (state S1T00 here, HYT00 in
// ODBC 3 terms).
struct ConnectionLimits {
  std::optional<int> login_seconds;
  std::optional<int> query_seconds;
};

// A connection-string value. Values holding ";" or braces would end the value
// early or open a braced value, letting a password (for instance) set other
// attributes: those are braced, with "}" doubled. Others go as they are.
std::string ConnectionAttributeValue(const std::string& value);

// The limits configured in "OTROS" ("Tiempo de conexion", "Tiempo de consulta").
ConnectionLimits LimitsOf(const config::TInicio& ini);

// The protection configured for the origin ("o") or the destination ("d").
const config::ConnectionSecurity& SecurityOf(const config::TInicio& ini,
                                             const std::string& side);

class TOdbc : public Connection {
 public:
  // Opens the connection; always returns the object, test lSuccess. A failed
  // connect shows the alert "SQLDriverConnect error from TODbc:New()" /
  // "[# code]" on `platform`. Under kStrict the connection is made from the
  // data source's entries with the certificate and the host name verified
  // (db/odbc_connection_strict.h); a strict connection that cannot be made,
  // or that the driver refuses, adds the reason to the alert and to cError.
  static std::shared_ptr<TOdbc> New(ui::Platform& platform, const std::string& cDSN,
                                    const std::string& cUser,
                                    const std::string& cPassword,
                                    const ConnectionLimits& limits = {},
                                    const config::ConnectionSecurity& security = {});
  ~TOdbc() override;
  TOdbc(const TOdbc&) = delete;
  TOdbc& operator=(const TOdbc&) = delete;

  // The driver's attributes (FreeTDS) for `security`, each led by ";", put
  // after the data source's name so that they override what the data source
  // says and an unencrypted data source cannot weaken them:
  //   kUnset     nothing (the data source decides);
  //   kNone      Encryption=off;
  //   kRequired  Encryption=require (the certificate is not verified);
  //   kStrict    Encryption=require, "ca file" (the file, or "system") and
  //              "check certificate hostname=yes". FreeTDS 1.3 ignores the
  //              last two here, so New opens a strict connection through a
  //              freetds.conf section instead (db/odbc_connection_strict.h)
  //              and adds these only for a driver that reads them.
  static std::string SecurityAttributes(const config::ConnectionSecurity& security);

  // A statement on this connection (SQLAllocStmt).
  std::shared_ptr<Statement> AllocateStatement(SQLRETURN* rc) override;
  // Disconnects and frees both handles; harmless when called again. A
  // disconnect the driver refuses (a transaction still open: state 25000)
  // rolls the transaction back and disconnects again, so that no session is
  // left on the server; the refusal is recorded in aErrors and written to
  // cLogFile.
  void End() override;

  // "DSN=" name (when not empty) + ";UID=" user (when not empty) + ";PWD=" password.
  static std::string ConnectionString(const std::string& dsn, const std::string& user,
                                      const std::string& password);

  SQLHENV hEnv = SQL_NULL_HENV;
  SQLHDBC hDbc = SQL_NULL_HDBC;
  std::string cConnect;
  std::string cDSN;
  std::string cUser;
  std::string cPassword;
  std::vector<OdbcError> aErrors;
  std::string cError;  // the driver's message when the connect failed
  // Log.txt, where a refused disconnect is written ("Fallo al desconectar:
  // ..."); empty: not written. ODBCREMOTO and start-up set it.
  std::string cLogFile;

 private:
  TOdbc() = default;
  void Disconnect();
  bool connected_ = false;
  std::optional<int> query_seconds_;
};

// Ends the current connection and opens a new one to the origin ("o") or the
// destination ("d") with the values and time limits of `ini`. A failure appends
// "Fallo de conexion: name user **** -> dd/mm/yyyy hh:mm:ss" to Log.txt in
// ini.cRuta and leaves the ended object current.
void ODBCREMOTO(Session& session, config::TInicio& ini, const std::string& side);

// The connection test used when the configuration is saved. With `ini`, the
// test connects within its login limit as it stands when the test is made.
class OdbcConnectionChecker : public config::ConnectionChecker {
 public:
  explicit OdbcConnectionChecker(ui::Platform& platform,
                                 const config::TInicio* ini = nullptr)
      : platform_(platform), ini_(ini) {}
  bool CanConnect(const std::string& dsn, const std::string& user,
                  const std::string& password,
                  const config::ConnectionSecurity& security) override;
  void EndConnection(std::shared_ptr<TOdbc>& connection) override;

 private:
  ui::Platform& platform_;
  const config::TInicio* ini_;
};

}  // namespace db
