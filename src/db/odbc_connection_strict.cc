/*
 * Builds a strict connection to an ODBC data source without letting the driver open the data
 * source by name. ReadDataSource pulls the data source's entries from the ini files.
 * ComposeStrictConnect turns them into a one-section freetds.conf text and a connection string
 * that names that section, or returns with only `error` set. WithFreeTdsConf then writes the text
 * to a private file and runs the caller's connect while FREETDSCONF points at it.
 * StrictRefusalHint words the rule for a refused connect.
 */
#include "db/odbc_connection_strict.h"

#include <odbcinst.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "config/text.h"
#include "db/odbc_connection.h"

namespace db {

namespace {

// The driver attributes copied from the data source into the connection
// string, so that the session is the one the data source describes.
constexpr const char* kCarriedKeys[] = {
    "Database",  "ClientCharset",     "Language",    "TextSize",         "PacketSize",
    "APP",       "WSID",              "Timeout",     "MARS_Connection",  "ApplicationIntent",
    "UseNTLMv2", "REALM",             "ServerSPN",   "Trusted_Connection", "AttachDbFilename",
    "DumpFile",  "DumpFileAppend",    "DebugFlags"};

// Reads one key with an empty default, so a missing key, a missing data source and an empty value
// all give "". A value is cut to the 1023 bytes the buffer holds, then trimmed.
std::string Entry(const std::string& dsn, const char* key) {
  char value[1024] = {};
  const int length = SQLGetPrivateProfileString(dsn.c_str(), key, "", value, sizeof value,
                                                "odbc.ini");
  return length > 0 ? config::Trim(value) : std::string();
}

// A freetds.conf value ends at its line: a line break (or any control
// character) in it would start lines of its own.
bool FitsOneLine(const std::string& value) {
  for (const char c : value) {
    // Tab, CR, LF and DEL are refused; bytes from 0x80 up pass, so UTF-8 host names are kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Every refusal message starts with the mode's name, so a caller can show it as it is.
std::string Refused(const std::string& why) { return "Cifrado=estricto: " + why; }

}  // namespace

DataSourceEntries ReadDataSource(const std::string& dsn) {
  DataSourceEntries source;
  source.driver = Entry(dsn, "Driver");
  source.server = Entry(dsn, "Server");
  source.servername = Entry(dsn, "Servername");
  source.address = Entry(dsn, "Address");
  source.port = Entry(dsn, "Port");
  source.tds_version = Entry(dsn, "TDS_Version");
  // Carried entries keep the order of kCarriedKeys; keys the data source leaves empty are skipped.
  for (const char* key : kCarriedKeys) {
    std::string value = Entry(dsn, key);
    if (!value.empty()) source.carried.emplace_back(key, std::move(value));
  }
  return source;
}

StrictConnect ComposeStrictConnect(const std::string& dsn, const DataSourceEntries& source,
                                   const std::string& user, const std::string& password,
                                   const config::ConnectionSecurity& security) {
  StrictConnect out;
  const std::string where = "el origen de datos \"" + dsn + "\"";
  // An unknown data source also reads back an empty Driver, so this one check covers both cases.
  if (source.driver.empty()) {
    out.error = Refused(where + " no se encuentra en odbc.ini o no dice su Driver");
    return out;
  }
  // Address alone is enough. The note about Servername is added only when Servername is set, since
  // that is the case where a server is named but cannot be seen here.
  if (source.server.empty() && source.address.empty()) {
    out.error = Refused(
        where + " no nombra su servidor con Server=" +
        (source.servername.empty() ? std::string()
                                   : " (lo toma de freetds.conf con Servername=, que este "
                                     "servicio no lee)") +
        "; sin el servidor no se puede verificar su certificado");
    return out;
  }

  // "host,port" and "host\instance", as the driver reads Server.
  std::string host = source.server;
  std::string port = source.port;
  std::string instance;
  // "db1,1433" with no Port entry gives host "db1" and port "1433". A Port entry wins, and the
  // part after the comma is dropped.
  if (const size_t comma = host.find(','); comma != std::string::npos) {
    if (port.empty()) port = config::Trim(host.substr(comma + 1));
    host = config::Trim(host.substr(0, comma));
  }
  // The comma is split off first, so "db1\inst,1433" gives host "db1", instance "inst" and port
  // "1433".
  if (const size_t slash = host.find('\\'); slash != std::string::npos) {
    instance = config::Trim(host.substr(slash + 1));
    host = config::Trim(host.substr(0, slash));
  }
  // Address replaces only the host; port and instance taken from Server stay. This host is also
  // the name the certificate is checked against.
  if (!source.address.empty()) host = source.address;

  const std::string ca = security.ca_file.empty() ? "system" : security.ca_file;
  std::error_code ignored;
  // The error_code overload keeps is_regular_file from throwing. Opening the stream confirms the
  // file can be read, not only that it exists.
  if (!security.ca_file.empty() && (!std::filesystem::is_regular_file(security.ca_file, ignored) ||
                                    !std::ifstream(security.ca_file).good())) {
    out.error = Refused("CA=" + security.ca_file + " no se puede leer como archivo");
    return out;
  }
  // Only the values written into the freetds.conf text are checked. User, password and carried
  // values go into the connection string through ConnectionAttributeValue instead.
  for (const std::string& value : {host, port, instance, source.tds_version, ca}) {
    if (!FitsOneLine(value)) {
      out.error = Refused(where + ": un valor lleva saltos de linea o caracteres de control");
      return out;
    }
  }

  out.host = host;
  // For example, host "db1" and port "1433" begin the section with "[qv-estricto]", then "\thost =
  // db1" and "\tport = 1433".
  out.freetds_conf = std::string("[") + kStrictSection + "]\n\thost = " + host + "\n";
  if (!port.empty()) out.freetds_conf += "\tport = " + port + "\n";
  if (!instance.empty()) out.freetds_conf += "\tinstance = " + instance + "\n";
  if (!source.tds_version.empty()) out.freetds_conf += "\ttds version = " + source.tds_version + "\n";
  out.freetds_conf += "\tencryption = require\n\tca file = " + ca +
                      "\n\tcheck certificate hostname = yes\n";

  // SERVERNAME names the written section rather than the data source, so the driver takes the
  // host, TLS and certificate settings from that file.
  out.connection_string = "DRIVER=" + ConnectionAttributeValue(source.driver) +
                          ";SERVERNAME=" + kStrictSection;
  // UID is left out when empty, but PWD is always added, even when empty.
  if (!user.empty()) out.connection_string += ";UID=" + ConnectionAttributeValue(user);
  out.connection_string += ";PWD=" + ConnectionAttributeValue(password);
  for (const auto& [key, value] : source.carried) {
    out.connection_string += ";" + key + "=" + ConnectionAttributeValue(value);
  }
  // The same demands in the attributes a later driver may read as well.
  out.connection_string += TOdbc::SecurityAttributes(security);
  return out;
}

bool WithFreeTdsConf(const std::string& conf, const std::function<void()>& connect,
                     std::string* error) {
  // FREETDSCONF is the process's: one strict connect at a time.
  static std::mutex one_at_a_time;
  // The lock is held across `connect`, so a second strict connect waits until the first has
  // restored FREETDSCONF.
  const std::lock_guard<std::mutex> lock(one_at_a_time);

  std::error_code ignored;
  // If the temp directory cannot be found, the error_code leaves it empty, and the template
  // becomes a path relative to the working directory.
  std::string path = (std::filesystem::temp_directory_path(ignored) / "qv-freetds-XXXXXX").string();
  // mkstemp replaces the XXXXXX in `path` in place, so `path` names the created file from here on.
  const int fd = mkstemp(path.data());  // mode 0600
  if (fd < 0) {
    *error = Refused("no se pudo escribir la configuracion de FreeTDS en " + path);
    return false;
  }
  size_t written = 0;
  // write may write less than asked, so the loop resumes at `written`; a zero or negative result
  // stops it.
  while (written < conf.size()) {
    const ssize_t n = write(fd, conf.data() + written, conf.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  if (written != conf.size()) {
    // A partly written file is removed, and `connect` is not run.
    unlink(path.c_str());
    *error = Refused("no se pudo escribir la configuracion de FreeTDS en " + path);
    return false;
  }

  const char* before = getenv("FREETDSCONF");
  // The old value is copied before setenv, because setenv can invalidate the pointer getenv
  // returned.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  setenv("FREETDSCONF", path.c_str(), 1);
  connect();
  if (saved) {
    setenv("FREETDSCONF", saved->c_str(), 1);
  } else {
    unsetenv("FREETDSCONF");
  }
  // True means only that the file was in place; `connect` reports its own outcome.
  unlink(path.c_str());
  return true;
}

// `strict.host` is the name the certificate must carry, which is Address when the data source
// gives one.
std::string StrictRefusalHint(const StrictConnect& strict,
                              const config::ConnectionSecurity& security) {
  return " (Cifrado=estricto: el certificado del servidor debe ser de " +
         (security.ca_file.empty() ? std::string("las autoridades del sistema")
                                   : "las autoridades de CA=" + security.ca_file) +
         " y nombrar a \"" + strict.host + "\"; si no, la conexion se rechaza)";
}

}  // namespace db
