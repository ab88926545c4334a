/*
 * Shows a params::TbSQL grid in a Qt table view and passes the user's keys, clicks, scrolling and
 * in-place edits back to it. GridModel exposes the grid's rows to Qt, but it takes a new row count
 * only inside Change, which wraps every change to the grid in a model reset. GridView makes each
 * change through Change or ScrollPastEnd and then calls Refresh, which copies the grid's current
 * row, column and top row back onto the view. While it does so, syncing_ is set, so currentChanged
 * does not echo the view's own moves back into the grid.
 */
#include "ui/qt/grid_view.h"

#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <optional>

namespace qtface {

namespace {

// The header colours while the grid holds the focus: background 128 (dark
// red) and text 16777215 (white), as colour numbers in BGR order.
const QColor kFocusBackground(128, 0, 0);
const QColor kFocusText(255, 255, 255);

// Ctrl matters only for Page Up and Page Down. Any key without a grid meaning gives nullopt, so
// keyPressEvent passes it on to the next handler.
std::optional<params::GridKey> GridKeyOf(const QKeyEvent& event) {
  const bool ctrl = event.modifiers() & Qt::ControlModifier;
  switch (event.key()) {
    case Qt::Key_Up: return params::GridKey::kUp;
    case Qt::Key_Down: return params::GridKey::kDown;
    case Qt::Key_Left: return params::GridKey::kLeft;
    case Qt::Key_Right: return params::GridKey::kRight;
    case Qt::Key_Home: return params::GridKey::kHome;
    case Qt::Key_End: return params::GridKey::kEnd;
    case Qt::Key_PageUp: return ctrl ? params::GridKey::kCtrlPgUp : params::GridKey::kPgUp;
    case Qt::Key_PageDown: return ctrl ? params::GridKey::kCtrlPgDn : params::GridKey::kPgDn;
    case Qt::Key_F3: return params::GridKey::kF3;
    default: return std::nullopt;
  }
}

// Removes only trailing spaces: "AB  " gives "AB". A text of nothing but spaces becomes empty,
// because npos + 1 wraps to 0.
std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Ends the in-place edit: Enter accepts, Escape cancels, and so does leaving
// the editor (except for its own drop-down list).
class EditKeys : public QObject {
 public:
  EditKeys(QEventLoop& loop, bool& accepted) : loop_(loop), accepted_(accepted) {}

 protected:
  // Enter and Escape are consumed so the editor never sees them. A focus change is let through,
  // and one caused by opening the combo box's own list does not end the edit.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        accepted_ = true;
        loop_.quit();
        return true;
      }
      if (key == Qt::Key_Escape) {
        loop_.quit();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      loop_.quit();
    }
    // The base filter returns false, so typing and other events still reach the editor.
    return QObject::eventFilter(watched, event);
  }

 private:
  QEventLoop& loop_;
  bool& accepted_;
};

}  // namespace

// Keeps a reference to the grid, so the grid must outlive the model.
GridModel::GridModel(params::TbSQL& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

// Gives the count taken at the last reset, not the grid's live count, so Qt never sees rows appear
// between begin and end of a reset.
int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(grid_.ColumnCount());
}

// Rows beyond the grid's current count give nothing. The grid's columns are 1-based: view column 0
// reads CellText(row, 1).
QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= grid_.RowCount()) return {};
  const size_t column = static_cast<size_t>(index.column());
  if (role == Qt::DisplayRole) {
    return QString::fromStdString(grid_.CellText(static_cast<size_t>(index.row()), column + 1));
  }
  if (role == Qt::TextAlignmentRole) {
    const auto& right = grid_.definition().rightJustify;
    // A column with no rightJustify entry is aligned left.
    const bool to_right = column < right.size() && right[column];
    return QVariant::fromValue(Qt::AlignVCenter | (to_right ? Qt::AlignRight : Qt::AlignLeft));
  }
  return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0) return {};
  const auto& headers = grid_.definition().headers;
  if (static_cast<size_t>(section) >= headers.size()) return {};
  return QString::fromStdString(headers[static_cast<size_t>(section)]);
}

// Runs the change between beginResetModel and endResetModel, so the view drops its indexes before
// the grid's rows change.
void GridModel::Change(const std::function<void()>& change) {
  beginResetModel();
  change();
  shown_rows_ = static_cast<int>(grid_.RowCount());
  endResetModel();
}

