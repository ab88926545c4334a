// The active-company bootstrap against the scripted database double: the
// exact statements of each path, the seeding of EMPRESAS, the messages and the
// settings copied into the configuration object.
#include "shell/active_company.h"

#include <gtest/gtest.h>

#include "db/tables.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using testsupport::ScriptedConnection;
using testsupport::ScriptedRow;
using Statements = std::vector<std::string>;

// These statement texts are compared character for character with what the double recorded, so
// every space, including trailing ones, must match.
const std::string kConfigp =
    "SELECT TOP 1 RAZON FROM CONFIGP WITH ( NOLOCK )  WHERE EMPRESA='01'";
// The existence check asks whether EMPRESAS is a user table and answers one integer column,
// EXISTE, with 1 or 0.
const std::string kExists =
    "if exists ( select *  from dbo.sysobjects  where id = object_id(N'[dbo].[EMPRESAS]')  "
    "and OBJECTPROPERTY(id, N'IsUserTable') = 1) BEGIN SELECT CAST( 1 AS INT ) AS EXISTE END "
    "ELSE BEGIN SELECT CAST( 0 AS INT ) AS EXISTE END ";
// Creating the table and adding its primary key go out as one text, joined by two CR LF pairs.
const std::string kCreate =
    "CREATE TABLE [dbo].[EMPRESAS](  [EMPRESA] [char](2)     NOT NULL, [RAZON]   "
    "[varchar](50) NULL DEFAULT 0,  [ACTIVA]  [bit]         NULL DEFAULT 0,   [MODALIDAD] "
    "[char](5)   NULL DEFAULT '00000' ) ON [PRIMARY]  \r\n\r\n"
    "ALTER TABLE [dbo].[EMPRESAS] WITH NOCHECK ADD           CONSTRAINT [PK_EMPRESAS] "
    "PRIMARY KEY  CLUSTERED  (                   [EMPRESA]  )  ON [PRIMARY] ";
const std::string kActive =
    "SELECT TOP 1 * FROM EMPRESAS WITH ( NOLOCK )  WHERE  ACTIVA=1  ORDER BY  EMPRESA ";
// The bootstrap's messages are compared byte for byte with the text recorded by the platform
// double.
const char* const kNoActive =
    "No existe empresa activa, establéscala en Parámetros->Empresas y continúe";
const char* const kNoModality =
    "Modalidad no existe para la empresa. Establéscala en Parámetros->Empresas y continúe";

// Appends spaces up to width, and width must not be less than the text's length. For example,
// Padded("Acme S.A.", 50) gives the 9 characters plus 41 spaces.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Pastes both codes in unescaped, so it only fits codes without quotes. Modality "MAYO " keeps its
// trailing space inside the quotes.
std::string ConfiestLookup(const std::string& empresa, const std::string& modalidad) {
  return "SELECT TOP 1 * FROM CONFIEST WITH ( NOLOCK )  WHERE EMPRESA='" + empresa +
         "' AND MODALIDAD='" + modalidad + "'";
}

class ActiveCompanyTest : public ::testing::Test {
 protected:
  ActiveCompanyTest() {
    // ctx_ is initialized before db_ in member order, so the connection can only be handed over
    // here in the body, not in ctx_'s initializer.
    ctx_.OODBC = db_;
    db_->FailUnscripted();  // every statement of the bootstrap is scripted
    // Values New gives before the bootstrap, and lists from the INI file.
    ctx_.ini.cEmpresa = "01";
    // The modality is a marker unlike any scripted value, so a test can tell a field left
    // untouched from one the bootstrap copied.
    ctx_.ini.cModalidad = "\x05 \x05 \x05";
    ctx_.ini.ListaVenta = "ini";
  }

