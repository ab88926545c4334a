/*
 * Lists, per ERP table, the columns the service's statements need, and checks a table's actual
 * column names against such an entry. ErpColumnsRead holds the list as a map built once, on first
 * call. ErpColumnsProblem upper-cases the held names into a set, looks up each needed name and the
 * prefix there, and joins what is absent into one text.
 */
#include "export/erp_columns.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace exporter {
namespace {

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  // Puts ", " only between names, never before the first.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

// Kept equal to what the statements name by a test that reads the sources.
const std::map<std::string, ErpColumnsUsed>& ErpColumnsRead() {
  // clang-format off
  static const std::map<std::string, ErpColumnsUsed> kUsed = {
      {"CONFIEST", {{"EMPRESA", "MODALIDAD", "ESUCURSAL", "EBODEGA", "ELISTAVEN", "ELISTACOM", "ELISTAINT"}, "", 0}},
      {"CONFIGP", {{"EMPRESA", "RAZON"}, "", 0}},
      {"MAEDDO", {{"IDMAEDDO", "IDMAEEDO", "KOPRCT", "CAPRCO1", "UD01PR", "PPPRNE", "PPPRNELT", "PODTGLLI", "LILG", "IDRST", "ARCHIRST", "KOFULIDO"}, "", 0}},
      {"MAEDRES", {{"CODIGO", "NREG", "ELEMENTO", "CANTIDAD", "UDAD"}, "", 0}},
      {"MAEEDO", {{"IDMAEEDO", "EMPRESA", "TIDO", "NUDO", "SUDO", "ENDO", "KOFUDO", "FEEMDO", "FEULVEDO", "VANEDO", "VABRDO", "VAABDO", "NUVEDO"}, "", 0}},
      {"MAEEN", {{"KOEN", "SUEN", "TIPOSUC", "NOKOEN", "SIEN", "RTEN", "DIEN", "CPOSTAL", "FOEN", "EMAIL", "ZOEN", "TIPOEN", "TAMAEN", "RUEN", "LVEN", "KOFUEN", "DIPRVE", "NUVECR", "DIASVENCI"}, "", 0}},
      {"MAEENCON", {{"KOEN", "RUTCONTACT", "NOKOCON", "CARGOCON", "FONOCON", "EMAILCON"}, "", 0}},
      {"MAEERES", {{"CODIGO"}, "", 0}},
      {"MAEPR", {{"KOPR", "NOKOPR", "UD01PR", "FMPR", "PFPR", "HFPR", "UD02PR", "RLUD", "BLOQUEAPR", "KOGE", "TIPR", "POIVPR", "CAMICO", "TTREPR", "LTSUBIC", "PESOUBIC"}, "", 0}},
      {"MAEPREM", {{"EMPRESA", "KOPR"}, "", 0}},
      {"MAEST", {{"EMPRESA", "KOSU", "KOBO", "KOPR", "STFI1"}, "", 0}},
      {"PDADETA", {{"TIDO", "NUDO", "ENDO", "SUENDO", "SULIDO", "BOSULIDO", "KOFULIDO", "TIPR", "KOPR", "KOLTPR", "TIPOLECTO", "UDTRPR", "UD01PR", "UD02PR", "ESTADO", "OBS", "NOKOPR", "VALIDO", "NULIDO", "PPPRNELT", "CAPRCO1", "RLUDPR", "PPPRNE", "PPPRBR", "POIVLI", "VANELI", "VABRLI", "FEEMLI", "DCTO1", "DCTO2", "DCTO3", "DCTO4", "DCTOMAX", "IDPDAENCA", "CAPRCO2", "DCTOVEN"}, "", 0}},
      {"PDAENCA", {{"IDPDAENCA", "TIDO", "NUDO", "ENDO", "SUENDO", "NOKOEN", "SUDO", "KOFUDO", "ESTADO", "VALIDO", "MODALIDAD", "HORULTSIN", "MOVILOBS", "EVENCARAC", "MOVILEVEN", "EMPRESA", "OBSCARAC", "OBS", "HORAINI", "HORAFIN", "POSICION", "ESTULTSIN", "LINEAS", "FEEMDO", "VANEDO", "VAIVDO", "VABRDO", "CRTO", "SINDEU", "FECULTSIN", "TPOGRAB", "TPOPROTRA", "FEER", "TOTBYTES"}, "", 0}},
      {"PDIMCLI", {{"CODIGO"}, "", 0}},
      {"PDIMEN", {{"CODIGO"}, "", 0}},
      {"PNOMDIM", {{"CODIGO", "NOMBRE", "VALOR"}, "DEPENDENCI", 0}},
      {"TABCARAC", {{"KOTABLA", "KOCARAC", "NOKOCARAC"}, "", 0}},
      {"TABCI", {{"KOPA", "KOCI", "NOKOCI"}, "", 0}},
      {"TABFM", {{"KOFM", "NOKOFM"}, "", 0}},
      {"TABFU", {{"KOFU", "NOKOFU"}, "", 0}},
      {"TABHF", {{"KOFM", "KOPF", "KOHF", "NOKOHF"}, "", 0}},
      {"TABIM", {{"KOIM", "POIM"}, "", 0}},
      {"TABIMPR", {{"KOIM", "KOPR", "NOAPLICEN"}, "", 0}},
      {"TABPA", {{"KOPA", "NOKOPA"}, "", 0}},
      {"TABPF", {{"KOFM", "KOPF", "NOKOPF"}, "", 0}},
      {"TABPP", {{"KOLT", "NOKOLT", "FEVI", "MELT", "ECUDEF01UD", "OPERA", "ECUDEF02UD"}, "", 0}},
      {"TABPRE", {{"KOLT", "KOPR", "PP01UD", "PP02UD", "MG01UD", "MG02UD", "DTMA01UD", "DTMA02UD", "RLUD", "ECUACION", "ECUACIONU2"}, "", 29}},
      {"TABZO", {{"KOZO", "NOKOZO"}, "", 0}},
      {"VENDEDORYNOTA", {{"VENDEDOR", "NUMERONVV"}, "", 0}},
  };
  // clang-format on
  return kUsed;
}

// held comes in table order, but order plays no part in this check.
std::string ErpColumnsProblem(const ErpColumnsUsed& used, const std::vector<std::string>& held) {
  std::set<std::string> names;
  // Only the held names are upper-cased; the named columns are looked up as stored, so they must
  // be upper case already.
  for (const std::string& name : held) names.insert(Upper(name));
  std::vector<std::string> problems;
  std::vector<std::string> missing;
  // Duplicate held names collapse in the set. Each needed name absent from it is listed in the
  // entry's order, e.g. TABFM against a table holding only kofm gives "missing columns NOKOFM".
  for (const std::string& name : used.named) {
    if (!names.count(name)) missing.push_back(name);
  }
  if (!missing.empty()) problems.push_back("missing columns " + Joined(missing));
  // Any held name that starts with the prefix meets it: for PNOMDIM both DEPENDENCIA and
  // DEPENDENCI pass, while a table with neither gives "no column named DEPENDENCI...".
  if (!used.prefix.empty() &&
      std::none_of(names.begin(), names.end(), [&used](const std::string& name) {
        return name.rfind(used.prefix, 0) == 0;
      })) {
    problems.push_back("no column named " + used.prefix + "...");
  }
  // The pairs from `pairs_from` on are taken by position, whatever their
  // names; a last column without a partner is left unread by the pricing, so
  // it is no problem either.
  std::string text;
  // When both problems are present they are joined with "; ", and an empty result means the table
  // serves. For an empty held list every named column is missing, and an entry with a prefix
  // reports the prefix too.
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace exporter
