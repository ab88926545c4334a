// Scripts the start-up reads of the active-company bootstrap on the scripted
// database: EMPRESAS exists with company 01 active in modality VENTA, and
// (when `settings_row`) CONFIEST has that modality's row.
#pragma once

#include <vector>

#include "support/scripted_db.h"

namespace testsupport {

inline void ScriptActiveCompany(ScriptedConnection& db, bool settings_row = true) {
  db.OnPrefix("SELECT TOP 1 RAZON FROM CONFIGP")
      .Returns({{"RAZON", SQL_VARCHAR, 50, 0}}, {{"Acme"}});
  db.OnPrefix("if exists").Returns({{"EXISTE", SQL_INTEGER, 10, 0}}, {{"1"}});
  db.OnPrefix("SELECT TOP 1 * FROM EMPRESAS")
      .Returns({{"EMPRESA", SQL_CHAR, 2, 0}, {"MODALIDAD", SQL_CHAR, 5, 0}}, {{"01", "VENTA"}});
  std::vector<ScriptedRow> rows;
  if (settings_row) rows.push_back({"01", "VENTA", "001", "B01", "L1", "L2", "L3"});
  db.OnPrefix("SELECT TOP 1 * FROM CONFIEST")
      .Returns({{"EMPRESA", SQL_CHAR, 2, 0},
                {"MODALIDAD", SQL_CHAR, 5, 0},
                {"ESUCURSAL", SQL_CHAR, 3, 0},
                {"EBODEGA", SQL_CHAR, 3, 0},
                {"ELISTAVEN", SQL_CHAR, 2, 0},
                {"ELISTACOM", SQL_CHAR, 2, 0},
                {"ELISTAINT", SQL_CHAR, 2, 0}},
               rows);
}

}  // namespace testsupport
