// The held-orders record (a SQLite file of its own), its problem line, and the
// fingerprint of an order's rows: composed, computed, and read on a real
// server when QV_TEST_SQLSERVER is set.
#include "orders/held_orders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/trace.h"
#include "db/statement.h"
#include "platform/recording_platform.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/order_fixture.h"
#include "support/sqlserver.h"
#include "support/tsql_grammar.h"

namespace orders {
namespace {

using std::chrono::minutes;
using namespace std::chrono_literals;

// A fixed instant used as the base of every hold, try and wait in these tests, so only the offsets
// added to it (29, 30, 31, 40 minutes) decide the results and no test depends on the real clock.
const HeldClock::time_point kNoon = HeldClock::time_point(std::chrono::seconds(1717156800));

// Builds the refusal of order `id` for seller V01 and customer C001. Only the reason and the
// fingerprint vary, because those are what the record compares when the same order is held again.
HeldOrder Refused(const std::string& id, const std::string& reason = "CHECK constraint",
                  const std::string& fingerprint = "f1") {
  HeldOrder order;
  order.order_id = id;
  order.seller = "V01";
  order.customer = "C001";
  order.reason = reason;
  order.fingerprint = fingerprint;
  return order;
}

// Each test gets a fresh directory with the record's path under bases/ inside it. Constructing
// `held` does not create the file, as the no-file test shows.
struct HeldOrdersTest : ::testing::Test {
  std::filesystem::path dir = testsupport::FreshDir("held-orders");
  std::filesystem::path file = dir / "bases" / kHeldOrdersFileName;
  HeldOrders held{file};

  // Lists `record`, failing the current test with the record's own error text when the listing
  // fails, so callers can compare the returned orders directly.
  std::vector<HeldOrder> List(HeldOrders& record) {
    std::vector<HeldOrder> orders;
    EXPECT_TRUE(record.List(&orders)) << record.error();
    return orders;
  }
  // Asks `held` which held orders are still to be left out at `now`. `current` maps an order id to
  // the fingerprint of its rows as read now, and an empty map means the rows were not read. A
  // failed call fails the test.
  std::vector<std::string> Excluded(const std::map<std::string, std::string>& current,
                                    HeldClock::time_point now, minutes wait = 30min) {
    std::vector<std::string> ids;
    EXPECT_TRUE(held.Excluded(current, now, wait, &ids)) << held.error();
    return ids;
  }
};

// The line names the order, seller and customer and appends the driver's text unchanged.
TEST(HeldOrderProblemTest, NamesTheOrderSellerCustomerAndTheDriversText) {
  EXPECT_EQ(HeldOrderProblem("PDA-V01-20240301-0001", "V01", "C001",
                             "[FreeTDS][SQL Server]The INSERT statement conflicted"),
            "Problema -> pedido PDA-V01-20240301-0001 (vendedor V01, cliente C001) rechazado: "
            "[FreeTDS][SQL Server]The INSERT statement conflicted");
  // Values walked from a padded local table print as the order has them.
  EXPECT_EQ(HeldOrderProblem("P-1    ", "V01", "C001         ", ""),
            "Problema -> pedido P-1 (vendedor V01, cliente C001) rechazado: ");
}

// A repeat refusal with the same reason and fingerprint, even through a second HeldOrders on the
// same file, keeps one entry and clears `announce`. Only a new reason sets it again.
TEST_F(HeldOrdersTest, HoldIsKeptAcrossReopeningAndAnnouncedOnce) {
  bool announce = false;
  ASSERT_TRUE(held.Hold(Refused("P-1"), kNoon, &announce)) << held.error();
  EXPECT_TRUE(announce);
  // The record is created readable and writable by its owner only.
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same refusal later: told already; the wait starts again.
  HeldOrders reopened(file);
  ASSERT_TRUE(reopened.Hold(Refused("P-1"), kNoon + 40min, &announce)) << reopened.error();
  EXPECT_FALSE(announce);
  std::vector<HeldOrder> orders = List(reopened);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].order_id, "P-1");
  EXPECT_EQ(orders[0].seller, "V01");
  EXPECT_EQ(orders[0].customer, "C001");
  EXPECT_EQ(orders[0].reason, "CHECK constraint");
  EXPECT_EQ(orders[0].fingerprint, "f1");
  // held_since stays at the first hold while last_tried follows each later one, and the wait is
  // counted from last_tried.
  EXPECT_EQ(orders[0].held_since, kNoon);
  EXPECT_EQ(orders[0].last_tried, kNoon + 40min);

