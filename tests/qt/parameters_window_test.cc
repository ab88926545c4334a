// The company parameters window and its grid view on the offscreen platform:
// the template's controls, keys reaching the grid's paging, the in-place
// editor, the header's focus colours, and PARAM end to end over the scripted
// database double.
#include "ui/qt/parameters_window.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

#include "params/company_parameters.h"
#include "params/grid_fixture.h"
#include "ui/qt/grid_view.h"

namespace qtface {
namespace {

using Statements = std::vector<std::string>;

// Widths are in characters; at 12 pixels each, RAZON's 50 becomes the 600-pixel column the
// template test expects.
db::SqlRow CompanyColumns() {
  db::SqlRow columns;
  for (auto [name, width] :
       {std::pair{"EMPRESA", 2}, {"RAZON", 50}, {"ACTIVA", 1}, {"MODALIDAD", 5}}) {
    db::SqlColumn column;
    column.name = name;
    column.width = width;
    columns.push_back(column);
  }
  return columns;
}

// Runs `action` on the in-place editor once lEditCol has shown it.
void WhenEditing(GridView* view, std::function<void(QWidget*)> action) {
  // Arm this before the call that opens the editor: the zero-delay timer then runs inside that
  // call's handling while the editor is open, and finds it on the viewport by its object name.
  QTimer::singleShot(0, [view, action] {
    QWidget* editor = view->viewport()->findChild<QWidget*>(QStringLiteral("lEditCol"));
    if (editor == nullptr) {
      ADD_FAILURE() << "no editor is open";
      return;
    }
    action(editor);
  });
}

// GridFixture supplies the session, the scripted database, the recording platform and the
// directory used below. Open replaces source, grid and window in that order because each is built
// from the one before.
class ParametersWindowTest : public paramstest::GridFixture {
 public:
  // A window over `rows` companies, shown, with the focus on its grid.
  void Open(int rows) {
    source_ = std::make_unique<paramstest::MemorySource>(rows);
    grid_ = std::make_unique<params::TbSQL>(session_, *source_);
    ASSERT_TRUE(grid_->Redefine(paramstest::Empresas()));
    window_ = std::make_unique<ParametersWindow>(session_, "EMPRESAS", *grid_, columns_);
    window_->show();
    // Making the window active and focusing the grid lets key clicks reach the grid as typing
    // would, and lets focus changes drive the header colours.
    QApplication::setActiveWindow(window_.get());
    window_->Grid()->setFocus();
  }
  void TearDown() override {
    // Rejecting closes any window a test left open before the fixture goes away.
    if (window_) window_->reject();
  }

  GridView* view() { return window_->Grid(); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view(), key, modifiers);
  }
  // EMPRESA of the view's current row and the rows the view shows.
  int CurrentCode() {
    // Reads the grid's field at the view's current row, which relies on view rows matching the
    // rows the grid holds; stoi turns a code like "03" into 3.
    return std::stoi(grid_->Field(static_cast<size_t>(view()->currentIndex().row()),
                                  "EMPRESA").text());
  }
  // Counts the rows the model holds, not the table's total.
  int ShownRows() { return view()->model()->rowCount(); }

  db::SqlRow columns_ = CompanyColumns();
  std::unique_ptr<paramstest::MemorySource> source_;
  std::unique_ptr<params::TbSQL> grid_;
  std::unique_ptr<ParametersWindow> window_;
};

TEST_F(ParametersWindowTest, TemplateControlsAndTheGridsColumns) {
  Open(3);
  EXPECT_EQ(window_->objectName(), QStringLiteral("PARAMETROS"));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("EMPRESAS : Mantención de la Tabla"));
  EXPECT_EQ(view()->objectName(), QStringLiteral("100"));
  const struct {
    int id;
    const char* text;
    const char* tooltip;
  } buttons[] = {{200, "Salir", "Salir"},
                 {210, "Crear", "Crear"},
                 {220, "Modificar", "Modificar"},
                 {230, "Eliminar", "Eliminar el registro iluminado..."}};
  for (const auto& b : buttons) {
    QPushButton* button = window_->Button(b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.tooltip));
  }
  QAbstractItemModel* model = view()->model();
  // Three of the four defined columns are shown: EMPRESA is left out, so RAZON is column 0, ACTIVA
  // 1 and MODALIDAD 2.
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("RAZON"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("MODALIDAD"));
  // The defined widths (12 pixels per character), widened to show the header.
  const QFontMetrics header(view()->horizontalHeader()->font());
  // RAZON's 50 characters give 600 pixels. ACTIVA's one character gives only 12 pixels, so it is
  // widened to fit its header but stays under 100.
  EXPECT_EQ(view()->columnWidth(0), 600);
  EXPECT_GT(view()->columnWidth(1), header.horizontalAdvance("ACTIVA"));
  EXPECT_LT(view()->columnWidth(1), 100);
  EXPECT_GT(view()->columnWidth(2), header.horizontalAdvance("MODALIDAD"));
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("Empresa 01"));
  // Logical values show as .T. and .F.
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral(".T."));
  EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral(".F."));
  // The cursor is one cell.
  EXPECT_EQ(view()->selectionBehavior(), QAbstractItemView::SelectItems);
}

