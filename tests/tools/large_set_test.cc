// The large data set generator: rows are a pure function of the scale and
// seed; on a real server (QV_TEST_SQLSERVER) two fills give the same tables,
// every generated price and discount prices as the generator says through the
// real formula evaluator and price resolution, an order import over the set
// commits every order with those prices, and the destination tables the
// generator writes carry their keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "export/sequencer.h"
#include "large_set.h"
#include "orders/cached_formula_source.h"
#include "orders/catalogue.h"
#include "orders/formula.h"
#include "orders/formula_source.h"
#include "orders/order_import.h"
#include "orders/price_resolution.h"
#include "platform/recording_platform.h"
#include "rows.h"
#include "support/odbc_test_env.h"
#include "support/schema_ddl.h"
#include "support/scripted_db.h"
#include "support/sqlserver.h"
#include "support/tsql_grammar.h"

namespace datagen {
namespace {

// ---- Without a server ----------------------------------------------------------

TEST(LargeSetRows, SameSeedTableAndRowGiveTheSameNumbers) {
  // Rng takes three integers. The test expects equal arguments to give an equal first value, and a
  // change in only the third argument (other_row) or only the first (other_seed) to give a
  // different one.
  Rng a(7, 3, 11), b(7, 3, 11), other_row(7, 3, 12), other_seed(8, 3, 11);
  const std::uint64_t first = a.Next();
  EXPECT_EQ(first, b.Next());
  EXPECT_NE(first, other_row.Next());
  EXPECT_NE(first, other_seed.Next());
  // splitmix64's published first outputs for the state 0.
  std::uint64_t state = 0;
  EXPECT_EQ(SplitMix64(state), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(SplitMix64(state), 0x6E789E6AA1B965F4ULL);
}

TEST(LargeSetRows, ValuesAreTsqlLiterals) {
  // The quote in O'Hara is doubled, numbers appear bare, Null writes NULL and an empty text gives
  // '', all joined by commas without spaces.
  EXPECT_EQ(Values().Text("O'Hara").Number(2.5).Int(-3).Null().Text("").str(),
            "'O''Hara',2.5,-3,NULL,''");
}

TEST(LargeSetScale, PresetsAreValidAndBadSizesAreRefused) {
  EXPECT_EQ(CheckScale(Scale::Issue()), "");
  EXPECT_EQ(CheckScale(Scale::Small()), "");
  const Scale issue = Scale::Issue();
  EXPECT_EQ(issue.products, 5000);
  EXPECT_EQ(issue.customers, 2000);
  EXPECT_EQ(issue.invoices * issue.lines_per_invoice, 400000);
  EXPECT_EQ(issue.orders * issue.lines_per_order, 2000);
  Scale bad = Scale::Small();
  // Each bad case starts from a valid preset and changes one field, so the refusal comes from that
  // field alone.
  bad.sellers = 100;
  EXPECT_NE(CheckScale(bad), "");
  bad = Scale::Small();
  // An order asking for as many lines as there are products must be refused.
  bad.lines_per_order = static_cast<int>(bad.products);
  EXPECT_NE(CheckScale(bad), "");
}

// The small preset holds every kind of price and discount the generator
// writes, so the server tests below price each kind at least once.
TEST(LargeSetScale, SmallPresetHoldsEveryKindOfPriceAndDiscount) {
  const Scale scale = Scale::Small();
  std::set<PriceKind> prices;
  std::set<DiscountKind> discounts;
  bool gross = false;
  for (int l = 0; l < scale.price_lists; ++l) {
    for (long p = 0; p < scale.products; ++p) {
      const ListRowFacts row = ListRowOf(scale, l, p);
      prices.insert(row.price_kind);
      discounts.insert(row.discount_kinds.begin(), row.discount_kinds.end());
      // One gross row anywhere among the lists is enough.
      gross = gross || row.gross;
      // A stored price has no formula, and every other kind has one.
      EXPECT_EQ(row.price_formula.empty(), row.price_kind == PriceKind::kStored);
    }
  }
  // The sets count distinct kinds, so matching kPriceKinds and kDiscountKinds means every kind
  // occurred at least once.
  EXPECT_EQ(prices.size(), static_cast<size_t>(kPriceKinds));
  EXPECT_EQ(discounts.size(), static_cast<size_t>(kDiscountKinds));
  EXPECT_TRUE(gross);
}

TEST(LargeSetScale, RowsDependOnTheSeed) {
  Scale a = Scale::Small(), b = Scale::Small();
  b.seed = a.seed + 1;
  int same = 0;
  for (long p = 0; p < a.products; ++p) {
    // Counts products whose stored price in list 0 is the same under both seeds; fewer than half
    // may match.
    same += ListRowOf(a, 0, p).stored_price == ListRowOf(b, 0, p).stored_price;
    // Two calls with the same arguments must agree, so ListRowOf depends only on its inputs.
    EXPECT_EQ(ListRowOf(a, 1, p).price, ListRowOf(a, 1, p).price);
  }
  EXPECT_LT(same, a.products / 2);
}

// ---- The statements, without a server ------------------------------------------

// An INSERT the generator sends, taken apart: its table (without the
// database and schema), its columns and the literals of each row.
struct ParsedInsert {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Splits at every comma and keeps empty parts: "a,,b" gives {"a","","b"} and "" gives {""}. It is
// used only on the column list, whose names hold no commas.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

ParsedInsert Parse(const std::string& sql) {
  ParsedInsert parsed;
  // The first " (" ends the table name and the first ") VALUES " ends the column list; 12 is the
  // length of "INSERT INTO ".
  const size_t open = sql.find(" (");
  const size_t close = sql.find(") VALUES ");
  EXPECT_EQ(sql.rfind("INSERT INTO ", 0), 0u) << sql.substr(0, 80);
  if (open == std::string::npos || close == std::string::npos) return parsed;
  parsed.table = sql.substr(12, open - 12);
  // Keeps what follows the last dot, so "[DB].dbo.MAEPR" gives "MAEPR". With no dot, rfind gives
  // npos, npos + 1 wraps to 0, and the whole name is kept.
  parsed.table = parsed.table.substr(parsed.table.rfind('.') + 1);
  parsed.columns = SplitList(sql.substr(open + 2, close - open - 2));
  // Rows "(a,'b',...)": commas and parentheses inside quotes are data.
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // Scanning starts just past ") VALUES ", which is 9 characters long.
  for (size_t i = close + 9; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quoted) {
      field += c;
      if (c == '\'') {
        // A doubled quote inside a quoted text is an escaped quote. Both characters are kept and
        // the text stays open, so 'O''Hara' stays one field.
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          field += sql[++i];
        } else {
          quoted = false;
        }
      }
    } else if (c == '\'') {
      quoted = true;
      field += c;
    } else if (c == '(') {
      // An opening parenthesis outside quotes starts a new row.
      row.clear();
      field.clear();
    } else if (c == ',' && !field.empty()) {
      row.push_back(field);
      field.clear();
    } else if (c == ')') {
      // For "(1,'a'),(2,'b')" this gives the rows {"1","'a'"} and {"2","'b'"}.
      row.push_back(field);
      field.clear();
      parsed.rows.push_back(row);
    } else if (c != ',') {
      // Any other character, including a space, joins the current field.
      field += c;
    }
  }
  return parsed;
}

// The declared length of a character type, for example 20 for "VARCHAR(20)"; stoul stops at ')'.
// Any other type gives 0, which the caller treats as no width to check.
size_t Width(const std::string& type) {
  for (const char* prefix : {"CHAR(", "VARCHAR(", "NVARCHAR(", "NCHAR("}) {
    if (type.rfind(prefix, 0) == 0) return std::stoul(type.substr(std::string(prefix).size()));
  }
  return 0;
}

// Every statement of a fill, sent to a scripted database.
std::vector<std::string> FillStatements(const Scale& scale) {
  // The session talks to a ScriptedConnection, and the statements it recorded are what this
  // function returns.
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("large-set-scripted")};
  db::Session session{platform, trace};
  auto database = std::make_shared<testsupport::ScriptedConnection>();
  session.OODBC = database;
  std::string error;
  // The origin is filled with an empty database name, while the destination is named. The caller
  // tells statements apart by the bracketed destination name.
  EXPECT_TRUE(FillOrigin(session, "", scale, &error)) << error;
  EXPECT_TRUE(FillDestination(session, "QVT_VELMORA_0", scale, &error)) << error;
  std::vector<std::string> ids;
  // Adds two orders numbered from scale.orders, which is why the header count expected below is
  // scale.orders + 2.
  EXPECT_TRUE(AddOrders(session, "QVT_VELMORA_0", scale, scale.orders, 2, &ids, &error)) << error;
  return database->statements();
}

// The smallest sizes that still keep two of most things, so every kind of statement is produced
// while the list stays short.
Scale Tiny() {
  Scale scale = Scale::Small();
  scale.products = 4;
  scale.customers = 3;
  scale.branches_per_customer = 2;
  scale.sellers = 2;
  scale.price_lists = 2;
  scale.invoices = 4;
  scale.lines_per_invoice = 2;
  scale.orders = 2;
  scale.lines_per_order = 2;
  return scale;
}

TEST(LargeSetStatements, AreTsql) { EXPECT_ALL_TSQL(FillStatements(Tiny())); }

// Every table and column is in schema/, every NOT NULL column has a value, no
// text is wider than its column, and a statement holds at most 1000 rows.
TEST(LargeSetStatements, FitTheLayoutsInBatchesOfAThousandRows) {
  Scale scale = Scale::Small();
  scale.invoices = 400;  // more than 1000 lines: two statements at least
  std::map<std::string, long> rows;
  for (const std::string& sql : FillStatements(scale)) {
    const ParsedInsert insert = Parse(sql);
    const bool destination = sql.find("[QVT_VELMORA_0]") != std::string::npos;
    const std::vector<testsupport::ColumnLayout> layout =
        destination ? testsupport::DestinationColumns(insert.table)
                    : testsupport::OriginColumns(insert.table);
    ASSERT_FALSE(layout.empty()) << insert.table;
    EXPECT_LE(insert.rows.size(), static_cast<size_t>(Inserter::kMaxRows)) << insert.table;
    EXPECT_LE(sql.size(), Inserter::kMaxBytes + 2048) << insert.table;
    rows[insert.table] += static_cast<long>(insert.rows.size());
    std::vector<size_t> widths;
    for (const std::string& column : insert.columns) {
      const auto found = std::find_if(layout.begin(), layout.end(),
                                      [&](const auto& c) { return c.name == column; });
      ASSERT_NE(found, layout.end()) << insert.table << "." << column;
      widths.push_back(Width(found->type));
    }
    for (const std::string& column : testsupport::RequiredColumns(
             destination ? "velmora" : "quorix", insert.table)) {
      EXPECT_NE(std::find(insert.columns.begin(), insert.columns.end(), column),
                insert.columns.end())
          << insert.table << " leaves NOT NULL " << column;
    }
    for (const auto& row : insert.rows) {
      ASSERT_EQ(row.size(), insert.columns.size()) << insert.table;
      for (size_t i = 0; i < row.size(); ++i) {
        // Only quoted texts are measured; columns with no width, empty fields and unquoted
        // literals such as numbers or NULL are skipped. size() - 2 drops the quotes, so 'ab'
        // measures 2, and a doubled quote counts as two characters.
        if (widths[i] == 0 || row[i].empty() || row[i][0] != '\'') continue;
        EXPECT_LE(row[i].size() - 2, widths[i]) << insert.table << "." << insert.columns[i];
      }
    }
  }
  // Row counts are summed over all of a table's batches. MAEDDO must have needed more than one
  // batch.
  EXPECT_EQ(rows["MAEPR"], scale.products);
  EXPECT_EQ(rows["TABPRE"], scale.products * scale.price_lists);
  EXPECT_GT(rows["MAEDDO"], Inserter::kMaxRows);
  EXPECT_EQ(rows["CABECERA_PEDIDOS"], scale.orders + 2);
}

// ---- On a real server -------------------------------------------------------------

struct LargeSetServerTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    session.locals.SetDirectory(testsupport::FreshDir("large-set"));
  }
  void TearDown() override {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }

  // A fresh pair of databases filled with `scale`: the order import stages
  // from the destination, so on the test engine both sides share one database.
  void CreateFilled(const std::string& tag, const Scale& scale) {
    std::string error;
    ASSERT_TRUE(testsupport::CreateSqlServerPair(session, tag + std::to_string(getpid()), &pair,
                                                 &error,
                                                 testsupport::PairLayout::kStagesFromDestination))
        << error;
    ASSERT_TRUE(FillOrigin(session, pair.origin, scale, &error)) << error;
    ASSERT_TRUE(FillDestination(session, pair.destination, scale, &error)) << error;
  }

  // Three-part names let the one session read either database, whichever one is current.
  std::string Origin(const std::string& table) { return "[" + pair.origin + "].dbo." + table; }
  std::string Destination(const std::string& table) {
    return "[" + pair.destination + "].dbo." + table;
  }

  long Count(const std::string& table, const std::string& condition = "") {
    db::SqlRow row;
    db::SeekRow(session, "SELECT COUNT(*) AS N FROM " + table +
                             (condition.empty() ? "" : " WHERE " + condition), row);
    // COUNT(*) comes back as a number value and is cast to long.
    return static_cast<long>(db::VCC(session, row, "N").number());
  }

  // Every row of a table as literal text, sorted, hashed (FNV-1a): equal
  // tables give equal sums whatever order the server returns them in.
  std::uint64_t TableSum(const std::string& table) {
    db::SqlRow row;
    bool found = false;
    // When found is false no row came back, and the loop below is skipped.
    db::Cursor cursor = db::CREARCURSOR(session, row, "SELECT * FROM " + table, found);
    std::vector<std::string> rows;
    while (found) {
      db::VCT(row);
      std::string text;
      // Each value is rendered by db::Literal, so a value's type matters as well as its text.
      for (const db::SqlColumn& column : row) text += db::Literal(column.value) + "|";
      rows.push_back(text);
      found = db::SKIPSQL(cursor, row) == 1;
    }
    db::LIBERACURSOR(session, cursor);
    // Sorting removes the server's row order from the sum.
    std::sort(rows.begin(), rows.end());
    std::uint64_t sum = 0xcbf29ce484222325ULL;
    for (const std::string& text : rows) {
      // Each row is hashed with a trailing newline so that row boundaries count: rows "ab","c" and
      // "a","bc" hash differently.
      for (unsigned char c : text + "\n") sum = (sum ^ c) * 0x100000001b3ULL;
    }
    // The row count is mixed into the result as well.
    return sum ^ rows.size();
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("large-set-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
};

const char* const kOriginTables[] = {
    "CONFIEST", "CONFIGP",  "PNOMDIM", "TABFM",   "TABPF",    "TABHF",  "MAEPR",
    "MAEPREM",  "MAEST",    "TABIM",   "TABIMPR", "TABZO",    "TABCARAC", "TABPA",
    "TABCI",    "MAEEN",    "MAEENCON", "TABFU",  "VENDEDORYNOTA", "TABPP", "TABPRE",
    "MAEEDO",   "MAEDDO"};
const char* const kDestinationTables[] = {"CLIENTES", "VENDEDORES", "CABECERA_PEDIDOS",
                                          "DETALLE_PEDIDOS"};

TEST_F(LargeSetServerTest, TwoFillsGiveTheSameTables) {
  const Scale scale = Scale::Small();
  std::map<std::string, std::uint64_t> first;
  CreateFilled("GENA", scale);
  // The ASSERTs inside CreateFilled return only from that helper, so the test checks for a fatal
  // failure itself and stops.
  if (HasFatalFailure()) return;
  for (const char* table : kOriginTables) {
    first[table] = TableSum(Origin(table));
    EXPECT_GT(Count(Origin(table)), 0) << table;
  }
  for (const char* table : kDestinationTables) first[table] = TableSum(Destination(table));

  // The sizes the scale asks for.
  EXPECT_EQ(Count(Origin("MAEPR")), scale.products);
  EXPECT_EQ(Count(Origin("MAEEN")), scale.customers * scale.branches_per_customer);
  // Exactly one branch per customer has TIPOSUC 'P'.
  EXPECT_EQ(Count(Origin("MAEEN"), "TIPOSUC='P'"), scale.customers);
  EXPECT_EQ(Count(Origin("TABPRE")), scale.products * scale.price_lists);
  EXPECT_EQ(Count(Origin("MAEEDO"), "TIDO='FCV'"), scale.invoices);
  EXPECT_EQ(Count(Origin("MAEDDO"), "IDMAEEDO<=" + std::to_string(scale.invoices)),
            scale.invoices * scale.lines_per_invoice);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), scale.orders);
  EXPECT_EQ(Count(Destination("DETALLE_PEDIDOS")), scale.orders * scale.lines_per_order);
  // The history's shape: invoices from orders (lines pointing to their origin
  // lines), open balances, invoices without a seller.
  EXPECT_GT(Count(Origin("MAEDDO"), "ARCHIRST='MAEDDO' AND IDRST<>0"), 0);
  EXPECT_GT(Count(Origin("MAEEDO"), "TIDO='NVV'"), 0);
  EXPECT_GT(Count(Origin("MAEEDO"), "TIDO='FCV' AND VABRDO-VAABDO<>0"), 0);
  EXPECT_GT(Count(Origin("MAEEDO"), "TIDO='FCV' AND COALESCE(KOFUDO,'')=''"), 0);

  // The first pair is dropped and pair is cleared before the second fill, so TearDown drops only
  // the second pair.
  testsupport::DropSqlServerPair(session, pair);
  pair = {};
  CreateFilled("GENB", scale);
  if (HasFatalFailure()) return;
  // Equal sums mean both fills wrote the same rows, even though the databases have different
  // names.
  for (const char* table : kOriginTables) EXPECT_EQ(TableSum(Origin(table)), first[table]) << table;
  for (const char* table : kDestinationTables) {
    EXPECT_EQ(TableSum(Destination(table)), first[table]) << table;
  }
  // Any message the platform recorded fails the test, and the transcript shows what was reported.
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