  // Another reason is news.
  ASSERT_TRUE(reopened.Hold(Refused("P-1", "String or binary data would be truncated"),
                            kNoon + 80min, &announce));
  EXPECT_TRUE(announce);
  // Padded as walked from a local table, the id is the same order.
  ASSERT_TRUE(held.Release("P-1   ")) << held.error();
  EXPECT_TRUE(List(held).empty());
  EXPECT_TRUE(held.Release("P-1")) << "releasing what is not held is no failure";
}

// Both orders are held at kNoon with the fingerprints f1 and f2, and every case below starts from
// that state, because Excluded only reads the record.
TEST_F(HeldOrdersTest, ExcludedUntilChangedWaitedForOrAskedFor) {
  ASSERT_TRUE(held.Hold(Refused("P-1", "r", "f1"), kNoon));
  ASSERT_TRUE(held.Hold(Refused("P-2", "r", "f2"), kNoon));
  struct Case {
    const char* what;
    std::map<std::string, std::string> current;
    HeldClock::time_point now;
    minutes wait;
    std::vector<std::string> excluded;
  };
  // An order is left out while its fingerprint is unchanged (or unread) and less than `wait` has
  // passed since its last try. At exactly 30 of 30 minutes it is tried. A wait of 0 leaves nothing
  // out, and a `now` before the last try leaves nothing out either.
  const Case cases[] = {
      {"unchanged, within the wait", {{"P-1", "f1"}, {"P-2", "f2"}}, kNoon + 29min, 30min,
       {"P-1", "P-2"}},
      {"the wait is over", {{"P-1", "f1"}, {"P-2", "f2"}}, kNoon + 30min, 30min, {}},
      {"P-2's rows changed", {{"P-1", "f1"}, {"P-2", "f2b"}}, kNoon + 1min, 30min, {"P-1"}},
      {"rows not read: time alone", {}, kNoon + 1min, 30min, {"P-1", "P-2"}},
      {"a wait of 0: every cycle", {{"P-1", "f1"}}, kNoon, 0min, {}},
      {"the clock was set back", {}, kNoon - 5min, 30min, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Excluded(c.current, c.now, c.wait), c.excluded);
  }

  // --retry-order, from another process: the next cycle tries it.
  HeldOrders other(file);
  // A retry requested through another HeldOrders on the same file is seen by `held`. An id that is
  // not held answers kNotHeld rather than a failure.
  EXPECT_EQ(other.RequestRetry("P-2"), RetryRequest::kSet);
  EXPECT_EQ(other.RequestRetry("P-9"), RetryRequest::kNotHeld);
  EXPECT_EQ(Excluded({}, kNoon + 1min), std::vector<std::string>{"P-1"});
  // Index 1 is P-2 in this listing, and its flag is now set.
  EXPECT_TRUE(List(held)[1].retry_requested);
  // Refused again: the retry is spent and the wait starts from this try.
  ASSERT_TRUE(held.Hold(Refused("P-2", "r", "f2"), kNoon + 2min));
  EXPECT_EQ(Excluded({}, kNoon + 31min), std::vector<std::string>{"P-2"});
  // Tried without a verdict (the cycle ended otherwise): the same.
  EXPECT_EQ(other.RequestRetry("P-1"), RetryRequest::kSet);
  // MarkTried records a try without a verdict. It spends P-1's retry and moves its last try to
  // +20min, so at +31min (11 minutes later) P-1 is left out again beside P-2.
  ASSERT_TRUE(held.MarkTried("P-1", kNoon + 20min));
  EXPECT_EQ(Excluded({}, kNoon + 31min), (std::vector<std::string>{"P-1", "P-2"}));
}

