#include "shell/startup.h"

#include <iostream>
#include <system_error>

#include "config/text.h"
#include "db/odbc_connection.h"
#include "orders/catalogue.h"
#include "shell/active_company.h"
#include "shell/process_guard.h"

namespace shell {

void Shutdown(ProcessContext& ctx) {
  ctx.oLog.Close();
  if (ctx.OODBC) ctx.OODBC->End();
}

int StartUp(ProcessContext& ctx, const std::filesystem::path& program_dir,
            const StartupHooks& hooks) {
  // On before anything is sent, so the trace of a start-up problem holds it all.
  if (hooks.monitor) ctx.LMONITOREO = true;
  bool ok = false;
  ctx.ini = config::TInicio::New(program_dir, ctx.platform, ok);
  config::TInicio& ini = ctx.ini;
  if (!ok) {
    ctx.platform.Information(
        "Servisor de Quorix-Norvo2015 no activado. Corrija y reintente", "ATENCION");
    if (hooks.incomplete_configuration) hooks.incomplete_configuration(ctx);
    return ui::kExitRefused;
  }

  // What an older version left readable to the group or others is narrowed
  // to the owner before anything is written.
  NarrowProgramDirectory(ini.cRuta);
  if (!ctx.oLog.Open(ini.cRuta + "Log.txt")) {
    std::cerr << "quorix-velmora: Log.txt not written: " << ctx.oLog.error() << std::endl;
  }

  // The origin values, in this order; the first blank one ends start-up.
  const std::pair<const std::string*, const char*> checks[] = {
      {&ini.cDSN, "Fallo de parametros: falta nombre de base de datos ORIGEN-> "},
      {&ini.cUser, "Fallo de parametros: falta Usuario de base de datos ORIGEN-> "},
      {&ini.cPassword,
       "Fallo de parametros: falta clave de conexion a base de datos ORIGEN-> "},
  };
  for (const auto& [value, line] : checks) {
    if (config::IsBlank(*value)) {
      ctx.oLog.Write(line);
      ctx.oLog.Close();
      return ui::kExitRefused;
    }
  }

  ctx.OODBC = hooks.connect
                  ? hooks.connect(ctx, ini.cDSN, ini.cUser, ini.cPassword)
                  : db::TOdbc::New(ctx.platform, ini.cDSN, ini.cUser, ini.cPassword,
                                   db::LimitsOf(ini), ini.oCifradoOrigen);
  // A refused disconnect of this connection is written to the same log.
  if (auto* odbc = dynamic_cast<db::TOdbc*>(ctx.OODBC.get())) {
    odbc->cLogFile = ini.cRuta + "Log.txt";
  }
  if (!ctx.OODBC->lSuccess) {
    ctx.oLog.Write("Fallo de conexion: al intentar conectar a " + ini.cDSN + " " +
                   ini.cUser + " " + config::kMaskedPassword + " -> ");
    ctx.oLog.Close();
    ctx.OODBC->End();
    return ui::kExitRefused;
  }

  // Work directories beside the program; failures here surface later, when a
  // local table cannot be created.
  const std::filesystem::path root(ini.cRuta);
  std::error_code ignored;
  std::filesystem::create_directories(root / "tmp", ignored);
  ctx.DEFABASES = root / "bases";
  std::filesystem::create_directories(ctx.DEFABASES, ignored);
  ctx.locals.SetDirectory(root / "tmp");

  if (!BootstrapActiveCompany(ctx)) {
    Shutdown(ctx);
    return ui::kExitRefused;
  }
  if (hooks.load_catalogue) hooks.load_catalogue(ctx);
  return ui::kExitOk;
}

StartupHooks HeadlessStartupHooks(StartupHooks hooks) {
  if (!hooks.incomplete_configuration) {
    hooks.incomplete_configuration = [](ProcessContext& c) {
      std::cerr << "quorix-velmora: the configuration in " << c.ini.IniPath().string()
                << " is incomplete; run: quorix-velmora --configure"
                << " --home " << c.ini.cRuta << "\n";
    };
  }
  if (!hooks.load_catalogue) {
    hooks.load_catalogue = [](ProcessContext& c) { orders::LLENATABMACRO(c, c.TABMACRO); };
  }
  return hooks;
}

}  // namespace shell
