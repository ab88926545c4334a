// PARAM: the company parameters window (template PARAMETROS) over the control
// table EMPRESAS. The grid (id 100) shows every column but the first; Enter,
// a double click and "Modificar" edit the cell under the cursor, "Crear" and
// "Eliminar" run their row actions (TRATAR), "Salir" closes. Closing the
// window ends the grid (its local tables are deleted) first.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "params/table_grid.h"
#include "shell/process_context.h"

class QPushButton;

namespace qtface {

class GridView;

// Control ids of the template.
inline constexpr int kIdGrid = 100;
inline constexpr int kIdExit = 200;
inline constexpr int kIdCreate = 210;
inline constexpr int kIdModify = 220;
inline constexpr int kIdDelete = 230;

class ParametersWindow : public QDialog {
  Q_OBJECT

 public:
  // `grid` is defined by the caller and, like `session` and `columns`, must
  // outlive the window.
  ParametersWindow(params::Session& session, const std::string& table, params::TbSQL& grid,
                   const params::Columns& columns, QWidget* parent = nullptr);

  GridView* Grid() const { return view_; }
  QPushButton* Button(int id) const;

  // What a double click, Enter and "Modificar" do: edit the cell under the
  // cursor, then back to the first rows.
  void Modify();

  void done(int result) override;

 private:
  void Act(const std::string& action);

  params::Session& session_;
  std::string table_;
  params::TbSQL& grid_;
  const params::Columns& columns_;
  GridView* view_;
};

// PARAM(oLog, oMainWindow, oIni, table): opens the window modally and returns
// when it is closed. `switch_to_origin` makes a fresh origin connection
// current (empty: ODBCREMOTO to the origin).
void PARAM(shell::ProcessContext& ctx, const std::string& table, QWidget* parent = nullptr,
           std::function<void()> switch_to_origin = {});

}  // namespace qtface