// With no file, every read returns nothing, and the writes that find no row succeed. None of these
// calls creates the file.
TEST_F(HeldOrdersTest, NoFileIsAnEmptyRecordAndReadingDoesNotMakeOne) {
  EXPECT_TRUE(List(held).empty());
  EXPECT_TRUE(Excluded({}, kNoon).empty());
  EXPECT_EQ(held.RequestRetry("P-1"), RetryRequest::kNotHeld);
  EXPECT_TRUE(held.MarkTried("P-1", kNoon));
  EXPECT_TRUE(held.Release("P-1"));
  EXPECT_FALSE(std::filesystem::exists(file));
  // An empty file (a zero-byte SQLite database) becomes the record on a hold.
  std::filesystem::create_directories(file.parent_path());
  // A zero-byte file is read as an empty record, and the next hold turns it into the record.
  testsupport::WriteFile(file, "");
  EXPECT_TRUE(List(held).empty());
  EXPECT_TRUE(held.Hold(Refused("P-1"), kNoon)) << held.error();
  EXPECT_EQ(List(held).size(), 1u);
}

// A file that is not this record is refused by every operation, with the file
// named, and left exactly as it was: no hold is dropped by replacing it.
TEST_F(HeldOrdersTest, UnreadableFileIsReportedAndKept) {
  // Creates an SQLite database at `path` holding whatever `sql` makes, which is a valid database
  // but not this record.
  auto foreign_database = [](const std::filesystem::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
  };
  // Four ways a file fails to be the record: bytes that are not SQLite at all, a real record with
  // its header overwritten, a database without the record's table, and the record's table under
  // format 7. Each comes with the text the error must contain.
  const Case cases[] = {
      {"not SQLite",
       [](const auto& p) { testsupport::WriteFile(p, std::string(4096, 'x')); },
       "file is not a database"},
      {"damaged header",
       [&](const auto& p) {
         HeldOrders(p).Hold(Refused("P-1"), kNoon);
         std::string bytes = testsupport::ReadFile(p);
         // Replacing the first 16 bytes destroys the SQLite header, so the file keeps its hold
         // rows but no longer opens as a database.
         bytes.replace(0, 16, "NOT SQLITE AT AL");
         testsupport::WriteFile(p, bytes);
       },
       "file is not a database"},
      {"another program's database",
       [&](const auto& p) { foreign_database(p, "CREATE TABLE t (x)"); },
       "a database of something else"},
      {"a later format",
       [&](const auto& p) {
         foreign_database(p, "CREATE TABLE held_orders (order_id TEXT); PRAGMA user_version=7");
       },
       "format 7, this program reads format 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty bases/ directory so no earlier case's file is reused.
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    c.make(file);
    // The bytes are taken before any call so the last check can prove that all six refused
    // operations, Hold included, left the file exactly as it was.
    const std::string before = testsupport::ReadFile(file);
    HeldOrders record(file);
    std::vector<HeldOrder> orders;
    std::vector<std::string> ids;
    EXPECT_FALSE(record.List(&orders));
    EXPECT_NE(record.error().find(file.string()), std::string::npos) << record.error();
    EXPECT_NE(record.error().find(c.reason), std::string::npos) << record.error();
    // Besides naming the file and the reason, the error tells the user to move the file aside,
    // because the record never replaces it.
    EXPECT_NE(record.error().find("move it aside"), std::string::npos) << record.error();
    EXPECT_FALSE(record.Excluded({}, kNoon, 30min, &ids));
    EXPECT_FALSE(record.Hold(Refused("P-2"), kNoon));
    EXPECT_FALSE(record.Release("P-1"));
    EXPECT_FALSE(record.MarkTried("P-1", kNoon));
    EXPECT_EQ(record.RequestRetry("P-1"), RetryRequest::kFailed);
    EXPECT_EQ(testsupport::ReadFile(file), before);
  }
}

// A link in place of the record (planted by whoever can write bases/) is
// refused with a reason; the file it names is neither read nor written, and a
// dangling one is not created through.
TEST_F(HeldOrdersTest, SymbolicLinkInPlaceOfTheRecordIsRefused) {
  const auto target = dir / "elsewhere.db";
  // A real record holding P-1 outside bases/ becomes the target of the link.
  ASSERT_TRUE(HeldOrders(target).Hold(Refused("P-1"), kNoon));
  const std::string before = testsupport::ReadFile(target);
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(target, file);
  std::vector<HeldOrder> orders;
  EXPECT_FALSE(held.List(&orders));
  EXPECT_NE(held.error().find("symbolic link"), std::string::npos) << held.error();
  EXPECT_FALSE(held.Hold(Refused("P-2"), kNoon));
  // The target's bytes are unchanged, so neither the refused listing nor the refused hold reached
  // it through the link.
  EXPECT_EQ(testsupport::ReadFile(target), before);

  std::filesystem::remove(file);
  // A dangling link, whose target does not exist yet.
  std::filesystem::create_symlink(dir / "absent.db", file);
  EXPECT_FALSE(held.Hold(Refused("P-2"), kNoon));
  // The refused hold did not create the missing target through the link.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
}

// ---- Fingerprints -------------------------------------------------------------

std::vector<db::Value> Row(const std::string& id, const std::string& product, double quantity) {
  // One line row of five values: order id, customer, product, quantity as a database number, and a
  // null last value.
  return {db::Value::Text(id), db::Value::Text("C001"), db::Value::Text(product),
          db::Value::DbNumber(quantity), db::Value()};
}

TEST(HeldFingerprintTest, ChangesWithAnyValueButNotWithTheRowsOrder) {
  // The rows of two orders give one fingerprint per order id, and P-1's two lines are combined
  // into a single value.
  const auto base = HeldFingerprints({Row("P-1", "P001", 3), Row("P-1", "P002", 2),
                                      Row("P-2", "P003", 4)});
  ASSERT_EQ(base.size(), 2u);
  // Each fingerprint is 16 characters long.
  EXPECT_EQ(base.at("P-1").size(), 16u);
  // The same rows in another order, the id padded as a local table pads it.
  EXPECT_EQ(HeldFingerprints({Row("P-2", "P003", 4), Row("P-1   ", "P002", 2),
                              Row("P-1", "P001", 3)}),
            base);
  struct Case {
    const char* what;
    std::vector<std::vector<db::Value>> p1;
  };
  // The same line with its null last value replaced by empty text, which must fingerprint
  // differently.
  std::vector<db::Value> empty_text = Row("P-1", "P002", 2);
  empty_text[4] = db::Value::Text("");
  const Case cases[] = {
      {"a quantity", {Row("P-1", "P001", 3), Row("P-1", "P002", 2.5)}},
      {"a product", {Row("P-1", "P001", 3), Row("P-1", "P004", 2)}},
      {"a line fewer", {Row("P-1", "P001", 3)}},
      {"a line more", {Row("P-1", "P001", 3), Row("P-1", "P002", 2), Row("P-1", "P002", 2)}},
      {"null became empty text", {Row("P-1", "P001", 3), empty_text}},
  };
  // Each case replaces P-1's rows, and its fingerprint must differ from the base one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(HeldFingerprints(c.p1).at("P-1"), base.at("P-1"));
  }
  // Values are delimited: moving text between two columns is a change.
  EXPECT_NE(HeldFingerprints({{db::Value::Text("P-1"), db::Value::Text("ab"),
                               db::Value::Text("c")}}),
            HeldFingerprints({{db::Value::Text("P-1"), db::Value::Text("a"),
                               db::Value::Text("bc")}}));
}

