// The company parameters window without its window: opening it on the control
// table EMPRESAS (making sure a company is active) and reading the table's
// columns, the grid definition over them, and TRATAR, the row actions of its buttons, Enter and
// double click. The face builds the dialog and the grid view around these.
#pragma once

#include <functional>
#include <string>

#include "config/tinicio.h"
#include "db/cursor.h"
#include "db/session.h"
#include "params/table_grid.h"

namespace params {

inline constexpr const char* kCompanyTable = "EMPRESAS";
inline constexpr const char* kActivateFirstFailed =
    "Empresa '01' no pudo ser establecida como activa, revise y reintente";
inline constexpr const char* kRowNotUpdated = "fila no fue actualizada, ocurrió un error";
inline constexpr const char* kNoDeletes = "no se eliminan empresas";

// Opening the window on `table`. For EMPRESAS: makes the origin connection
// current (`switch_to_origin`), reads the active company into
// `CNUMEROEMPRESA`, or, with none active, makes company "01" active and takes
// "01". False when that update failed: the stop message has been shown and
// the window must not open. Other tables open without these steps.
bool OpenParameters(db::Session& session, const std::string& table,
                    std::string& CNUMEROEMPRESA,
                    const std::function<void()>& switch_to_origin);

// The switch to the origin the window makes when the face gives none:
// ODBCREMOTO(session, ini, "o").
std::function<void()> SwitchToOrigin(db::Session& session, config::TInicio& ini);

// Everything the window reads before it shows: OpenParameters, then the
// table's columns in table order (its first row, TOPSQL). False when the
// window must not open: the opening was refused, or the columns could not be
// read (the cursor has said why).
bool LoadParameters(db::Session& session, const std::string& table,
                    std::string& CNUMEROEMPRESA, const std::function<void()>& switch_to_origin,
                    db::SqlRow& columns);

// The grid definition over `columns` (the table's columns in table order):
// every column from the second on is a key column, a shown column and a
// header, 12 pixels per character of its width.
GridDefinition ParametersGridDefinition(const std::string& table, const db::SqlRow& columns);

// "<table> : Mantención de la Tabla".
std::string ParametersCaption(const std::string& table);

// lEditCol of the face: edits shown column `column` of the current row in
// place, starting from `value`; true with `value` holding the accepted entry,
// false when the user cancelled (value unchanged).
using CellEditor = std::function<bool(int column, db::Value& value)>;

// The row actions: "act" (edit the cell under the cursor), "ing" (create:
// nothing, rows are created by start-up) and "eli" (delete: refused with a
// message). On the ACTIVA column of EMPRESAS every action makes the current
// row's company the only active one, in one transaction; the grid shows the
// new choice only when the table took it.
void TRATAR(db::Session& session, const std::string& table, const std::string& action,
            TbSQL& grid, const db::SqlRow& columns, const CellEditor& lEditCol);

}  // namespace params
