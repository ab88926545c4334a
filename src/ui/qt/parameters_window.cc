/*
 * A modal dialog that puts a GridView over a TbSQL defined by the caller, with four buttons from
 * kButtons. Enter, a double click and "Modificar" go to Modify, while "Crear" and "Eliminar" go to
 * Act with their action codes. Act runs params::TRATAR with the view's lEditCol as the cell
 * editor, then redisplays the grid. PARAM loads the columns, builds the row source and the grid on
 * its own stack, and runs the window until it closes; done ends the grid first.
 */
#include "ui/qt/parameters_window.h"

#include <QPushButton>

#include "params/company_parameters.h"
#include "params/row_source.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/grid_view.h"

namespace qtface {

namespace {

// The template in dialog units: the grid over the width of the window, the
// buttons along the bottom ("Salir" apart, on the right).
constexpr int kWidth = 470;
constexpr int kHeight = 200;

// Only x differs between buttons. All of them share y 178 and a size of 50 by 14 dialog units.
struct ButtonSpec {
  int id;
  int x;
  const char* text;
  const char* tooltip;
};

constexpr ButtonSpec kButtons[] = {
    {kIdCreate, 7, "Crear", "Crear"},
    {kIdModify, 62, "Modificar", "Modificar"},
    {kIdDelete, 117, "Eliminar", "Eliminar el registro iluminado..."},
    {kIdExit, 413, "Salir", "Salir"},
};

}  // namespace

ParametersWindow::ParametersWindow(params::Session& session, const std::string& table,
                                   params::TbSQL& grid, const params::Columns& columns,
                                   QWidget* parent)
    : QDialog(parent), session_(session), table_(table), grid_(grid), columns_(columns) {
  setObjectName(QStringLiteral("PARAMETROS"));
  setWindowTitle(QString::fromStdString(params::ParametersCaption(table)));
  setFont(DialogFont());
  const DialogUnits du;
  setFixedSize(du.X(kWidth), du.Y(kHeight));

  grid_.lCellStyle = true;
  view_ = new GridView(grid_, this);
  view_->setObjectName(QString::number(kIdGrid));
  view_->setGeometry(du.Rect(7, 7, 456, 164));
  // Only Return and Enter edit; other keys the grid passes up are ignored here.
  view_->bKeyDown = [this](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) Modify();
  };
  view_->bLDblClick = [this] { Modify(); };
  view_->bGotFocus = [this] { TOMAFOCO(*view_); };
  view_->bLostFocus = [this] { DEJAFOCO(*view_); };
  // Bind reads the grid's definition, which PARAM sets with Redefine before the window is built.
  view_->Bind();

  for (const ButtonSpec& spec : kButtons) {
    auto* button = new QPushButton(QString::fromUtf8(spec.text), this);
    button->setObjectName(QString::number(spec.id));
    button->setToolTip(QString::fromUtf8(spec.tooltip));
    button->setGeometry(du.Rect(spec.x, 178, 50, 14));
    // Enter belongs to the grid, not to a default button.
    button->setAutoDefault(false);
  }
  // "Salir" goes through reject, and so through done, which ends the grid.
  connect(Button(kIdExit), &QPushButton::clicked, this, &QDialog::reject);
  connect(Button(kIdCreate), &QPushButton::clicked, this, [this] { Act("ing"); });
  connect(Button(kIdModify), &QPushButton::clicked, this, [this] { Modify(); });
  connect(Button(kIdDelete), &QPushButton::clicked, this, [this] { Act("eli"); });
  view_->setFocus(Qt::OtherFocusReason);
}

QPushButton* ParametersWindow::Button(int id) const {
  return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void ParametersWindow::Act(const std::string& action) {
  // TRATAR changes cells of the held rows only (no rows come or go); the
  // view shows them once it is done.
  params::TRATAR(session_, table_, action, grid_, columns_,
                 [this](int column, params::Value& value) { return view_->lEditCol(column, value); });
  // The empty change only makes the view show the held block again after TRATAR altered its cells.
  view_->Change([] {});
  view_->setFocus(Qt::OtherFocusReason);
}

void ParametersWindow::Modify() {
  Act("act");
  view_->Change([this] { grid_.GoTop(); });
}

void ParametersWindow::done(int result) {
  // The grid's local tables go before the window does.
  view_->Change([this] { grid_.End(); });
  view_->setEnabled(false);
  QDialog::done(result);
}

void PARAM(shell::ProcessContext& ctx, const std::string& table, QWidget* parent,
           std::function<void()> switch_to_origin) {
  // With no switch_to_origin given, the default from params::SwitchToOrigin is used.
  if (!switch_to_origin) switch_to_origin = params::SwitchToOrigin(ctx, ctx.ini);
  params::Columns columns;
  // If the parameters cannot be loaded, no window opens.
  if (!params::LoadParameters(ctx, table, ctx.CNUMEROEMPRESA, switch_to_origin, columns)) {
    return;
  }
  params::SqlRowSource source(ctx);
  // The source and the grid live in this frame. The window is declared after them, so it is
  // destroyed before them once exec returns.
  params::TbSQL grid(ctx, source);
  grid.Redefine(params::ParametersGridDefinition(table, columns));
  ParametersWindow window(ctx, table, grid, columns, parent);
  window.exec();
}

}  // namespace qtface
