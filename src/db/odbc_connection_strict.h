// Certificate checking for "Cifrado=estricto" through FreeTDS.
//
// FreeTDS 1.3 (Debian 12's tdsodbc) reads "ca file" and "check certificate
// hostname" only from a section of freetds.conf. Given in a connection string
// or in the data source they are ignored, and a certificate from any
// authority is accepted. So a strict connection does not open its data source
// by name: the data source's entries are read from the ODBC ini files, a
// freetds.conf of one section is written for the connect (the server, TLS
// required, the authorities and the host-name check), and the connection names
// that section (SERVERNAME=) while FREETDSCONF names the file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/encryption.h"

namespace db {

// The section a strict connection names in the file written for it.
inline constexpr const char* kStrictSection = "qv-estricto";

// What a data source declares in odbc.ini, for the keys a strict connection
// needs; empty where it says nothing.
struct DataSourceEntries {
  std::string driver;      // Driver: a registered name or the driver's path
  std::string server;      // Server: "host", "host,port" or "host\instance"
  std::string servername;  // Servername: a section of the user's freetds.conf
  std::string address;     // Address: the server's address, over Server's
  std::string port;        // Port
  std::string tds_version; // TDS_Version
  // Further driver attributes that go into the connection string as they are
  // (Database, ClientCharset, Language, ...), in that order.
  std::vector<std::pair<std::string, std::string>> carried;
};

// Reads data source `dsn` from the ODBC ini files (the user's, then the
// system's), as the driver manager would.
DataSourceEntries ReadDataSource(const std::string& dsn);

struct StrictConnect {
  std::string connection_string;  // "DRIVER=...;SERVERNAME=qv-estricto;UID=...;PWD=..."
  std::string freetds_conf;       // the file's text, one section
  std::string host;               // the name the certificate must carry
  std::string error;              // not empty: no strict connection can be made, and why
};

// Composes a strict connection to data source `dsn` as `source` declares it.
// Refused (error set): a data source that is not found or names no driver; one
// that names its server only through freetds.conf (Servername=), whose host
// this service cannot see; a CA file that cannot be read; a value that would
// break the file's lines.
StrictConnect ComposeStrictConnect(const std::string& dsn, const DataSourceEntries& source,
                                   const std::string& user, const std::string& password,
                                   const config::ConnectionSecurity& security);

// Runs `connect` with FREETDSCONF naming a private file that holds `conf`,
// then restores FREETDSCONF and removes the file. One such connect at a time
// in the process. False, with why in `error`, when the file cannot be written
// (`connect` is not run then).
bool WithFreeTdsConf(const std::string& conf, const std::function<void()>& connect,
                     std::string* error);

// The rule a strict connect is held to (authorities, host name), to follow
// the driver's message when it refuses one: FreeTDS says only "Unable to
// connect to data source", for a refused certificate as for a refused login.
std::string StrictRefusalHint(const StrictConnect& strict,
                              const config::ConnectionSecurity& security);

}  // namespace db
