// The service end to end on a real SQL Server (only when QV_TEST_SQLSERVER is
// set): the configuration saved with its connection test, then the real
// executable through an ODBC data source and the enciphered Norvo2015.ini,
// as an administrator runs it: start-up's bootstrap, --once export,
// --once orders and --explain-price, and the rows they leave.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "config/cipher.h"
#include "config/tinicio.h"
#include "sqlserver_service_fixture.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using shelltest::SqlServerServiceTest;

TEST_F(SqlServerServiceTest, ConfigurationIsSavedOnlyWhenBothConnectionsOpen) {
  EXPECT_FALSE(SaveConfiguration(password + "-wrong"));
  EXPECT_FALSE(std::filesystem::exists(home / config::kIniFileName));
  EXPECT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  EXPECT_TRUE(std::filesystem::exists(home / config::kIniFileName));
}

TEST_F(SqlServerServiceTest, ExecutableBootstrapsExportsImportsAndExplains) {
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();

  // First start: EMPRESAS is made and seeded with company "01" of CONFIGP,
  // not active, so start-up says so and the export runs for company "01".
  const testsupport::ProgramOutcome first = Service("--once export");
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("No existe empresa activa"), std::string::npos) << first.out;
  EXPECT_EQ(Count("EMPRESAS", "EMPRESA='01' AND RAZON='Distribuidora Uno' AND ACTIVA=0 AND "
                              "MODALIDAD='VENTA'"),
            1);

  // The office activates the company with its modality (as the company window
  // does); the next start takes CONFIEST's branch, warehouse and list.
  Run({"UPDATE EMPRESAS SET ACTIVA=1, MODALIDAD='MOVIL' WHERE EMPRESA='01'"});
  const testsupport::ProgramOutcome exported = Service("--once export");
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(exported.out.find("export: 32 lotes, 0 problemas"), std::string::npos)
      << exported.out;
  EXPECT_EQ(Count(Destination("ARTICULOS")), 3);
  EXPECT_EQ(Count(Destination("DETALLE_PRECIOS"), "ID_LISTA_PRECIO='TABPP01P'"), 3);
  EXPECT_GE(Count(Destination("CLIENTES")), 2);

  // The orders: three new ones, numbered per seller and priced by the list.
  const testsupport::ProgramOutcome orders = Service("--once orders");
  EXPECT_EQ(orders.status, 0) << orders.out;
  EXPECT_NE(orders.out.find("orders: 3 pedidos, 4 lineas"), std::string::npos) << orders.out;
  EXPECT_EQ(Count("PDAENCA"), 3);
  EXPECT_EQ(Count("PDADETA"), 4);
  EXPECT_EQ(Count("PDAENCA", "KOFUDO='V01' AND NUDO IN ('0000000042','0000000043')"), 2);
  EXPECT_EQ(Count("PDADETA", "KOPR='P002' AND PPPRNE=1100"), 1);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);

  // The price of one line, explained: the list's active formula.
  const testsupport::ProgramOutcome explained = Service("--explain-price C001 P002");
  EXPECT_EQ(explained.status, 0) << explained.out;
  EXPECT_NE(explained.out.find("1100"), std::string::npos) << explained.out;
}

// Started from another directory (a world-writable one, say), a run writes
// its monitoring trace to the program directory, not where it was started;
// what it writes is its owner's only, status.json its group's too.
TEST_F(SqlServerServiceTest, MonitorTraceGoesToTheProgramDirectoryWhereverItStarts) {
  ASSERT_TRUE(SaveConfiguration(password)) << platform.Transcript();
  const std::filesystem::path elsewhere = testsupport::FreshDir("sqlserver-service-cwd");
  const testsupport::ProgramOutcome run = testsupport::RunCommand(
      "cd " + testsupport::ShellQuoted(elsewhere.string()) + " && " + std::string(QV_BINARY) +
      " --headless --monitor --once orders --home " + testsupport::ShellQuoted(home.string()));
  // 3: the run had problems (the company is not active yet); it ran.
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.out;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) {
    EXPECT_NE(entry.path().filename().string().rfind("monitoreo_", 0), 0u)
        << "traced where it was started: " << entry.path();
  }
  const std::filesystem::path first = home / "monitoreo_001.TXT";
  ASSERT_TRUE(std::filesystem::exists(first)) << run.out;
  auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0777u;
  };
  EXPECT_EQ(mode(first), 0600u);
  EXPECT_EQ(mode(home / "status.json"), 0640u);
  EXPECT_EQ(mode(home / "tmp"), 0700u);
  EXPECT_EQ(mode(home / "bases"), 0700u);
}

TEST_F(SqlServerServiceTest, RunsFromSystemdCredentialsWithNoPasswordInItsFile) {
  // As --configure --credentials writes them: the passwords as credential
  // files, none in the INI file.
  const std::filesystem::path credentials = home / "credentials";
  ASSERT_TRUE(SaveConfiguration(password, credentials)) << platform.Transcript();
  const std::string ini = testsupport::ReadFile(home / config::kIniFileName);
  EXPECT_EQ(ini.find(config::Encriptar(password, 1)), std::string::npos) << ini;
  EXPECT_EQ(testsupport::ReadFile(credentials / "origen-clave"), password);
  EXPECT_EQ(testsupport::ReadFile(credentials / "destino-clave"), password);

  // Without the credentials the configuration is incomplete.
  const testsupport::ProgramOutcome without = Service("--once export");
  EXPECT_NE(without.status, 0) << without.out;
  EXPECT_NE(without.out.find("Conexiones no definidas"), std::string::npos) << without.out;

  // With them, as systemd hands them to the service, start-up and the
  // export run.
  const auto with_credentials = [&](const std::string& arguments) {
    return testsupport::RunCommand("CREDENTIALS_DIRECTORY=" +
                                   testsupport::ShellQuoted(credentials.string()) + " " +
                                   std::string(QV_BINARY) + " --headless --home " +
                                   testsupport::ShellQuoted(home.string()) + " " + arguments);
  };
  const testsupport::ProgramOutcome first = with_credentials("--once export");
  EXPECT_EQ(first.status, 0) << first.out;  // start-up makes EMPRESAS
  Run({"UPDATE EMPRESAS SET ACTIVA=1, MODALIDAD='MOVIL' WHERE EMPRESA='01'"});
  const testsupport::ProgramOutcome exported = with_credentials("--once export");
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_NE(exported.out.find("export: 32 lotes, 0 problemas"), std::string::npos)
      << exported.out;
  EXPECT_EQ(Count(Destination("ARTICULOS")), 3);

  // --check says where each secret came from, never its value.
  const testsupport::ProgramOutcome checked = with_credentials("--check");
  EXPECT_NE(checked.out.find("origen-clave: credential"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("destino-clave: credential"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("origen-usuario: file"), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find(password), std::string::npos) << checked.out;
}

}  // namespace