  void ScriptRazon(const std::string& razon) {
    // Each result column is given with its name, ODBC SQL type and width. The single row carries
    // the company name that is later seeded into EMPRESAS.
    db_->On(kConfigp).Returns({{"RAZON", SQL_VARCHAR, 50, 0}}, {{razon}});
  }
  void ScriptEmpresasExists(bool exists) {
    db_->On(kExists).Returns({{"EXISTE", SQL_INTEGER, 10, 0}}, {{exists ? "1" : "0"}});
  }
  void ScriptActive(std::vector<ScriptedRow> rows) {
    // Row values are listed in the column order given here: EMPRESA, RAZON, ACTIVA, MODALIDAD.
    db_->On(kActive).Returns({{"EMPRESA", SQL_CHAR, 2, 0},
                              {"RAZON", SQL_VARCHAR, 50, 0},
                              {"ACTIVA", SQL_BIT, 1, 0},
                              {"MODALIDAD", SQL_CHAR, 5, 0}},
                             std::move(rows));
  }
  void ScriptConfiest(const std::string& lookup, std::vector<ScriptedRow> rows) {
    db_->On(lookup).Returns({{"EMPRESA", SQL_CHAR, 2, 0},
                             {"MODALIDAD", SQL_CHAR, 5, 0},
                             {"ESUCURSAL", SQL_CHAR, 3, 0},
                             {"EBODEGA", SQL_CHAR, 3, 0},
                             {"ELISTAVEN", SQL_CHAR, 2, 0},
                             {"ELISTACOM", SQL_CHAR, 2, 0},
                             {"ELISTAINT", SQL_CHAR, 2, 0}},
                            std::move(rows));
  }

  // Keeps only the texts of the recorded messages, in the order they were shown.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : platform_.messages) texts.push_back(m.text);
    return texts;
  }

  ui::RecordingPlatform platform_;
  config::MonitorTrace trace_{testsupport::FreshDir("active-company")};
  // ctx_ refers to platform_ and trace_, which are declared above it and so are built first.
  ProcessContext ctx_{platform_, trace_};
  std::shared_ptr<ScriptedConnection> db_ = std::make_shared<ScriptedConnection>();
};

TEST_F(ActiveCompanyTest, FirstStartCreatesAndSeedsEmpresasThenFindsNoActiveCompany) {
  // The name arrives padded to its column's width; quotes in it are doubled.
  const struct {
    std::string razon;
    std::string literal;
  } cases[] = {
      {"Acme S.A.", "'" + Padded("Acme S.A.", 50) + "'"},
      {"O'Higgins Ltda.", "'O''Higgins Ltda." + std::string(35, ' ') + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.razon);
    // Each case needs a new double, because the previous case's scripts and recorded statements
    // would otherwise carry over. The context is repointed and the messages cleared for the same
    // reason.
    db_ = std::make_shared<ScriptedConnection>();
    db_->FailUnscripted();
    ctx_.OODBC = db_;
    platform_.messages.clear();
    const std::string seed =
        "INSERT INTO EMPRESAS (EMPRESA,RAZON,ACTIVA,MODALIDAD) VALUES ('01'," + c.literal +
        ",'0','VENTA')";
    ScriptRazon(c.razon);
    ScriptEmpresasExists(false);
    db_->On(kCreate).Succeeds();
    db_->On(seed).Succeeds();
    ScriptActive({});  // the seeded row is not active

    EXPECT_TRUE(BootstrapActiveCompany(ctx_));
    // The path runs: name lookup, existence check, creation, seeding, then the active-company
    // query.
    EXPECT_EQ(db_->statements(), (Statements{kConfigp, kExists, kCreate, seed, kActive}));
    EXPECT_EQ(MessageTexts(), Statements{kNoActive});
    EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
    EXPECT_EQ(platform_.messages[0].title, "ATENCION");
    // With no active company, the company number stays empty and the INI values set in the
    // constructor survive.
    EXPECT_EQ(ctx_.CNUMEROEMPRESA, "");
    EXPECT_EQ(ctx_.ini.cEmpresa, "01");
    EXPECT_EQ(ctx_.ini.cModalidad, "\x05 \x05 \x05");
    // Every statement the bootstrap opened must have been closed again.
    EXPECT_EQ(db_->open_statements(), 0);
  }
}

TEST_F(ActiveCompanyTest, FailedSeedingShowsTheDriverTextAndEndsStartUp) {
  ScriptRazon("Acme");
  ScriptEmpresasExists(false);
  db_->On(kCreate).Succeeds();
  // A prefix match covers the insert whatever the padded name literal turns out to be.
  db_->OnPrefix("INSERT INTO EMPRESAS ").Fails("String or binary data would be truncated.");

  // Only a failed seeding makes the bootstrap return false, and its message joins a fixed line and
  // the driver's text with CR LF.
  EXPECT_FALSE(BootstrapActiveCompany(ctx_));
  // Only four statements are sent, so the active-company query never runs after the seeding fails.
  ASSERT_EQ(db_->statements().size(), 4u);
  EXPECT_EQ(db_->statements()[2], kCreate);
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform_.messages[0].title, "ATENCION");
  EXPECT_EQ(platform_.messages[0].text,
            "No pudo crearse tabla EMPRESA.\r\nString or binary data would be truncated.");
}

