#include "db/odbc_connection.h"

#include <sqlext.h>

#include "config/log_file.h"
#include "config/text.h"
#include "db/odbc_connection_strict.h"
#include "db/odbc_handles.h"
#include "db/session.h"

namespace db {

namespace {

constexpr int kConnectOutChars = 1024;
constexpr const char* kConnectError = "SQLDriverConnect error from TODbc:New()";
constexpr const char* kAutoCommitError = "AutoCommit could not be set from TOdbc:New()";
constexpr const char* kDisconnectError = "SQLDisconnect error from TOdbc:End()";

// A connection not attempted because it could not be made as asked: failed
// as a refused connect is, with the reason as its message.
std::shared_ptr<TOdbc> Refused(std::shared_ptr<TOdbc> o, ui::Platform& platform,
                               const std::string& why) {
  o->lSuccess = false;
  o->aErrors.push_back({kConnectError, SQL_ERROR});
  o->cError = why;
  platform.Alert(std::string(kConnectError) + "\r\n[# " + std::to_string(SQL_ERROR) + "]\r\n" +
                 why);
  return o;
}

}  // namespace

std::string ConnectionAttributeValue(const std::string& value) {
  if (value.find_first_of(";{}") == std::string::npos) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string TOdbc::ConnectionString(const std::string& dsn, const std::string& user,
                                    const std::string& password) {
  std::string s = "DSN=";
  if (!dsn.empty()) s += ConnectionAttributeValue(dsn);
  if (!user.empty()) s += ";UID=" + ConnectionAttributeValue(user);
  s += ";PWD=" + ConnectionAttributeValue(password);
  return s;
}

std::string TOdbc::SecurityAttributes(const config::ConnectionSecurity& security) {
  switch (security.encryption) {
    case config::Encryption::kUnset:
      return {};
    case config::Encryption::kNone:
      return ";Encryption=off";
    case config::Encryption::kRequired:
      return ";Encryption=require";
    case config::Encryption::kStrict:
      return ";Encryption=require;ca file=" +
             ConnectionAttributeValue(security.ca_file.empty() ? "system" : security.ca_file) +
             ";check certificate hostname=yes";
  }
  return {};
}

ConnectionLimits LimitsOf(const config::TInicio& ini) {
  return {ini.nTiempoConexion, ini.nTiempoConsulta};
}

const config::ConnectionSecurity& SecurityOf(const config::TInicio& ini,
                                             const std::string& side) {
  return side == "d" || side == "D" ? ini.oCifradoDestino : ini.oCifradoOrigen;
}

std::shared_ptr<TOdbc> TOdbc::New(ui::Platform& platform, const std::string& cDSN,
                                  const std::string& cUser,
                                  const std::string& cPassword,
                                  const ConnectionLimits& limits,
                                  const config::ConnectionSecurity& security) {
  std::shared_ptr<TOdbc> o(new TOdbc());
  o->cDSN = config::Trim(cDSN);
  o->cUser = config::Trim(cUser);
  o->cPassword = config::Trim(cPassword);
  o->lSuccess = true;
  o->aErrors.clear();

  // "estricto" opens the data source through a freetds.conf section of its
  // own, the only place where FreeTDS 1.3 takes the certificate checks from.
  const bool strict = security.encryption == config::Encryption::kStrict;
  StrictConnect how;
  if (strict) {
    how = ComposeStrictConnect(o->cDSN, ReadDataSource(o->cDSN), o->cUser, o->cPassword,
                               security);
    if (!how.error.empty()) return Refused(o, platform, how.error);
  }
  const std::string in =
      strict ? how.connection_string
             : ConnectionString(o->cDSN, o->cUser, o->cPassword) + SecurityAttributes(security);

  // Version 2 allocation calls: the environment declares ODBC 2 behaviour, so
  // date-time columns are described as 11, date as 9, time as 10.
  SQLAllocEnv(&o->hEnv);
  SQLAllocConnect(o->hEnv, &o->hDbc);
  // The login limit must be set before connecting; a driver that does not
  // take it keeps its own (the connect itself says whether it worked).
  if (limits.login_seconds) {
    SQLSetConnectAttr(o->hDbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(*limits.login_seconds)),
                      0);
  }
  o->query_seconds_ = limits.query_seconds;

  SQLCHAR out[kConnectOutChars + 1] = {};
  SQLSMALLINT out_length = 0;
  // No window handle: the driver manager cannot prompt, so completion behaves
  // like no prompting.
  SQLRETURN rc = SQL_ERROR;
  const auto connect = [&] {
    rc = SQLDriverConnect(o->hDbc, nullptr,
                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS,
                          out, kConnectOutChars, &out_length, SQL_DRIVER_COMPLETE);
  };
  if (strict) {
    std::string error;
    if (!WithFreeTdsConf(how.freetds_conf, connect, &error)) return Refused(o, platform, error);
  } else {
    connect();
  }
  if (!Succeeded(rc)) {
    o->lSuccess = false;
    o->aErrors.push_back({kConnectError, rc});
    o->cError = FirstDiagnostic(o->hEnv, o->hDbc, SQL_NULL_HSTMT).message;
    // FreeTDS says no more than "Unable to connect to data source" when it
    // refuses the certificate, as for a refused login: the rule it applied
    // is told beside it.
    if (strict) o->cError += StrictRefusalHint(how, security);
    platform.Alert(std::string(kConnectError) + "\r\n[# " + std::to_string(rc) + "]" +
                   (strict ? "\r\n" + o->cError : std::string()));
    return o;
  }
  o->connected_ = true;

  o->cConnect = reinterpret_cast<const char*>(out);
  // The data source name as the driver echoed it: the first keyword's value.
  // A strict connection names its driver first, so it keeps the name given.
  if (!strict) {
    std::string first = o->cConnect.substr(0, o->cConnect.find(';'));
    size_t eq = first.find('=');
    o->cDSN = eq == std::string::npos ? first : first.substr(eq + 1);
  }

  if (SQLSetConnectOption(o->hDbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON) != SQL_SUCCESS) {
    o->aErrors.push_back({kAutoCommitError, SQL_ERROR});
  }
  return o;
}

TOdbc::~TOdbc() { End(); }

std::shared_ptr<Statement> TOdbc::AllocateStatement(SQLRETURN* rc) {
  return StatementHandle::Allocate(hEnv, hDbc, rc, query_seconds_);
}

void TOdbc::End() {
  if (connected_) {
    Disconnect();
    connected_ = false;
  }
  if (hDbc != SQL_NULL_HDBC) {
    SQLFreeConnect(hDbc);
    hDbc = SQL_NULL_HDBC;
  }
  if (hEnv != SQL_NULL_HENV) {
    SQLFreeEnv(hEnv);
    hEnv = SQL_NULL_HENV;
  }
}

void TOdbc::Disconnect() {
  if (Succeeded(SQLDisconnect(hDbc))) return;
  // The driver keeps the session while a transaction is open on it (state
  // 25000): that transaction is rolled back, as ending the session would, and
  // the disconnect tried again. The diagnostic is read before the rollback,
  // which clears it.
  const Diagnostic refused = FirstDiagnostic(hEnv, hDbc, SQL_NULL_HSTMT);
  aErrors.push_back({kDisconnectError, SQL_ERROR});
  const SQLRETURN rolled_back = SQLTransact(hEnv, hDbc, SQL_ROLLBACK);
  const SQLRETURN again = SQLDisconnect(hDbc);
  const Diagnostic last =
      Succeeded(again) ? Diagnostic{} : FirstDiagnostic(hEnv, hDbc, SQL_NULL_HSTMT);
  std::string line = "Fallo al desconectar: " + cDSN + " " + cUser + " [" + refused.state +
                     "] " + refused.message + "; ";
  line += Succeeded(rolled_back) ? "transaccion revertida" : "reversion fallida";
  line += Succeeded(again) ? ", desconectado" : ", sigue fallando [" + last.state + "] " +
                                                    last.message;
  line += " -> ";
  if (!cLogFile.empty()) config::AppendLogLine(cLogFile, line);
}

void ODBCREMOTO(Session& session, config::TInicio& ini, const std::string& side) {
  if (session.OODBC) session.OODBC->End();

  const bool destination = side == "d" || side == "D";
  const std::string& name = destination ? ini.cDSNDestino : ini.cDSN;
  const std::string& user = destination ? ini.cUserDestino : ini.cUser;
  const std::string& password = destination ? ini.cPasswordDestino : ini.cPassword;

  if (ini.oODBC) {
    ini.oODBC->End();
    ini.oODBC.reset();
  }

  std::shared_ptr<TOdbc> connection =
      TOdbc::New(session.platform, name, user, password, LimitsOf(ini), SecurityOf(ini, side));
  connection->cLogFile = ini.cRuta + "Log.txt";
  session.OODBC = connection;
  if (!connection->lSuccess) {
    // The password never goes to Log.txt in clear.
    config::AppendLogLine(ini.cRuta + "Log.txt",
                          "Fallo de conexion: " + name + " " + user + " " +
                              config::kMaskedPassword + " -> ");
    connection->End();
  }
  ini.oODBC = connection;
}

bool OdbcConnectionChecker::CanConnect(const std::string& dsn, const std::string& user,
                                       const std::string& password,
                                       const config::ConnectionSecurity& security) {
  ConnectionLimits limits;
  if (ini_) limits.login_seconds = ini_->nTiempoConexion;
  std::shared_ptr<TOdbc> probe = TOdbc::New(platform_, dsn, user, password, limits, security);
  const bool ok = probe->lSuccess;
  probe->End();
  return ok;
}

void OdbcConnectionChecker::EndConnection(std::shared_ptr<TOdbc>& connection) {
  if (connection) connection->End();
  connection.reset();
}

}  // namespace db
