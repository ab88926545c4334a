// Renders the desktop face's windows with sample data into PNG files, for the
// README: the main window, both pages of the configuration dialog, the
// company parameters window and the error dialog. Run it on a real display or under Xvfb
// (scripts/screenshots); nothing here touches a database.
//
//   qv-screenshots OUTPUT_DIRECTORY
#include <QApplication>
#include <QPixmap>
#include <QTabWidget>

#include <filesystem>
#include <iostream>

#include "config/trace.h"
#include "db/cursor.h"
#include "params/company_parameters.h"
#include "params/table_grid.h"
#include "shell/process_context.h"
#include "ui/qt/config_dialog.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/parameters_window.h"
#include "platform/recording_platform.h"

namespace {

// Three companies served from memory, as the grid's page queries would find
// them in EMPRESAS.
class SampleCompanies : public params::RowSource {
 public:
  // The table name is ignored, and the same four columns are always described.
  bool Describe(const std::string&, db::SqlRow& columns) override {
    // As the driver describes the table's columns.
    columns = {db::DescribeColumn("EMPRESA", SQL_CHAR, 2, 0, true),
               db::DescribeColumn("RAZON", SQL_VARCHAR, 50, 0, false),
               db::DescribeColumn("ACTIVA", SQL_BIT, 1, 0, false),
               db::DescribeColumn("MODALIDAD", SQL_CHAR, 5, 0, false)};
    return true;
  }
  std::vector<params::GridValues> Page(const params::PageRequest& request,
                                       db::SqlRow&) override {
    // Only the first-page request gets rows. Any other position gets an empty page, so the grid
    // sees three rows in all.
    if (request.from != params::PageRequest::From::kStart) return {};
    using db::Value;
    return {
        {Value::Text("01"), Value::Text("Distribuidora Central"), Value::Logical(true),
         Value::Text("VENTA")},
        {Value::Text("02"), Value::Text("Distribuidora Norte"), Value::Logical(false),
         Value::Text("VENTA")},
        {Value::Text("03"), Value::Text("Distribuidora Sur"), Value::Logical(false),
         Value::Text("PREV")},
    };
  }
};

bool Save(QWidget& widget, const std::filesystem::path& file) {
  // Showing the widget and processing events lets it lay out and paint before grab captures it.
  widget.show();
  QApplication::processEvents();
  const bool saved = widget.grab().save(QString::fromStdString(file.string()), "PNG");
  std::cout << (saved ? "wrote " : "could not write ") << file.string() << "\n";
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  // The QApplication is created before the argument check because widgets need it to exist. A
  // wrong argument count exits with 2.
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: qv-screenshots OUTPUT_DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // The trace and local files go to a temporary work directory, which is removed before exit.
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "qv-screenshots";
  std::filesystem::create_directories(work);

  ui::RecordingPlatform platform;
  config::MonitorTrace trace(work);
  shell::ProcessContext ctx(platform, trace);
  ctx.locals.SetDirectory(work);
  // Set to the first sample company's code.
  ctx.CNUMEROEMPRESA = "01";
  bool ok = true;

  qtface::MainWindow window(ctx, {});
  window.ShowExport({1520, 310, 4210, 87}, "10:42:07");
  window.SetLastRun("10:44:31");
  // The &= keeps capturing after a failed save, and any single failure makes the exit status 1.
  ok &= Save(window, out / "main-window.png");

  config::TInicio ini;
  ini.cDSN = "QUORIX";
  ini.cUser = "interfaz";
  ini.cPassword = "secreto";
  ini.cCollationOrigen = "Modern_Spanish_CI_AS";
  ini.cDSNDestino = "VELMORA";
  ini.cUserDestino = "interfaz";
  ini.cPasswordDestino = "secreto";
  ini.BaseDestino = "VELMORA";
  ini.cCollation = "Modern_Spanish_CI_AS";
  ini.cDestinatario = "sistemas@example.com";
  qtface::ConfigDialog dialog;
  dialog.Fill(ini);
  ok &= Save(dialog, out / "config-conexiones.png");
  // Same filled dialog, now showing the kOtros tab.
  dialog.Tabs()->setCurrentIndex(qtface::ConfigDialog::kOtros);
  ok &= Save(dialog, out / "config-otros.png");
  // The mail fields are set only after the first two captures, then the dialog is refilled, so
  // only the mail-page image shows them.
  ini.cServidorCorreo = "smtp://correo.example.com:587";
  ini.cUsuarioCorreo = "avisos";
  ini.cClaveCorreo = "secreto";
  ini.cRemitente = "quorix-velmora@example.com";
  dialog.Fill(ini);
  dialog.Tabs()->setCurrentIndex(qtface::ConfigDialog::kCorreo);
  ok &= Save(dialog, out / "config-correo.png");

  SampleCompanies source;
  params::TbSQL grid(ctx, source);
  db::SqlRow columns;
  // Describe is called directly to get the columns that both the grid definition and the window
  // need.
  source.Describe("", columns);
  grid.Redefine(params::ParametersGridDefinition("EMPRESAS", columns));
  qtface::ParametersWindow parameters(ctx, "EMPRESAS", grid, columns);
  ok &= Save(parameters, out / "parameters.png");
  // Closes the parameters window before the error dialog is built.
  parameters.reject();

  config::ErrorRecord error;
  error.subSystem = "std::runtime_error";
  error.description = "connection lost while reading CABECERA_PEDIDOS";
  error.operation = "SECUENCIAPDA";
  error.canRetry = error.canDefault = true;
  // Sample call frames listed in the error dialog.
  const std::vector<config::StackFrame> calls = {
      {"scheduler.cc", "shell::CycleScheduler::RunCycle", 157},
      {"scheduler.cc", "shell::CycleScheduler::Revisar", 134},
      {"scheduler.cc", "shell::CycleScheduler::RunFromTick", 108}};
  qtface::ErrorDialog report(error, calls, work / "Error.log");
  ok &= Save(report, out / "error-dialog.png");

  std::filesystem::remove_all(work);
  // Exits with 0 only if every Save call wrote its file.
  return ok ? 0 : 1;
}
