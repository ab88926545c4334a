/*
 * Builds the main window's client area at a fixed template size from two geometry tables in dialog
 * units, and shows a MainWindowState in the value labels. Each value label is named by its id, so
 * Control finds it again and Refresh writes every state field into its label. Every setter stores
 * into state_ and then calls Refresh. The menu items call the hooks, and closeEvent asks for
 * confirmation before running before_exit and shell::Shutdown.
 */
#include "ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "shell/monitoring.h"
#include "shell/startup.h"
#include "ui/qt/dialog_units.h"

namespace qtface {
namespace {

// A caption's position and size in dialog units, turned into pixels by DialogUnits when the
// controls are built.
struct LabelSpec {
  int x, y, w, h;
  const char* text;
};

// The template's right-aligned labels.
constexpr LabelSpec kLabels[] = {
    {18, 21, 106, 8, "Productos :"},
    {18, 32, 106, 8, "Entidades :"},
    {18, 43, 106, 8, "Documentos Administrativos :"},
    {18, 54, 106, 8, "Pagos :"},
    {18, 86, 106, 8, "Ultima Ejecución :"},
    {18, 98, 106, 8, "Ultima Actualización :"},
    {18, 110, 106, 8, "Pedidos retenidos :"},
};

struct ValueSpec {
  int id;
  int x, y, w, h;
};

// Each value label sits on the same row as its caption in kLabels. Captions end at x 124 (18 +
// 106) and values start at x 128.
constexpr ValueSpec kValues[] = {
    {kIdProducts, 128, 21, 39, 8},  {kIdEntities, 128, 32, 39, 8},
    {kIdDocuments, 128, 43, 39, 8}, {kIdPayments, 128, 54, 39, 8},
    {kIdLastRun, 128, 86, 48, 8},   {kIdLastUpdate, 128, 98, 45, 8},
    {kIdHeldOrders, 128, 110, 39, 8},
};

// Template size in dialog units.
constexpr int kWidth = 188;
constexpr int kHeight = 121;

}  // namespace

QString MainWindowCaption(const std::string& company) {
  return QStringLiteral("Empresa Activa : ") + QString::fromStdString(company);
}

MainWindow::MainWindow(shell::ProcessContext& ctx, MainWindowHooks hooks,
                       QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("PRINCIPAL"));
  setWindowTitle(MainWindowCaption(ctx_.CNUMEROEMPRESA));
  // Caption bar with system menu and minimise box, no maximise.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The controls must exist before Refresh runs, because Refresh finds the labels through
  // centralWidget().
  BuildControls();
  BuildMenu();
  Refresh();
}

void MainWindow::BuildControls() {
  const DialogUnits du;
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("client"));
  central->setFont(DialogFont());
  // The client area keeps the template size in pixels for the current dialog font, so the window
  // cannot be resized past it.
  central->setFixedSize(du.X(kWidth), du.Y(kHeight));

  auto* frame = new QGroupBox(QStringLiteral("Acciones"), central);
  frame->setGeometry(du.Rect(10, 9, 168, 71));

  for (const LabelSpec& spec : kLabels) {
    auto* label = new QLabel(QString::fromUtf8(spec.text), central);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(du.Rect(spec.x, spec.y, spec.w, spec.h));
  }
  for (const ValueSpec& spec : kValues) {
    auto* value = new QLabel(central);
    // The id becomes the object name, so kIdProducts (100) is named "100". Control searches only
    // direct children of the central widget, so these labels must stay parented to it.
    value->setObjectName(QString::number(spec.id));
    value->setGeometry(du.Rect(spec.x, spec.y, spec.w, spec.h));
  }
  setCentralWidget(central);
}

