#include "shell/preflight.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "config/credentials.h"
#include "config/ini_file.h"
#include "config/text.h"
#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "export/batch_text.h"
#include "export/column_order.h"
#include "export/erp_columns.h"
#include "export/sequencer.h"
#include "export/table_layouts.h"
#include "shell/listen_probe.h"
#include "shell/metrics.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using config::Trim;

class Checks {
 public:
  void Ok(std::string what) { lines_.push_back({true, std::move(what), {}}); }
  void Warn(std::string what, std::string reason) {
    lines_.push_back({true, std::move(what), std::move(reason), true});
  }
  void Fail(std::string what, std::string reason) {
    lines_.push_back({false, std::move(what), std::move(reason)});
  }
  // Passes when `reason` is empty.
  void Expect(std::string what, std::string reason) {
    if (reason.empty()) Ok(std::move(what));
    else Fail(std::move(what), std::move(reason));
  }
  std::vector<CheckLine> Take() { return std::move(lines_); }

 private:
  std::vector<CheckLine> lines_;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Why a connection could not be opened: the driver's message when there is one.
std::string ConnectFailure(const std::shared_ptr<db::Connection>& connection) {
  auto* odbc = dynamic_cast<db::TOdbc*>(connection.get());
  if (odbc && !odbc->cError.empty()) return odbc->cError;
  return "the connection could not be opened";
}

// Text the connection hands back as it should, in UTF-8: two letters made by
// the server (its reply) and one sent in a statement (its reading). A data
// source without ClientCharset=UTF-8 turns accents into question marks, or
// into other letters, in both directions. Empty when both are right.
std::string TextEncodingProblem(db::Session& session) {
  db::SqlRow row;
  if (!db::SeekRow(session, "SELECT NCHAR(241)+NCHAR(225) AS T, UNICODE(N'ñ') AS U", row)) {
    return "the text check could not be read";
  }
  const std::string reply = Trim(db::VCC(session, row, "T").text());
  const double read = db::VCC(session, row, "U").number();
  if (reply == "ñá" && read == 241) return {};
  return "the data source does not deliver UTF-8 (the server's \"ñá\" read as \"" + reply +
         "\", the letter ñ sent reached it as code " + std::to_string(static_cast<long>(read)) +
         "): set ClientCharset=UTF-8 in its FreeTDS data source";
}

// The first value of a one-value query; empty when there is none.
std::string QueryValue(db::Session& session, const std::string& sql, const std::string& column) {
  db::SqlRow row;
  if (!db::SeekRow(session, sql, row)) return {};
  return Trim(db::VCC(session, row, column).text());
}

// The columns `required` that `table` of `database` lacks; `missing_table`
// when it has no columns at all.
std::string MissingColumns(db::Session& session, const std::string& database,
                           const std::string& table, const std::vector<std::string>& required) {
  std::vector<std::string> held;
  std::string error;
  if (!exporter::ReadTableColumns(session, database, table, &held, &error)) return error;
  if (held.empty()) return "the table does not exist";
  std::set<std::string> names;
  for (const std::string& name : held) names.insert(Upper(name));
  std::vector<std::string> missing;
  for (const std::string& name : required) {
    if (!names.count(Upper(name))) missing.push_back(name);
  }
  return missing.empty() ? std::string() : "missing columns " + config::Join(missing, ", ");
}

std::vector<std::string> NamesOf(const std::vector<exporter::ColumnLayout>& columns) {
  std::vector<std::string> names;
  for (const auto& column : columns) names.push_back(column.name);
  return names;
}

// How the current connection of `label` ("origin", "destination") is
// protected: the configured "Cifrado" and what the server reports for this
// session. Under si or estricto a session the server reports unencrypted
// fails; no key, an unencrypted session or a server that does not tell warn.
void CheckEncryption(db::Session& session, const std::string& label, const char* section,
                     const config::ConnectionSecurity& security, Checks& checks) {
  const std::string reported = Upper(QueryValue(
      session,
      "SELECT encrypt_option AS E FROM sys.dm_exec_connections WHERE session_id=@@SPID", "E"));
  const bool encrypted = reported == "TRUE";
  const bool plain = reported == "FALSE";
  const config::Encryption mode = security.encryption;
  std::string what = label + " connection " +
                     (mode == config::Encryption::kUnset
                          ? std::string("without Cifrado")
                          : std::string("Cifrado=") + config::EncryptionText(mode)) +
                     (encrypted ? ": encrypted"
                      : plain   ? ": not encrypted"
                                : ": the server does not say whether it is encrypted");
  if (mode == config::Encryption::kStrict && !security.ca_file.empty()) {
    what += " (CA " + security.ca_file + ")";
  }
  const bool required =
      mode == config::Encryption::kRequired || mode == config::Encryption::kStrict;
  if (required && plain) {
    checks.Fail(what, "the server reports this session unencrypted");
  } else if (mode == config::Encryption::kUnset) {
    checks.Warn(what, std::string("set Cifrado=si (or estricto) in [") + section +
                          "]; without it the data source decides");
  } else if (plain) {
    checks.Warn(what, "data and login cross the network readable");
  } else if (!encrypted) {
    checks.Warn(what, "sys.dm_exec_connections could not be read");
  } else {
    checks.Ok(what);
  }
}

// The active company, its CONFIEST row and its price lists. False when no
// company could be found (the company checks that follow need one).
bool CheckCompany(db::Session& session, const std::string& origin, config::TInicio& ini,
                  Checks& checks) {
  // Read through the catalogue: a failed read is told, never fatal.
  std::vector<std::string> empresas_columns;
  std::string error;
  if (!exporter::ReadTableColumns(session, origin, "EMPRESAS", &empresas_columns, &error)) {
    checks.Fail("active company", error);
    return false;
  }
  if (empresas_columns.empty()) {
    checks.Fail("active company",
                "the table EMPRESAS does not exist (the service creates it at its first start)");
    return false;
  }
  db::SqlRow empresas;
  if (!db::TOPSQL(session, "EMPRESAS", empresas, " EMPRESA ", " ACTIVA=1 ")) {
    checks.Fail("active company", "no company of EMPRESAS has ACTIVA=1");
    return false;
  }
  ini.cEmpresa = Trim(db::VCC(session, empresas, "EMPRESA").text());
  ini.cModalidad = Trim(db::VCC(session, empresas, "MODALIDAD").text());
  checks.Ok("active company " + ini.cEmpresa + ", modality " + ini.cModalidad);

  const std::string row_name = "CONFIEST row of company " + ini.cEmpresa + ", modality " +
                               ini.cModalidad;
  db::SqlRow confiest;
  if (!db::SEEKSQL(session, "CONFIEST", confiest, {"EMPRESA", "MODALIDAD"},
                   {db::Value::Text(ini.cEmpresa), db::Value::Text(ini.cModalidad)})) {
    checks.Fail(row_name, "missing");
    return true;
  }
  checks.Ok(row_name);
  ini.cSucursal = db::VCC(session, confiest, "ESUCURSAL").text();
  ini.cBodega = db::VCC(session, confiest, "EBODEGA").text();
  ini.cLista = db::VCC(session, confiest, "ELISTAVEN").text();
  // The sales list prices every order and feeds the export; the other two
  // only when set.
  for (const char* column : {"ELISTAVEN", "ELISTACOM", "ELISTAINT"}) {
    // A column the ERP lacks is told by the ERP table check below.
    const bool held = std::any_of(confiest.begin(), confiest.end(),
                                  [column](const db::SqlColumn& c) { return c.name == column; });
    if (!held) continue;
    const std::string list = Trim(db::VCC(session, confiest, column).text());
    const std::string what = std::string("price list ") + column + "=" + list;
    if (list.empty()) {
      if (std::string(column) == "ELISTAVEN") checks.Fail(what, "no sales list in CONFIEST");
      continue;
    }
    db::SqlRow tabpp;
    const bool found = db::SEEKSQL(session, "TABPP", tabpp, {"KOLT"},
                                   {db::Value::Text(exporter::ListCode(list))}, "KOLT");
    checks.Expect(what, found ? "" : "no list " + exporter::ListCode(list) + " in TABPP");
  }
  return true;
}

}  // namespace