// NoEditTriggers leaves lEditCol as the only way to edit a cell.
GridView::GridView(params::TbSQL& grid, QWidget* parent)
    : QTableView(parent), grid_(grid), model_(grid) {
  setModel(&model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(grid_.lCellStyle ? QAbstractItemView::SelectItems
                                        : QAbstractItemView::SelectRows);
  verticalHeader()->hide();
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  horizontalHeader()->setHighlightSections(false);
  ApplyHeaderColours();
  // At the first or last row, the scroll bar cannot move any further, so the grid is asked to
  // fetch more rows instead.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
    QScrollBar* bar = verticalScrollBar();
    const bool down = action == QAbstractSlider::SliderSingleStepAdd ||
                      action == QAbstractSlider::SliderPageStepAdd;
    const bool up = action == QAbstractSlider::SliderSingleStepSub ||
                    action == QAbstractSlider::SliderPageStepSub;
    // The action is reported before the value moves: at an end it cannot.
    if ((down && bar->value() == bar->maximum()) || (up && bar->value() == bar->minimum())) {
      ScrollPastEnd(down);
    }
  });
}

// Call this after the grid's definition changes. It re-reads the selection style, resets the
// model, sets the column widths and gives the grid its rows per screen.
void GridView::Bind() {
  setSelectionBehavior(grid_.lCellStyle ? QAbstractItemView::SelectItems
                                        : QAbstractItemView::SelectRows);
  Change([] {});
  // The defined widths, but never narrower than the column's header: a
  // width of 12 pixels would show neither "ACTIVA" nor ".T.".
  const auto& widths = grid_.definition().widths;
  for (size_t i = 0; i < widths.size(); ++i) {
    const int column = static_cast<int>(i);
    setColumnWidth(column, std::max(widths[i], horizontalHeader()->sectionSizeHint(column)));
  }
  FitRowsPerScreen();
}

// The reset may move Qt's current index. syncing_ keeps that move out of the grid, and Refresh
// then puts back the grid's own position.
void GridView::Change(const std::function<void()>& change) {
  syncing_ = true;
  model_.Change(change);
  syncing_ = false;
  Refresh();
}

// nColAct is 1-based, and 0 is treated as 1: nColAct 3 selects view column 2. The scroll bar is
// set to the grid's top row before scrollTo, so the row order on screen matches the grid's.
void GridView::Refresh() {
  syncing_ = true;
  viewport()->update();
  if (grid_.RowCount() > 0) {
    const QModelIndex index =
        model_.index(static_cast<int>(grid_.current()), std::max(grid_.nColAct, 1) - 1);
    setCurrentIndex(index);
    verticalScrollBar()->setValue(static_cast<int>(grid_.top()));
    scrollTo(index);
  }
  syncing_ = false;
}

// Ignored while the view is being synced from the grid, or when Qt clears the current index.
void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid()) return;
  // A click or Qt's own navigation: the grid follows within the held block.
  grid_.MoveTo(static_cast<size_t>(current.row()));
  grid_.nColAct = current.column() + 1;
}

// Grid keys move the grid itself, and the view then follows it through Change.
void GridView::keyPressEvent(QKeyEvent* event) {
  if (const std::optional<params::GridKey> key = GridKeyOf(*event)) {
    Change([this, key] { grid_.KeyDown(*key); });
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_F4) {
    // Saved and typed filters are not offered here.
    event->accept();
    return;
  }
  // When set, bKeyDown takes every other key, and Qt's own key handling is skipped.
  if (bKeyDown) {
    bKeyDown(event->key());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The press before it has already put the cursor on the cell.
  event->accept();
  if (bLDblClick) bLDblClick();
}

void GridView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  if (bGotFocus) bGotFocus();
}

void GridView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  if (bLostFocus) bLostFocus();
}

void GridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  FitRowsPerScreen();
}

// A negative delta scrolls down. Qt still handles the wheel after a fetch.
void GridView::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const int delta = event->angleDelta().y();
  if ((delta < 0 && bar->value() == bar->maximum()) ||
      (delta > 0 && bar->value() == bar->minimum())) {
    ScrollPastEnd(delta < 0);
  }
  QTableView::wheelEvent(event);
}