void MainWindow::BuildMenu() {
  QMenu* actions = menuBar()->addMenu(QStringLiteral("&Acciones"));
  connect(actions->addAction(QStringLiteral("Activar Interface")), &QAction::triggered,
          this, [this] {
            if (hooks_.activate) hooks_.activate();
          });
  actions->addSeparator();
  // Pending window messages are processed before the box so the menu is
  // closed and the window repainted behind it.
  connect(actions->addAction(QStringLiteral("Activar Monitoreo")), &QAction::triggered,
          this, [this] {
            QApplication::processEvents();
            shell::SetMonitoring(ctx_, true);
            if (hooks_.monitoring_changed) hooks_.monitoring_changed();
          });
  connect(actions->addAction(QStringLiteral("Desactivar Monitoreo")),
          &QAction::triggered, this, [this] {
            QApplication::processEvents();
            shell::SetMonitoring(ctx_, false);
            if (hooks_.monitoring_changed) hooks_.monitoring_changed();
          });
  actions->addSeparator();
  connect(actions->addAction(QStringLiteral("Configuración")), &QAction::triggered, this,
          [this] {
            if (hooks_.configure) hooks_.configure();
          });
  actions->addSeparator();
  connect(actions->addAction(QStringLiteral("&Salir")), &QAction::triggered, this,
          [this] { close(); });

  QMenu* parameters = menuBar()->addMenu(QStringLiteral("&Parámetros"));
  connect(parameters->addAction(QStringLiteral("Empresas")), &QAction::triggered, this,
          [this] {
            if (hooks_.companies) hooks_.companies();
          });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A close event that arrives after the exit was confirmed passes without asking again.
  if (closing_) {
    event->accept();
    return;
  }
  // Answering No ignores the event, which keeps the window and the service running.
  if (!ctx_.platform.Ask("Desea salir ?", "Select an option")) {
    event->ignore();
    return;
  }
  // This is set before before_exit, which keeps handling events while it waits. A close event
  // during that wait is then accepted without a second question.
  closing_ = true;
  if (hooks_.before_exit) hooks_.before_exit();
  shell::Shutdown(ctx_);
  event->accept();
}

void MainWindow::SetState(const MainWindowState& state) {
  state_ = state;
  Refresh();
}

void MainWindow::SetLastRun(const std::string& time) {
  state_.last_run = time;
  Refresh();
}

void MainWindow::ShowExport(const exporter::ExportCounters& counters,
                            const std::string& time) {
  state_.products = counters.products;
  state_.entities = counters.entities;
  state_.documents = counters.documents;
  state_.payments = counters.payments;
  // The counters always show the latest export, but the time moves only when some rows were
  // written. Counters of 0, 0, 0, 0 keep the previous last_update.
  if (counters.products + counters.entities + counters.documents + counters.payments > 0) {
    state_.last_update = time;
  }
  Refresh();
}

void MainWindow::SetLastUpdate(const std::string& time) {
  state_.last_update = time;
  Refresh();
}

void MainWindow::SetHeldOrders(int64_t count) {
  state_.held_orders = count;
  Refresh();
}

// Returns nullptr when no direct child carries that name. Refresh then skips that id.
QLabel* MainWindow::Control(int id) const {
  return centralWidget()->findChild<QLabel*>(QString::number(id),
                                             Qt::FindDirectChildrenOnly);
}

// Looks one menu level deep and returns the first item whose text matches exactly, '&' included.
// For example, "&Salir" matches but "Salir" does not.
QAction* MainWindow::MenuAction(const QString& text) const {
  for (QAction* top : menuBar()->actions()) {
    if (!top->menu()) continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == text) return item;
    }
  }
  return nullptr;
}

void MainWindow::Refresh() {
  auto show = [this](int id, const QString& text) {
    if (QLabel* control = Control(id)) control->setText(text);
  };
  show(kIdProducts, QString::number(state_.products));
  show(kIdEntities, QString::number(state_.entities));
  show(kIdDocuments, QString::number(state_.documents));
  show(kIdPayments, QString::number(state_.payments));
  // The time strings are shown as given, so an empty last_run leaves the label blank.
  show(kIdLastRun, QString::fromStdString(state_.last_run));
  show(kIdLastUpdate, QString::fromStdString(state_.last_update));
  show(kIdHeldOrders, QString::number(state_.held_orders));
}

}  // namespace qtface