TEST_F(ParametersWindowTest, KeysPageThroughTheTable) {
  // Steps run one after another on 45 rows, starting with 20 held. 19 Downs reach row 20; one more
  // loads 21-40 below and lands on 21. End holds the last 20, 26-45, on 45. Of 20 Ups from 45, the
  // first 19 reach 26 and the 20th loads 6-25 above, on 25. Home holds 1-20 again, and
  // Ctrl+PageDown and Ctrl+PageUp act like End and Home.
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int presses;
    int shown, current;  // rows the view shows, EMPRESA of its current row
  } steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 19, 20, 20},
      {Qt::Key_Down, Qt::NoModifier, 1, 40, 21},   // rows 21-40 loaded below
      {Qt::Key_End, Qt::NoModifier, 1, 20, 45},     // the last rows: 26-45
      {Qt::Key_Up, Qt::NoModifier, 20, 40, 25},    // up from 26 loads 6-25
      {Qt::Key_Home, Qt::NoModifier, 1, 20, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 1, 20, 45},
      {Qt::Key_PageUp, Qt::ControlModifier, 1, 20, 1},
  };
  Open(45);
  EXPECT_EQ(ShownRows(), 20);
  for (const Step& s : steps) {
    for (int i = 0; i < s.presses; ++i) Key(s.key, s.modifiers);
    // QTest::toString hands over a new[] text: freed here.
    const std::unique_ptr<char[]> key_name(QTest::toString(s.key));
    SCOPED_TRACE(key_name.get());
    EXPECT_EQ(ShownRows(), s.shown);
    EXPECT_EQ(CurrentCode(), s.current);
  }
  Key(Qt::Key_Right);
  // The grid's column numbers run one ahead of the view's, with EMPRESA unshown: view column 1 is
  // nColAct 2.
  EXPECT_EQ(grid_->nColAct, 2);
  EXPECT_EQ(view()->currentIndex().column(), 1);
  Key(Qt::Key_F3);
  // F3 with no filter applied gives exactly one message.
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].text, "No existen otros filtros aplicados a la vista actual");
}

TEST_F(ParametersWindowTest, WheelPastTheEndsLoadsTheNextRowsWithoutMovingTheCursor) {
  Open(45);
  auto wheel = [this](int delta) {
    // The event goes straight to the viewport; a delta of -120 is one notch down.
    QWheelEvent event(QPointF(10, 10), view()->viewport()->mapToGlobal(QPointF(10, 10)),
                      QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &event);
  };
  // At most 20 notches, stopping as soon as a load doubles the held rows; the cursor stays on
  // company 1.
  for (int i = 0; i < 20 && ShownRows() == 20; ++i) wheel(-120);
  EXPECT_EQ(ShownRows(), 40);
  EXPECT_EQ(CurrentCode(), 1);

  Key(Qt::Key_End);  // rows 26-45, on 45
  // From company 45, wheeling up loads 6-25 above without moving the cursor, so the first held row
  // is now 06.
  for (int i = 0; i < 20 && ShownRows() == 20; ++i) wheel(120);
  EXPECT_EQ(ShownRows(), 40);  // 6-25 above
  EXPECT_EQ(CurrentCode(), 45);
  EXPECT_EQ(grid_->Field(0, "EMPRESA").text(), "06");
}

TEST_F(ParametersWindowTest, ClickPutsTheGridsCursorOnTheCell) {
  Open(5);
  const QRect cell = view()->visualRect(view()->model()->index(3, 2));
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
  // Clicking view row 3, column 2 makes grid row 3 current and nColAct 3.
  EXPECT_EQ(grid_->current(), 3u);
  EXPECT_EQ(grid_->nColAct, 3);
}