TEST(HeldFingerprintTest, QueryReadsHeaderAndLinesOfTheGivenOrders) {
  // No ids give an empty query text rather than an IN () list.
  EXPECT_EQ(HeldRowsQuery("VELMORA", {}), "");
  // Ids are trimmed and their quotes doubled, so "P-1  " becomes 'P-1' and O'Hara becomes
  // 'O''Hara'. The database name goes inside brackets.
  const std::string sql = HeldRowsQuery("VELMORA", {"P-1  ", "O'Hara"});
  EXPECT_EQ(sql,
            "SELECT E.ID_PEDIDO,E.ID_CUENTA,E.ID_DIRECCION_ENTREGA,E.ID_VENDEDOR,"
            "E.NOTAS_VENDEDOR,E.HORA_INICIO_PEDIDO,E.HORA_FIN_PEDIDO,E.GPS_LATITUD,"
            "E.GPS_LONGITUD,E.FECHA_INICIO_PEDIDO,E.FECHA_ENTREGA_PEDIDO,"
            "E.MONTO_TOT_PED_C_DTO_S_IMP,E.MON_TOT_PED_C_DTO_IMP,E.TIPO_PEDIDO,"
            "D.ID_DETALLE_PEDIDO,D.CODIGO_ARTICULO,D.ID_LISTA_PRECIO,D.CANTIDAD_PEDIDA,"
            "D.PRECIO_UNITARIO_LISTA,D.PORCENTAJE_DESCUENTO_APLICADO "
            "FROM [VELMORA].dbo.CABECERA_PEDIDOS AS E WITH (NOLOCK) "
            "LEFT JOIN [VELMORA].dbo.DETALLE_PEDIDOS AS D WITH (NOLOCK) ON "
            "D.ID_PEDIDO=E.ID_PEDIDO WHERE E.ID_PEDIDO IN ('P-1','O''Hara') "
            "ORDER BY E.ID_PEDIDO,D.ID_DETALLE_PEDIDO");
  // The composed query must parse under the T-SQL grammar.
  EXPECT_TSQL(sql);
}

