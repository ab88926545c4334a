// --check: the pre-flight an administrator runs after installing or upgrading
// (as "nginx -t"). It loads the configuration, opens both connections, and
// checks the active company, its CONFIEST row and price lists, every ERP
// table the service reads with the columns its statements use, the way they
// use them (export/erp_columns.h: by name, PNOMDIM's group column by prefix,
// TABPRE's extra columns as pairs by position; a column they do not use is
// never asked for), every destination table the export writes with the
// service's columns in the service's order (the staging tables' layouts, as
// the builders compose them), and the order tables' columns; also keys the
// configuration file holds twice, collations that are not names, and that
// each connection hands text over in UTF-8; for each connection, how it is
// configured to be protected ("Cifrado") and whether the server reports the
// session encrypted (a WARN, which does not fail, when the key is not set or
// the session is not encrypted). It sends only
// reads: nothing is written to either database. One line per check, "ok" or
// "FAIL" with the reason (or "WARN", which passes); exit 0 when every check
// passed, 2 otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "db/connection.h"
#include "db/odbc_connection.h"
#include "db/session.h"
#include "shell/mail_trial.h"

namespace shell {

struct CheckLine {
  bool ok = false;
  std::string what;
  std::string reason;  // why it failed or warns; empty when it passed
  bool warning = false;  // passed, with something the operator should know
};

// "ok   what", "WARN what: reason" or "FAIL what: reason".
std::string FormatCheckLine(const CheckLine& line);

// Opens a connection (the origin's is then current for the reads); empty:
// db::TOdbc::New. A connection that failed has lSuccess false.
using ConnectionOpener = std::function<std::shared_ptr<db::Connection>(
    const std::string& dsn, const std::string& user, const std::string& password,
    const db::ConnectionLimits& limits, const config::ConnectionSecurity& security)>;

// The checks in order, on `session` (its platform takes the access layer's
// messages). A check that cannot be made because an earlier one failed (no
// configuration, no origin connection, no active company) is not listed.
// `mail` makes the mail transport (empty: mail::MakeTransport).
std::vector<CheckLine> PreflightChecks(const std::filesystem::path& program_dir,
                                       db::Session& session, const ConnectionOpener& open = {},
                                       const MailTransportFactory& mail = {});

// --check: the checks printed on `out`; 0 when all passed, 2 otherwise.
int RunCheck(const std::filesystem::path& program_dir, std::ostream& out,
             const ConnectionOpener& open = {}, const MailTransportFactory& mail = {});

}  // namespace shell