std::string FormatCheckLine(const CheckLine& line) {
  if (line.ok && line.warning) return "WARN " + line.what + ": " + line.reason;
  return line.ok ? "ok   " + line.what : "FAIL " + line.what + ": " + line.reason;
}

std::vector<CheckLine> PreflightChecks(const std::filesystem::path& program_dir,
                                       db::Session& session, const ConnectionOpener& given,
                                       const MailTransportFactory& mail) {
  const ConnectionOpener open =
      given ? given
            : ConnectionOpener([&session](const std::string& dsn, const std::string& user,
                                          const std::string& password,
                                          const db::ConnectionLimits& limits,
                                          const config::ConnectionSecurity& security) {
                return std::shared_ptr<db::Connection>(
                    db::TOdbc::New(session.platform, dsn, user, password, limits, security));
              });
  Checks checks;

  // The configuration.
  bool complete = false;
  config::TInicio ini = config::TInicio::New(program_dir, session.platform, complete);
  const std::string file = ini.IniPath().string();
  if (!complete) {
    checks.Fail("configuration " + file, "incomplete; run quorix-velmora --configure");
    return checks.Take();
  }
  checks.Ok("configuration " + file);
  // Where each secret comes from, never its value.
  for (const config::SecretOrigin& secret :
       config::SecretOrigins(config::CredentialsDirectoryFromEnvironment())) {
    checks.Expect(secret.name + (secret.problem.empty() ? ": " + secret.origin : ""),
                  secret.problem);
  }
  {
    config::IniFile stored(ini.IniPath());
    stored.Load();
    checks.Expect("time limits: connection " + std::to_string(ini.nTiempoConexion) +
                      " s, statement " + std::to_string(ini.nTiempoConsulta) + " s",
                  config::Join(config::ReadTimeLimits(stored).problems, ", "));
    checks.Expect("held orders tried again after " + std::to_string(ini.nReintentarPedidos) +
                      " min",
                  config::ReadRetryWait(stored).problem);
    checks.Expect("orders per cycle: " + std::to_string(ini.nPedidosPorCiclo),
                  config::ReadOrdersPerCycle(stored).problem);
    checks.Expect("the same problem mail repeated after " + std::to_string(ini.nRepetirCorreo) +
                      " min",
                  config::ReadMailRepeat(stored).problem);
    checks.Expect(ini.nDiasRegistros == 0
                      ? std::string("trace files and problem pages kept without limit")
                      : "trace files and problem pages kept " +
                            std::to_string(ini.nDiasRegistros) + " days",
                  config::ReadRecordDays(stored).problem);
    checks.Expect("encryption settings", config::Join(config::EncryptionProblems(stored), ", "));
    // Read as on Windows, a key written twice takes its first value.
    const std::vector<std::string> twice = stored.DuplicateKeys();
    checks.Expect("configuration keys", twice.empty() ? ""
                                                      : "written twice (the first one is used): " +
                                                            config::Join(twice, ", "));
  }
  checks.Expect("collations: origin \"" + ini.cCollationOrigen + "\", destination \"" +
                    ini.cCollation + "\"",
                config::Join(config::CollationProblems(ini), ", "));
  const std::string metrics = ReadMetricsAddress(ini);
  if (!metrics.empty()) {
    // Well formed, then free: another instance (or program) listening there
    // would keep this one's endpoint from starting. The running service of
    // this program directory may hold it.
    std::string problem = MetricsAddressProblem(metrics, ReadMetricsPublic(ini)).value_or("");
    if (problem.empty()) problem = ListenAddressProblem(metrics, StatusFilePid(program_dir));
    checks.Expect("metrics address " + metrics, problem);
  }
  for (const MailCheck& check : MailChecks(ini, mail)) checks.Expect(check.what, check.problem);

  // Both connections; the origin's stays open for the reads.
  const db::ConnectionLimits limits = db::LimitsOf(ini);
  std::shared_ptr<db::Connection> destination =
      open(ini.cDSNDestino, ini.cUserDestino, ini.cPasswordDestino, limits, ini.oCifradoDestino);
  checks.Expect("destination connection " + ini.cDSNDestino + " (user " + ini.cUserDestino + ")",
                destination->lSuccess ? "" : ConnectFailure(destination));
  if (destination->lSuccess) {
    session.OODBC = destination;
    checks.Expect("destination text in UTF-8", TextEncodingProblem(session));
    CheckEncryption(session, "destination", config::kSectionDestination, ini.oCifradoDestino,
                    checks);
  }
  destination->End();
  session.OODBC = open(ini.cDSN, ini.cUser, ini.cPassword, limits, ini.oCifradoOrigen);
  if (!session.OODBC->lSuccess) {
    checks.Fail("origin connection " + ini.cDSN + " (user " + ini.cUser + ")",
                ConnectFailure(session.OODBC));
    session.OODBC->End();
    return checks.Take();
  }
  const std::string origin = QueryValue(session, "SELECT DB_NAME() AS N", "N");
  checks.Ok("origin connection " + ini.cDSN + " (user " + ini.cUser + "), database " + origin);
  checks.Expect("origin text in UTF-8", TextEncodingProblem(session));
  CheckEncryption(session, "origin", config::kSectionOrigin, ini.oCifradoOrigen, checks);
  // The destination database as the export names it, from the origin's
  // connection: its catalogue can be read.
  const std::string target = Trim(ini.BaseDestino);
  db::SqlRow count;
  const bool reachable = db::SeekRow(
      session, "SELECT COUNT(*) AS N FROM " + db::BracketName(target) + ".INFORMATION_SCHEMA.TABLES",
      count);
  checks.Expect("destination database " + target + " on the origin's server",
                reachable ? "" : "it cannot be read from the origin's connection");

  // The company settings.
  CheckCompany(session, origin, ini, checks);

  // Every ERP table the service reads, with the columns its statements use,
  // the way they use them (by name, by prefix, by position).
  for (const auto& [table, used] : exporter::ErpColumnsRead()) {
    std::vector<std::string> held;
    std::string error;
    if (!exporter::ReadTableColumns(session, origin, table, &held, &error)) {
      checks.Fail("ERP table " + table, error);
    } else if (held.empty()) {
      checks.Fail("ERP table " + table, "the table does not exist");
    } else {
      checks.Expect("ERP table " + table, exporter::ErpColumnsProblem(used, held));
    }
  }

  if (!reachable) {
    session.OODBC->End();
    return checks.Take();
  }
  // Every destination table the export writes: the service's columns in the
  // service's order. The other destination tables (the orders) are read by
  // column name: their columns must exist.
  const auto exported = exporter::ExportedColumns(exporter::SettingsFrom(ini));
  for (const auto& [table, columns] : exported) {
    std::vector<std::string> held;
    std::string error;
    if (!exporter::ReadTableColumns(session, target, table, &held, &error)) {
      checks.Fail("destination table " + table, error);
    } else if (held.empty()) {
      checks.Fail("destination table " + table, "the table does not exist");
    } else {
      checks.Expect("destination table " + table, exporter::CompareColumnOrder(columns, held));
    }
  }
  for (const auto& [table, layout] : exporter::DestinationLayouts()) {
    if (exported.count(table)) continue;
    checks.Expect("destination table " + table,
                  MissingColumns(session, target, table, NamesOf(layout.columns)));
  }
  session.OODBC->End();
  return checks.Take();
}

int RunCheck(const std::filesystem::path& program_dir, std::ostream& out,
             const ConnectionOpener& open, const MailTransportFactory& mail) {
  // The access layer's own messages (a failed cursor, a failed connect) are
  // told by the check lines instead.
  ui::RecordingPlatform quiet;
  config::MonitorTrace no_trace(".");
  db::Session session(quiet, no_trace);
  bool all = true;
  for (const CheckLine& line : PreflightChecks(program_dir, session, open, mail)) {
    out << FormatCheckLine(line) << "\n";
    all = all && line.ok;
  }
  out << std::flush;
  return all ? ui::kExitOk : ui::kExitRefused;
}

}  // namespace shell