// On a real server: the fingerprint read twice is the same, and a changed line
// changes its order's fingerprint only.
TEST(HeldFingerprintServerTest, ChangedLineChangesOnlyItsOrder) {
  // The test is skipped unless a server is configured.
  QV_REQUIRE_SQLSERVER();
  ui::RecordingPlatform platform;
  config::MonitorTrace trace(testsupport::FreshDir("held-fingerprint-trace"));
  db::Session session(platform, trace);
  session.locals.SetDirectory(testsupport::FreshDir("held-fingerprint"));
  testsupport::SqlServerPair pair;
  std::string error;
  // The pair's name carries the process id so runs at the same time on one server do not share
  // tables.
  ASSERT_TRUE(testsupport::CreateSqlServerPair(session, "HLD" + std::to_string(getpid()), &pair,
                                               &error))
      << error;
  using namespace testsupport::order_fixture;
  for (const std::string& statement : FixtureStatements(pair.destination)) {
    ASSERT_TRUE(db::EJECUTESQL(session, statement, &error)) << error << "\n" << statement;
  }
  // An id with no rows at the server gets no entry, so three ids give two fingerprints.
  const std::vector<std::string> ids = {kOrderA, kOrderB, "PDA-NOT-THERE"};
  const auto before = ReadHeldFingerprints(session, pair.destination, ids);
  EXPECT_EQ(before.size(), 2u);
  // Reading again without a change gives the same fingerprints, so a read alone never counts as a
  // change.
  EXPECT_EQ(ReadHeldFingerprints(session, pair.destination, ids), before);
  ASSERT_TRUE(db::EJECUTESQL(session,
                             "UPDATE [" + pair.destination +
                                 "].dbo.DETALLE_PEDIDOS SET CANTIDAD_PEDIDA=CANTIDAD_PEDIDA+1 "
                                 "WHERE ID_PEDIDO='" + kOrderA + "'",
                             &error))
      << error;
  const auto after = ReadHeldFingerprints(session, pair.destination, ids);
  EXPECT_NE(after.at(kOrderA), before.at(kOrderA));
  EXPECT_EQ(after.at(kOrderB), before.at(kOrderB));
  // The reads reported nothing through the platform.
  EXPECT_TRUE(platform.messages.empty());
  testsupport::DropSqlServerPair(session, pair);
}

}  // namespace
}  // namespace orders
