/*
 * Turns the configuration into one set of export settings and runs a fixed list of entity steps
 * against the session. Each step pairs a builder name with a compose function, and the three
 * templates let builders of different signatures share one (session, settings, failure) call.
 * SECUENCIAINSERT first checks the destination collation. It then composes each step in order and
 * either hands the list to EVALUA or reports it through BatchNotRun, adding everything to one
 * summary and the caller's problems vector.
 */
#include "export/sequencer.h"

#include "config/collation.h"
#include "export/customer_reference.h"
#include "export/customers.h"
#include "export/history_account.h"
#include "export/price_lists.h"
#include "export/products.h"
#include "export/sales_force.h"
#include "export/taxes_combos.h"

namespace exporter {

// The collation name becomes the clause that builders append after character columns; the other
// fields are copied as configured, in the struct's member order.
ExportSettings SettingsFrom(const config::TInicio& ini) {
  return {ini.BaseDestino, CollationClause(ini.cCollation), ini.cEmpresa,
          ini.cSucursal,   ini.cBodega,                     ini.cLista};
}

namespace {

using Settings = ExportSettings;

// Builders of the form (BaseDestino, collation clause).
template <StatementList (*Builder)(const std::string&, const std::string&)>
ExportStep Plain(const char* name) {
  // The session and the failure slot are ignored, because a builder of this form only composes
  // text and never reports a failure.
  return {name, [](db::Session&, const Settings& s, std::string*) { return Builder(s.BaseDestino, s.coll); }};
}

// Builders of the form (BaseDestino, collation clause, cEmpresa).
template <StatementList (*Builder)(const std::string&, const std::string&, const std::string&)>
ExportStep WithCompany(const char* name) {
  return {name, [](db::Session&, const Settings& s, std::string*) {
            return Builder(s.BaseDestino, s.coll, s.cEmpresa);
          }};
}

// Builders of the form (BaseDestino, collation clause, cEmpresa, cSucursal,
// cBodega, cLista).
template <StatementList (*Builder)(const std::string&, const std::string&, const std::string&,
                                   const std::string&, const std::string&, const std::string&)>
ExportStep WithStock(const char* name) {
  return {name, [](db::Session&, const Settings& s, std::string*) {
            return Builder(s.BaseDestino, s.coll, s.cEmpresa, s.cSucursal, s.cBodega, s.cLista);
          }};
}

}  // namespace

const std::vector<ExportStep>& ExportSteps() {
  // Built once, on the first call, and shared by every export. The order matters: DETALLE_COMBOS
  // inserts a line only when its component is already in ARTICULOS and its combo in
  // CABECERA_COMBOS. IMPUESTOS stages its flags from the links already present before
  // IMPUESTOS_ARTICULOS adds new ones.
  static const std::vector<ExportStep> steps = {
      Plain<GRUPOS_CLIENTES>("GRUPOS_CLIENTES"),
      Plain<LINEAS>("LINEAS"),
      Plain<RUBROS>("RUBROS"),
      Plain<SUBRUBROS>("SUBRUBROS"),
      Plain<DIVISIONES>("DIVISIONES"),
      WithStock<ARTICULOS>("ARTICULOS"),
      WithCompany<OM_CONVERSIONES>("OM_CONVERSIONES"),
      WithStock<CABECERA_COMBOS>("CABECERA_COMBOS"),
      Plain<CONDICIONES_VENTAS>("CONDICIONES_VENTAS"),
      Plain<ESTADOS_CLIENTES>("ESTADOS_CLIENTES"),
      Plain<LISTAS_PRECIOS>("LISTAS_PRECIOS"),
      Plain<TIPOS_CLIENTES>("TIPOS_CLIENTES"),
      Plain<ZONAS>("ZONAS"),
      Plain<CATEGORIAS_CLIENTES>("CATEGORIAS_CLIENTES"),
      Plain<CONDICIONES_IVA>("CONDICIONES_IVA"),
      Plain<CLIENTES>("CLIENTES"),
      Plain<LOCALIDADES>("LOCALIDADES"),
      Plain<PAISES>("PAISES"),
      Plain<PROVINCIAS>("PROVINCIAS"),
      Plain<CLIENTES_DIRECCIONES>("CLIENTES_DIRECCIONES"),
      Plain<CONTACTOS>("CONTACTOS"),
      WithStock<DETALLE_COMBOS>("DETALLE_COMBOS"),
      WithCompany<DETALLE_PRECIOS>("DETALLE_PRECIOS"),
      Plain<IMPUESTOS>("IMPUESTOS"),
      Plain<IMPUESTOS_ARTICULOS>("IMPUESTOS_ARTICULOS"),
      Plain<VENDEDORES>("VENDEDORES"),
      Plain<VENDEDORES_CLIENTES>("VENDEDORES_CLIENTES"),
      // RUTAS runs its preparatory statements itself before returning its list.
      {"RUTAS",
       [](db::Session& session, const Settings& s, std::string* failure) {
         return RUTAS(session, s.BaseDestino, s.coll, failure);
       }},
      WithCompany<CABECERA_HISTORICOS_VENTAS>("CABECERA_HISTORICOS_VENTAS"),
      WithCompany<DETALLE_HISTORICOS_VENTAS>("DETALLE_HISTORICOS_VENTAS"),
      WithCompany<CUENTA_CORRIENTE>("CUENTA_CORRIENTE"),
      {"LISTAS_PRECIOS_DESCUENTOS_ERP",
       // Reads the list layout (NOMBRALOSDESC) before composing.
       [](db::Session& session, const Settings& s, std::string* failure) {
         return LISTAS_PRECIOS_DESCUENTOS_ERP(session, s.BaseDestino, s.coll, s.cEmpresa,
                                              s.cLista, failure);
       }},
  };
  return steps;
}

ExportSummary SECUENCIAINSERT(db::Session& session, const config::TInicio& ini,
                              std::vector<std::string>& problems) {
  ExportSummary summary;
  // Every batch compares text under the destination's collation: without a
  // usable name none of them can run as meant, so none runs.
  if (const std::string bad = config::CollationProblem("de destino", ini.cCollation);
      !bad.empty()) {
    // One problem line, also written to the session trace, stops the whole export, and the summary
    // then counts only that problem.
    const std::string line = "Problema -> " + bad + "; exportación no efectuada";
    problems.push_back(line);
    session.Trace(line);
    ++summary.problems;
    return summary;
  }
  const ExportSettings settings = SettingsFrom(ini);
  for (const ExportStep& step : ExportSteps()) {
    // A fresh string for each step is needed because RUTAS leaves `failure` untouched on success;
    // a reused string would carry an earlier step's text into a later step.
    std::string failure;
    const StatementList statements = step.compose(session, settings, &failure);
    if (failure.empty()) {
      // EVALUA records a failing batch in the summary and in problems, and the loop goes on to the
      // next step.
      EVALUA(session, statements, problems, &summary);
    } else {
      // The composed list is dropped here, and the failure text becomes one problem line.
      BatchNotRun(session, failure, problems, &summary);
    }
  }
  return summary;
}

}  // namespace exporter
