// A fresh program directory whose Norvo2015.ini holds every required value
// (enciphered as the service stores them), for tests that run start-up.
#pragma once

#include <filesystem>
#include <string>

#include "config/cipher.h"
#include "support/files.h"
#include "support/odbc_test_env.h"

namespace testsupport {

// The origin section's DSN, user and password; defaults apply when a test passes none.
struct OriginValues {
  std::string dsn = "QUORIX";
  std::string user = "sa";
  std::string password = "pw";
};

// Only the origin values and the update interval vary; the destination section is fixed.
inline std::filesystem::path ProgramDirWithIni(const std::string& name,
                                               const OriginValues& origin = {},
                                               int interval = 1) {
  const std::filesystem::path dir = FreshDir(name);
  // Each value is enciphered with config::Encriptar and argument 1, as the service stores it; the
  // origin's empty COLL and the interval are written as plain text.
  auto enc = [](const std::string& v) { return config::Encriptar(v, 1); };
  // The file uses CRLF line ends and three sections: ODBC_ORIGEN, ODBC_DESTINO and OTROS.
  WriteFile(dir / "Norvo2015.ini",
            "[ODBC_ORIGEN]\r\nDSN=" + enc(origin.dsn) + "\r\nUSR=" + enc(origin.user) +
                "\r\nPSW=" + enc(origin.password) + "\r\nCOLL=\r\n[ODBC_DESTINO]\r\nDSN=" +
                enc("VELMORA") + "\r\nUSR=" + enc("sa") + "\r\nPSW=" + enc("pw") +
                "\r\nDB=" + enc("VELMORA") + "\r\nCOLL=" + enc("Modern_Spanish_CI_AS") +
                "\r\n[OTROS]\r\nIntervalo de Actualizacion=" + std::to_string(interval) +
                "\r\n");
  return dir;
}

}  // namespace testsupport