TEST_F(ActiveCompanyTest, FailedCreationGoesOnWithoutSeedingAsWithNoActiveCompany) {
  ScriptRazon("Acme");
  ScriptEmpresasExists(false);
  db_->On(kCreate).Fails("CREATE TABLE permission denied.");
  // The failed creation gets no message of its own. The later query against the missing table
  // fails and is reported, and startup goes on.
  db_->On(kActive).Fails("Invalid object name 'EMPRESAS'.");

  EXPECT_TRUE(BootstrapActiveCompany(ctx_));
  EXPECT_EQ(db_->statements(), (Statements{kConfigp, kExists, kCreate, kActive}));
  ASSERT_EQ(platform_.messages.size(), 2u);
  // An rfind from position 0 that returns 0 checks that the text starts with the given prefix.
  EXPECT_EQ(platform_.messages[0].text.rfind("SIN EXITO 2 -> \r\nInvalid object name", 0), 0u);
  EXPECT_EQ(platform_.messages[1].text, kNoActive);
  EXPECT_EQ(ctx_.CNUMEROEMPRESA, "");
}

TEST_F(ActiveCompanyTest, ActiveCompanyWithItsModalityCopiesTheEightSettings) {
  ScriptRazon("Acme");
  ScriptEmpresasExists(true);
  // Two active rows: the statement orders by EMPRESA and the first row counts.
  ScriptActive({{"03", "Tres", "1", "MAYOR"}, {"05", "Cinco", "1", "VENTA"}});
  const std::string lookup = ConfiestLookup("03", "MAYOR");
  // The settings are copied as follows: ESUCURSAL goes to cSucursal, EBODEGA goes to cBodega,
  // ELISTAVEN goes to both cLista and ListaVenta, ELISTACOM goes to ListaCompra, and ELISTAINT
  // goes to ListaInterna.
  ScriptConfiest(lookup, {{"03", "MAYOR", "S01", "B02", "L1", "C2", "I3"}});

  EXPECT_TRUE(BootstrapActiveCompany(ctx_));
  EXPECT_EQ(db_->statements(), (Statements{kConfigp, kExists, kActive, lookup}));
  EXPECT_TRUE(platform_.messages.empty());
  EXPECT_EQ(ctx_.CNUMEROEMPRESA, "03");
  const config::TInicio& ini = ctx_.ini;
  EXPECT_EQ(ini.cEmpresa, "03");
  EXPECT_EQ(ini.cModalidad, "MAYOR");
  EXPECT_EQ(ini.cSucursal, "S01");
  EXPECT_EQ(ini.cBodega, "B02");
  EXPECT_EQ(ini.cLista, "L1");
  EXPECT_EQ(ini.ListaVenta, "L1");
  EXPECT_EQ(ini.ListaCompra, "C2");
  EXPECT_EQ(ini.ListaInterna, "I3");
  EXPECT_EQ(db_->open_statements(), 0);
}

TEST_F(ActiveCompanyTest, MissingModalityEmptiesItAndGoesOn) {
  ScriptRazon("Acme");
  ScriptEmpresasExists(true);
  ScriptActive({{"02", "Dos", "1", "MAYO "}});
  // The lookup uses the modality exactly as the CHAR(5) column returned it, trailing space
  // included.
  const std::string lookup = ConfiestLookup("02", "MAYO ");
  // An empty result stands for a company whose modality has no CONFIEST row.
  ScriptConfiest(lookup, {});

  EXPECT_TRUE(BootstrapActiveCompany(ctx_));
  EXPECT_EQ(db_->statements(), (Statements{kConfigp, kExists, kActive, lookup}));
  EXPECT_EQ(MessageTexts(), Statements{kNoModality});
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform_.messages[0].title, "ATENCION");
  EXPECT_EQ(ctx_.CNUMEROEMPRESA, "02");
  EXPECT_EQ(ctx_.ini.cEmpresa, "02");
  // The company is still taken, but the modality is emptied.
  EXPECT_EQ(ctx_.ini.cModalidad, "");
  EXPECT_EQ(ctx_.ini.ListaVenta, "ini");  // the lists keep the INI's values
}

}  // namespace
}  // namespace shell
