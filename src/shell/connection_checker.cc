/*
 * Builds the connection checker on ODBC, handing it the platform and the optional INI for time
 * limits.
 */
#include "shell/connection_checker.h"

#include "db/odbc_connection.h"

namespace shell {

std::unique_ptr<config::ConnectionChecker> MakeConnectionChecker(ui::Platform& platform,
                                                                 const config::TInicio* ini) {
  return std::make_unique<db::OdbcConnectionChecker>(platform, ini);
}

}  // namespace shell