TEST_F(ParametersWindowTest, DoubleClickEditsTheNameInPlaceThenGoesToTheTop) {
  Open(45);
  // 19 Downs reach 20, the 20th loads 21-40 and lands on 21, and four more reach 25.
  for (int i = 0; i < 24; ++i) Key(Qt::Key_Down);  // company 25, rows 1-40 held
  ASSERT_EQ(CurrentCode(), 25);
  WhenEditing(view(), [this](QWidget* editor) {
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Empresa 25"));
    // The editor's length limit is RAZON's width of 50, and it sits frameless exactly over the
    // cell.
    EXPECT_EQ(line->maxLength(), 50);
    EXPECT_FALSE(line->hasFrame());
    EXPECT_EQ(line->geometry(), view()->visualRect(view()->currentIndex()));
    line->selectAll();
    QTest::keyClicks(line, "Nueva");
    QTest::keyClick(line, Qt::Key_Return);
  });
  const QRect cell = view()->visualRect(view()->currentIndex());
  QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
  // The update is keyed by the unshown EMPRESA column, '25'. After it the view returns to the
  // first 20 rows with the focus back on the grid.
  EXPECT_EQ(db_->statements(),
            (Statements{"UPDATE EMPRESAS SET RAZON='Nueva' WHERE EMPRESA='25' "}));
  // Back to the first rows, reloaded.
  EXPECT_EQ(ShownRows(), 20);
  EXPECT_EQ(CurrentCode(), 1);
  EXPECT_TRUE(view()->hasFocus());
}

TEST_F(ParametersWindowTest, EscapeLeavesTheCellAsItWas) {
  Open(3);
  Key(Qt::Key_Right);  // ACTIVA
  // lEditCol takes the starting value and returns false on Escape, leaving it as it was; accepting
  // with Enter returns true and writes the chosen .T. back as Logical(true).
  db::Value value = db::Value::Logical(false);
  WhenEditing(view(), [](QWidget* editor) {
    auto* choice = qobject_cast<QComboBox*>(editor);
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), QStringLiteral(".T."));
    EXPECT_EQ(choice->itemText(1), QStringLiteral(".F."));
    EXPECT_EQ(choice->currentText(), QStringLiteral(".F."));
    choice->setCurrentIndex(0);
    QTest::keyClick(choice, Qt::Key_Escape);
  });
  EXPECT_FALSE(view()->lEditCol(2, value));
  EXPECT_EQ(value, db::Value::Logical(false));

  WhenEditing(view(), [](QWidget* editor) {
    qobject_cast<QComboBox*>(editor)->setCurrentIndex(0);
    QTest::keyClick(editor, Qt::Key_Enter);
  });
  EXPECT_TRUE(view()->lEditCol(2, value));
  EXPECT_EQ(value, db::Value::Logical(true));
}

TEST_F(ParametersWindowTest, EveryWayOfActingOnActivaMakesTheRowTheActiveOne) {
  // Each way is tried on a new window with the cursor on company 03's ACTIVA cell, and each must
  // run the same transaction: clear ACTIVA everywhere, then set it on 03.
  const std::vector<std::pair<const char*, std::function<void(ParametersWindowTest&)>>> ways = {
      {"Modificar", [](ParametersWindowTest& t) {
         QTest::mouseClick(t.window_->Button(kIdModify), Qt::LeftButton);
       }},
      {"Crear", [](ParametersWindowTest& t) {
         QTest::mouseClick(t.window_->Button(kIdCreate), Qt::LeftButton);
       }},
      {"Eliminar", [](ParametersWindowTest& t) {
         QTest::mouseClick(t.window_->Button(kIdDelete), Qt::LeftButton);
       }},
      {"Enter", [](ParametersWindowTest& t) { t.Key(Qt::Key_Return); }},
      {"double click", [](ParametersWindowTest& t) {
         QTest::mouseDClick(t.view()->viewport(), Qt::LeftButton, {},
                            t.view()->visualRect(t.view()->currentIndex()).center());
       }},
  };
  for (const auto& [name, act] : ways) {
    SCOPED_TRACE(name);
    Open(3);
    // A fresh scripted connection for each way, so its statement list holds only that way's
    // statements.
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    // The table takes the activation, so that a reload shows it too.
    db_->OnMatch([this](const std::string& sql) {
      if (sql == "COMMIT TRANSACTION") source_->Activate("03");
      return false;
    });
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Right);  // company 03, ACTIVA
    act(*this);
    EXPECT_EQ(db_->statements(),
              (Statements{"BEGIN TRANSACTION", "UPDATE EMPRESAS SET ACTIVA=0 ",
                          "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='03' ",
                          "COMMIT TRANSACTION"}));
    QAbstractItemModel* model = view()->model();
    QString column;
    for (int row = 0; row < 3; ++row) column += model->data(model->index(row, 1)).toString();
    // ACTIVA of companies 01 to 03 joined after the reload: only 03 is .T., and no message was
    // shown.
    EXPECT_EQ(column, QStringLiteral(".F..F..T."));
    EXPECT_TRUE(platform_.messages.empty());
    // The window is rejected and released before the next way opens a new one.
    window_->reject();
    window_.reset();
  }
}

TEST_F(ParametersWindowTest, DeleteIsRefusedOnOtherColumns) {
  Open(3);
  // With the cursor left on its starting column instead of ACTIVA, Eliminar only shows a message
  // and sends no SQL.
  QTest::mouseClick(window_->Button(kIdDelete), Qt::LeftButton);
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].text, "\r\nno se eliminan empresas");
  EXPECT_TRUE(db_->statements().empty());
}

