// The SQL table grid on screen. GridModel shows the block of rows a
// params::TbSQL holds; GridView is the browse control: it hands keys, clicks,
// and the wheel or scroll-bar arrows pushed past either end of the held block
// to the grid, which loads rows on demand, and shows where the grid's cursor
// stands. The paging itself lives in params::TbSQL.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

#include <functional>

#include "params/table_grid.h"

namespace qtface {

class GridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // `grid` must outlive the model.
  explicit GridModel(params::TbSQL& grid, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Runs `change` on the grid (a movement, a reload, an edit) and shows the
  // block it holds afterwards.
  void Change(const std::function<void()>& change);

 private:
  params::TbSQL& grid_;
  int shown_rows_ = 0;  // the rows the view knows of
};

class GridView : public QTableView {
  Q_OBJECT

 public:
  // `grid` must outlive the view; call Bind once the grid is defined.
  explicit GridView(params::TbSQL& grid, QWidget* parent = nullptr);

  // Takes the grid's definition (headers, widths, justification) and shows
  // its rows with the cursor on the grid's current row.
  void Bind();
  // Shows the grid's rows again and puts the cursor where the grid has it.
  void Refresh();
  // Runs `change` on the grid and shows the result.
  void Change(const std::function<void()>& change);

  // lEditCol: a borderless editor exactly over shown column `column` of the
  // current row (a drop-down of ".T." and ".F." for a logical value). Enter
  // accepts: true, `value` holds the entry as a value of the cell's kind.
  // Escape or leaving the editor cancels: false, `value` unchanged.
  bool lEditCol(int column, params::Value& value);

  // The header row's colours (TOMAFOCO / DEJAFOCO).
  void ApplyHeaderColours();
  QColor header_background() const { return header_background_; }
  QColor header_text() const { return header_text_; }

  // The browse control's callbacks: keys the grid does not handle (Qt key
  // codes; Enter among them), double click, focus gained and lost.
  std::function<void(int key)> bKeyDown;
  std::function<void()> bLDblClick;
  std::function<void()> bGotFocus;
  std::function<void()> bLostFocus;

  params::TbSQL& grid() { return grid_; }
  GridModel* grid_model() { return &model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void FitRowsPerScreen();
  // The view is scrolled to an end and asked to go further: the next rows
  // beyond that end are loaded.
  void ScrollPastEnd(bool down);

  params::TbSQL& grid_;
  GridModel model_;
  bool syncing_ = false;
  QColor header_background_;
  QColor header_text_;
};

// The header row in the grid's focus colours (dark red, white) or back to
// the system's button colours, redrawn.
void TOMAFOCO(GridView& view);
void DEJAFOCO(GridView& view);

}  // namespace qtface