// The generated destination tables have primary keys on the columns the
// import and the export look rows up by, as a deployed destination has.
TEST_F(LargeSetServerTest, DestinationTablesCarryTheirKeys) {
  CreateFilled("GENK", Scale::Small());
  if (HasFatalFailure()) return;
  const std::map<std::string, std::vector<std::string>> keys = {
      {"CLIENTES", {"ID_CUENTA"}},
      {"VENDEDORES", {"ID_VENDEDOR"}},
      {"CABECERA_PEDIDOS", {"ID_PEDIDO"}},
      {"DETALLE_PEDIDOS", {"ID_PEDIDO", "ID_DETALLE_PEDIDO"}},
  };
  // For each table, the query joins primary-key constraints to their key columns by constraint and
  // table name, ordered by ORDINAL_POSITION, so a two-column key is compared in declared order.
  for (const auto& [table, columns] : keys) {
    db::SqlRow row;
    bool found = false;
    // Names compared in upper case: the test engine reports them folded.
    db::Cursor cursor = db::CREARCURSOR(
        session, row,
        "SELECT UPPER(K.COLUMN_NAME) AS C FROM [" + pair.destination +
            "].INFORMATION_SCHEMA.TABLE_CONSTRAINTS AS T INNER JOIN [" + pair.destination +
            "].INFORMATION_SCHEMA.KEY_COLUMN_USAGE AS K ON K.CONSTRAINT_NAME=T.CONSTRAINT_NAME "
            "AND K.TABLE_NAME=T.TABLE_NAME WHERE T.CONSTRAINT_TYPE='PRIMARY KEY' AND "
            "UPPER(T.TABLE_NAME)='" + table + "' ORDER BY K.ORDINAL_POSITION",
        found);
    std::vector<std::string> got;
    while (found) {
      db::VCT(row);
      got.push_back(db::VCC(session, row, "C").text());
      found = db::SKIPSQL(cursor, row) == 1;
    }
    db::LIBERACURSOR(session, cursor);
    // A table without a primary key gives an empty list and fails against its expected columns.
    EXPECT_EQ(got, columns) << table;
  }
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

// The export publishes the generated ERP without a problem: every enabled
// product and its list rows, every customer, the history of the invoices that have a seller with
// all their lines, the open balances.
TEST_F(LargeSetServerTest, ExportPublishesTheGeneratedErp) {
  const Scale scale = Scale::Small();
  CreateFilled("GENE", scale);
  if (HasFatalFailure()) return;
  config::TInicio ini;
  ini.BaseDestino = pair.destination;
  ini.cEmpresa = kCompany;
  ini.cSucursal = kBranch;
  ini.cBodega = kWarehouse;
  ini.cLista = kDefaultList;
  std::vector<std::string> problems;
  const exporter::ExportSummary summary = exporter::SECUENCIAINSERT(session, ini, problems);
  ASSERT_TRUE(problems.empty()) << problems[0];
  EXPECT_EQ(summary.batches, 32);

  const std::string with_seller = "TIDO='FCV' AND COALESCE(KOFUDO,'')<>''";
  EXPECT_EQ(Count(Destination("ARTICULOS")), Count(Origin("MAEPREM")));
  EXPECT_EQ(Count(Destination("CLIENTES")), scale.customers);
  // One price row for each exported product in each list.
  EXPECT_EQ(Count(Destination("DETALLE_PRECIOS")), Count(Origin("MAEPREM")) * scale.price_lists);
  EXPECT_EQ(Count(Destination("CABECERA_HISTORICOS_VENTAS")),
            Count(Origin("MAEEDO"), with_seller));
  EXPECT_EQ(Count(Destination("DETALLE_HISTORICOS_VENTAS")),
            Count(Origin("MAEDDO"), "IDMAEEDO IN (SELECT IDMAEEDO FROM " + Origin("MAEEDO") +
                                        " WHERE " + with_seller + ")"));
  // An open invoice drawn on two orders is listed once per order.
  const long open = Count(Origin("MAEEDO"), "TIDO='FCV' AND VABRDO-VAABDO<>0");
  EXPECT_GT(open, 0);
  EXPECT_GE(Count(Destination("CUENTA_CORRIENTE")), open);
  EXPECT_GT(Count(Destination("CABECERA_HISTORICOS_VENTAS"), "FECHA_PEDIDO IS NOT NULL"), 0);
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

struct LargeSetImportTest : LargeSetServerTest {
  void SetUp() override {
    LargeSetServerTest::SetUp();
    // Without a server the base SetUp has already skipped, and nothing below may run.
    if (IsSkipped()) return;
    CreateFilled("GENI", scale);
    if (HasFatalFailure()) return;
    ini.cDSN = pair.origin;
    ini.BaseDestino = pair.destination;
    ini.cEmpresa = kCompany;
    ini.cModalidad = kModality;
    ini.cSucursal = kBranch;
    ini.cBodega = kWarehouse;
    ini.cLista = kDefaultList;
    // Runs after the pair exists, because the members below were built before any database did.
    orders::LLENATABMACRO(session, catalogue);
    resolver.set_formula_cache(&cached);  // as the order cycle wires it
  }

  // Customer, branch and product numbers from their codes.
  long Number(const std::string& code) { return std::stol(code.substr(1)) - 1; }
  // Branch codes are plain numbers counted from 1, so "3" gives 2.
  int Branch(const std::string& code) { return std::stoi(code) - 1; }

  Scale scale = Scale::Small();
  config::TInicio ini;
  // A fixed clock reading, so prices that depend on dates come out the same on every run.
  orders::Clock clock = [] { return orders::ClockReading{{2024, 3, 15}, 10 * 3600}; };
  orders::Catalogue catalogue;
  // Each member below is built from the ones above it (source from session, cached from source,
  // evaluator from cached and catalogue, resolver from evaluator). Members are initialized in
  // declaration order, so this order must stay.
  orders::SessionFormulaSource source{session};
  orders::CachedFormulaSource cached{source};
  orders::FormulaEvaluator evaluator{cached, catalogue, kCompany, clock};
  orders::PriceResolver resolver{session, evaluator, clock};
};

// Every row of every list, priced through the real evaluator: the price and
// the discounts the generator says, and no failed query on the way.
TEST_F(LargeSetImportTest, EveryListRowPricesAsGenerated) {
  for (int l = 0; l < scale.price_lists; ++l) {
    for (long p = 0; p < scale.products; ++p) {
      const ListRowFacts expected = ListRowOf(scale, l, p);
      const ProductTaxes taxes = ProductTaxesOf(scale, p);
      orders::PriceContext context;
      context.product = ProductCode(p);
      context.list_code = ListCode(l);
      context.customer = CustomerCode(0);
      context.customer_branch = BranchCode(0);
      context.issue_date = context.first_due_date = context.last_due_date = {2024, 3, 15};
      std::optional<std::string> tax;
      // An empty additional tax is passed as no tax, not as an empty code.
      if (!taxes.additional_tax.empty()) tax = taxes.additional_tax;
      SCOPED_TRACE(ListCode(l) + " " + ProductCode(p) + " " + expected.price_formula);
      // Prices are compared within 1e-3, while the discounts below must match exactly.
      EXPECT_NEAR(resolver.PONEPRECIO(context, taxes.vat, tax), expected.price, 1e-3);
      const std::array<double, 4> discounts = resolver.PONEDESC(context);
      for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(discounts[i], expected.discounts[i]) << i;
    }
  }
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

// The import, set-based and line by line, over the generated orders.
struct LargeSetImportPathTest : LargeSetImportTest, ::testing::WithParamInterface<bool> {
  orders::ImportSummary Import(std::vector<std::string>& problems) {
    // Clearing the cache makes each import read its formulas again, so a second Import in the same
    // test starts from the same state.
    cached.Clear();
    orders::ImportOptions options;
    // The parameter selects per-line import (true) or set-based import (false), as the suite's
    // case names show.
    options.per_line = GetParam();
    return orders::SECUENCIAPDA(session, resolver, ini, problems, clock, options);
  }
};

TEST_P(LargeSetImportPathTest, ImportCommitsEveryOrderAtTheGeneratedPrices) {
  std::vector<std::string> problems;
  const orders::ImportSummary summary = Import(problems);
  ASSERT_TRUE(problems.empty()) << problems[0];
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(summary.orders, scale.orders);
  EXPECT_EQ(summary.lines, scale.orders * scale.lines_per_order);
  // Importing sets FECHA_PROCESO on every header, so no order is left pending.
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);

  db::SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(
      session, row,
      "SELECT ENDO,SUENDO,KOPR,PPPRNE,DCTO1,DCTO2,DCTO3,DCTO4,VANELI,VALIDO FROM " +
          Origin("PDADETA"),
      found);
  long lines = 0;
  while (found) {
    db::VCT(row);
    auto text = [&](const char* name) {
      std::string value = db::VCC(session, row, name).text();
      while (!value.empty() && value.back() == ' ') value.pop_back();
      return value;
    };
    // The expected price is rebuilt from the customer, branch and product indices recovered from
    // the codes the import wrote.
    const Price expected = ExpectedPrice(scale, Number(text("ENDO")), Branch(text("SUENDO")),
                                         Number(text("KOPR")));
    SCOPED_TRACE(text("ENDO") + " " + text("SUENDO") + " " + text("KOPR"));
    EXPECT_NEAR(db::VCC(session, row, "PPPRNE").number(), expected.price, 1e-3);
    EXPECT_GT(expected.price, 0);
    EXPECT_GT(db::VCC(session, row, "VANELI").number(), 0);
    EXPECT_EQ(text("VALIDO"), "S");
    const char* const names[] = {"DCTO1", "DCTO2", "DCTO3", "DCTO4"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(db::VCC(session, row, names[i]).number(), expected.discounts[i], 1e-5) << i;
    }
    ++lines;
    found = db::SKIPSQL(cursor, row) == 1;
  }
  db::LIBERACURSOR(session, cursor);
  EXPECT_EQ(lines, scale.orders * scale.lines_per_order);

  // Orders added later (as while an export runs) are the next cycle's.
  std::vector<std::string> ids;
  std::string error;
  ASSERT_TRUE(AddOrders(session, pair.destination, scale, scale.orders, 3, &ids, &error)) << error;
  ASSERT_EQ(ids.size(), 3u);
  // The new ids follow straight on from the existing orders.
  EXPECT_EQ(ids[0], OrderId(scale.orders));
  // Only the three new orders are pending, so the first import marked all the others.
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 3);
  std::vector<std::string> again;
  const orders::ImportSummary next = Import(again);
  EXPECT_TRUE(again.empty()) << again[0];
  EXPECT_TRUE(next.committed);
  EXPECT_EQ(next.orders, 3);
  EXPECT_EQ(next.lines, 3 * scale.lines_per_order);
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

// Both imports over one generated set write the same rows, column for column,
// in every table they write: numbers, prices, discounts, values and totals.
TEST_F(LargeSetImportTest, SetBasedAndPerLineImportsWriteTheSameRows) {
  const auto import_and_read = [this](bool per_line) {
    std::vector<std::string> problems;
    cached.Clear();
    orders::ImportOptions options;
    options.per_line = per_line;
    const orders::ImportSummary summary =
        orders::SECUENCIAPDA(session, resolver, ini, problems, clock, options);
    EXPECT_TRUE(summary.committed);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    std::vector<std::string> rows;
    for (const std::string& sql :
         {"SELECT * FROM " + Origin("PDAENCA") + " ORDER BY IDPDAENCA",
          "SELECT * FROM " + Origin("PDADETA") + " ORDER BY IDPDADETA",
          "SELECT * FROM " + Origin("VENDEDORYNOTA") + " ORDER BY VENDEDOR,NUMERONVV",
          "SELECT * FROM " + Destination("CABECERA_PEDIDOS") + " ORDER BY ID_PEDIDO",
          "SELECT * FROM " + Destination("DETALLE_PEDIDOS") +
              " ORDER BY ID_PEDIDO,ID_DETALLE_PEDIDO"}) {
      // Rows of all five tables are collected into one list in a fixed order, so the two runs are
      // compared position by position.
      for (std::string& row : testsupport::RowsAsText(session, sql)) rows.push_back(row);
    }
    return rows;
  };
  const std::vector<std::string> per_line = import_and_read(true);
  // Stops before rebuilding when the first import already failed, because the comparison could
  // only repeat that failure.
  ASSERT_FALSE(HasFailure());
  // The same set again, from scratch.
  testsupport::DropSqlServerPair(session, pair);
  pair = {};
  CreateFilled("GENJ", scale);
  ASSERT_FALSE(HasFatalFailure());
  // The new pair has new names, so ini is pointed at them again.
  ini.cDSN = pair.origin;
  ini.BaseDestino = pair.destination;
  const std::vector<std::string> set_based = import_and_read(false);
  ASSERT_EQ(set_based.size(), per_line.size());
  for (size_t i = 0; i < per_line.size(); ++i) EXPECT_EQ(set_based[i], per_line[i]) << i;
  EXPECT_TRUE(platform.messages.empty()) << platform.Transcript();
}

// Bool() runs the parameterized test once with false and once with true, and the lambda gives each
// case its name.
INSTANTIATE_TEST_SUITE_P(SetBasedAndPerLine, LargeSetImportPathTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PerLine" : "SetBased";
                         });

}  // namespace
}  // namespace datagen