// Does nothing for an empty or disabled grid. The first visible row is read before the reset
// changes the scroll bar.
void GridView::ScrollPastEnd(bool down) {
  if (grid_.RowCount() == 0 || !grid_.enabled) return;
  const int first_shown = verticalScrollBar()->value();
  const size_t rows_before = grid_.RowCount();
  bool loaded = false;
  syncing_ = true;
  model_.Change(
      [this, down, &loaded] { loaded = down ? grid_.FetchBelow() : grid_.FetchAbove(); });
  syncing_ = false;
  if (!loaded) return;
  Refresh();
  // The rows on screen stay where they were; those above moved down by the
  // rows loaded above them.
  const int shift = down ? 0 : static_cast<int>(grid_.RowCount() - rows_before);
  verticalScrollBar()->setValue(first_shown + shift);
}

// Example: a 200-pixel viewport with 20-pixel rows gives 10 rows. A viewport smaller than one row
// still gives 1. The row height is never taken as 0, so there is no division by zero.
void GridView::FitRowsPerScreen() {
  const int row_height = std::max(verticalHeader()->defaultSectionSize(), 1);
  grid_.set_rows_per_screen(std::max(viewport()->height() / row_height, 1));
}

// Uses the focus colours while the grid reports headerFocused, and the palette's button colours
// otherwise. The style sheet replaces the header's earlier one.
void GridView::ApplyHeaderColours() {
  header_background_ = grid_.headerFocused ? kFocusBackground : palette().color(QPalette::Button);
  header_text_ = grid_.headerFocused ? kFocusText : palette().color(QPalette::ButtonText);
  horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: %1; color: %2; }")
          .arg(header_background_.name(), header_text_.name()));
  horizontalHeader()->viewport()->update();
}

// column is 1-based. A logical value is edited in a ".T."/".F." list, anything else in a line
// edit. A maxChars of 0 leaves the length unlimited. A nested event loop waits until Enter,
// Escape, a focus change or the editor's destruction. value is changed, and true returned, only
// when Enter was pressed and the editor still exists.
bool GridView::lEditCol(int column, params::Value& value) {
  if (grid_.RowCount() == 0) return false;
  params::CellEdit edit = grid_.BeginEdit(column);
  edit.value = value;
  edit.logical = value.is_logical();
  const QModelIndex index = model_.index(static_cast<int>(grid_.current()), column - 1);
  scrollTo(index);

  QEventLoop loop;
  bool accepted = false;
  EditKeys keys(loop, accepted);
  QPointer<QWidget> editor;
  QComboBox* choice = nullptr;
  QLineEdit* line = nullptr;
  if (edit.logical) {
    choice = new QComboBox(viewport());
    choice->addItems({QStringLiteral(".T."), QStringLiteral(".F.")});
    choice->setCurrentIndex(value.logical() ? 0 : 1);
    editor = choice;
  } else {
    line = new QLineEdit(viewport());
    line->setFrame(false);
    if (edit.maxChars > 0) line->setMaxLength(edit.maxChars);
    line->setText(QString::fromStdString(TrimRight(params::DisplayText(value))));
    line->selectAll();
    editor = line;
  }
  editor->setObjectName(QStringLiteral("lEditCol"));
  editor->setGeometry(visualRect(index));
  editor->installEventFilter(&keys);
  // The dialog may close under the editor: the loop ends with it.
  connect(editor, &QObject::destroyed, &loop, &QEventLoop::quit);
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  loop.exec();

  std::string text;
  // QPointer is null when the editor was destroyed during the loop. In that case no text is read
  // from it.
  if (editor) {
    text = choice ? choice->currentText().toStdString() : line->text().toStdString();
    editor->removeEventFilter(&keys);
    editor->deleteLater();
    editor->hide();
  }
  if (isVisible()) setFocus(Qt::OtherFocusReason);
  if (!accepted || !editor) return false;
  value = params::TbSQL::EditedValue(edit, text);
  return true;
}

// Call after the grid takes the focus, so the header shows the focus colours.
void TOMAFOCO(GridView& view) {
  params::TOMAFOCO(view.grid());
  view.ApplyHeaderColours();
}

void DEJAFOCO(GridView& view) {
  params::DEJAFOCO(view.grid());
  view.ApplyHeaderColours();
}

}  // namespace qtface