TEST_F(ParametersWindowTest, HeaderTakesTheFocusColoursAndGivesThemBack) {
  Open(3);
  view()->setFocus();
  // Processing events delivers the focus change before TOMAFOCO runs and the colours are read.
  QApplication::processEvents();
  TOMAFOCO(*view());
  EXPECT_TRUE(grid_->headerFocused);
  // The focused header uses fixed colours; once focus moves to Salir, the header takes the
  // palette's button colours again.
  EXPECT_EQ(view()->header_background(), QColor(128, 0, 0));
  EXPECT_EQ(view()->header_text(), QColor(255, 255, 255));
  window_->Button(kIdExit)->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(grid_->headerFocused);
  EXPECT_EQ(view()->header_background(), view()->palette().color(QPalette::Button));
  EXPECT_EQ(view()->header_text(), view()->palette().color(QPalette::ButtonText));
}

TEST_F(ParametersWindowTest, ClosingEndsTheGridFirst) {
  Open(3);
  // The grid keeps a local SQLite file named by its alias in the fixture directory; Salir deletes
  // it and empties the model before the window goes.
  const std::filesystem::path local = dir_ / (grid_->cAlias() + ".sqlite");
  ASSERT_TRUE(std::filesystem::exists(local));
  QTest::mouseClick(window_->Button(kIdExit), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_EQ(ShownRows(), 0);
  window_.reset();
}

// PARAM over the scripted database: the active company read, the columns
// described, the first page shown, and the window closed by "Salir".
TEST(ParamTest, OpensOnTheActiveCompanysTable) {
  // PARAM runs its window modally and returns only when it is closed, so the zero-delay timer
  // queued first reads the title and row count and then clicks Salir. Answers are matched by
  // statement prefix, and the first page of 20 is answered only once.
  const std::filesystem::path dir = testsupport::FreshDir("param-opens");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  ctx.locals.SetDirectory(dir);
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  ctx.OODBC = db;
  const std::vector<db::ColumnDescription> columns = {{"EMPRESA", SQL_CHAR, 2, 0},
                                                      {"RAZON", SQL_VARCHAR, 50, 0},
                                                      {"ACTIVA", SQL_BIT, 1, 0},
                                                      {"MODALIDAD", SQL_CHAR, 5, 0}};
  const std::vector<testsupport::ScriptedRow> rows = {{"02", "Dos", "1", "VENTA"},
                                                      {"01", "Uno", "0", "VENTA"}};
  db->OnPrefix("SELECT TOP 1 * FROM EMPRESAS").Returns(columns, {rows[0]});
  db->OnPrefix("SELECT TOP 1 EMPRESAS.*").Returns(columns, {rows[0]});
  db->OnPrefix("SELECT TOP 20").Returns(columns, rows).Once();

  int switches = 0;
  QString title;
  int shown = 0;
  QTimer::singleShot(0, [&] {
    auto* window = qobject_cast<ParametersWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    title = window->windowTitle();
    shown = window->Grid()->model()->rowCount();
    QTest::mouseClick(window->Button(kIdExit), Qt::LeftButton);
  });
  PARAM(ctx, "EMPRESAS", nullptr, [&] { ++switches; });

  EXPECT_EQ(switches, 1);
  // The company made active is 02, the scripted row whose ACTIVA is 1; the switch callback runs
  // once.
  EXPECT_EQ(ctx.CNUMEROEMPRESA, "02");
  EXPECT_EQ(title, QStringLiteral("EMPRESAS : Mantención de la Tabla"));
  EXPECT_EQ(shown, 2);
  ASSERT_GE(db->statements().size(), 4u);
  // Only the table probe and the first page, statements 1 and 3, are checked word for word; the
  // page orders by the shown columns and asks for the first 20 rows fast.
  EXPECT_EQ(db->statements()[1], "SELECT TOP 1 * FROM EMPRESAS WITH ( NOLOCK ) ");
  EXPECT_EQ(db->statements()[3],
            "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY EMPRESAS.RAZON "
            ",EMPRESAS.ACTIVA ,EMPRESAS.MODALIDAD  OPTION ( FAST 20 ) ");
  // The grid's local table went with the window.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_NE(entry.path().extension(), ".sqlite") << entry.path();
  }
}

TEST(ParamTest, DoesNotOpenWhenNoCompanyCanBeMadeActive) {
  const std::filesystem::path dir = testsupport::FreshDir("param-refused");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  ctx.OODBC = db;
  // Every UPDATE fails, so no company can be made active: one stop message, two statements sent,
  // and no window opened.
  db->OnPrefix("UPDATE").Fails("read-only");
  PARAM(ctx, "EMPRESAS", nullptr, [] {});
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(db->statements().size(), 2u);  // the active company, the update of "01"
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace qtface
