// Local temporary tables: GENDBF copies a real cursor (SQLite ODBC driver),
// values keep their kinds through the table's storage, NET_USE gives up on a
// table another connection holds, CIERRABORRA and Create clean up.
#include "db/local_tables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "db/cursor.h"
#include "db_fixture.h"

namespace {

namespace fs = std::filesystem;
using db::Date;
using db::FieldList;
using db::FieldSpec;
using db::LocalTable;
using db::Value;

// Every table file of a test goes under dir_/tmp of that test's fresh folder. TableFile builds the
// path the tests expect, from the name upper-cased by the caller plus .sqlite.
class LocalTablesTest : public dbtest::DbTest {
 protected:
  LocalTablesTest() { session_.locals.SetDirectory(dir_ / "tmp"); }

  db::LocalTables& locals() { return session_.locals; }
  fs::path TableFile(const std::string& upper_name) {
    return dir_ / "tmp" / (upper_name + ".sqlite");
  }
};

// Each entry is a name, a kind letter, a width and a decimal count: a 4-wide character code and a
// 19,5 numeric amount.
const FieldList kTwoFields = {{"CODE", 'C', 4, 0}, {"AMOUNT", 'N', 19, 5}};

// Holds a table's file the way another process would: its own SQLite
// connection with the exclusive lock taken.
class ForeignHolder {
 public:
  // EXPECT is used here because a constructor cannot stop the test. The exclusive lock lasts until
  // the destructor commits and closes, so the holder's scope sets how long the table stays held.
  explicit ForeignHolder(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  ~ForeignHolder() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(LocalTablesTest, GendbfCopiesThreeRowsWithConvertedValues) {
  Connect(env_.sqlite_dsn);
  Exec("CREATE TABLE LT_THREE (NAME varchar(10), QTY numeric(10,2), DAY date, NOTE varchar(6))");
  Exec("INSERT INTO LT_THREE VALUES ('ABC', 1.5, '2023-01-16', 'x')");
  // This row's DAY and NOTE are NULL. Ordering by DAY puts it first, so the first record read is
  // O'Brien.
  Exec("INSERT INTO LT_THREE VALUES ('O''Brien', 12.345678, NULL, NULL)");
  Exec("INSERT INTO LT_THREE VALUES ('', -2, '2024-02-29', 'zz')");

  db::SqlRow row;
  bool found = false;
  db::Cursor cursor =
      db::CREARCURSOR(session_, row, "SELECT * FROM LT_THREE ORDER BY DAY", found);
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(found);
  // The pointer changes are cleared after the cursor opens, so only GENDBF's changes are checked:
  // one switch on and two switches off.
  platform_.pointer_changes.clear();
  // "PasoE" is the name of the local table. With close=true it must not stay open afterwards. The
  // single extra logical field is appended after the cursor's columns.
  ASSERT_TRUE(db::GENDBF(session_, cursor, row, "PasoE", /*close=*/true, "",
                         {{"EXTRA", 'L', 1, 0}}, true, found));
  db::LIBERACURSOR(session_, cursor);
  EXPECT_EQ(platform_.pointer_changes, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(platform_.messages.empty());
  EXPECT_EQ(locals().Find("PasoE"), nullptr) << "closed by GENDBF";

  // Read back from storage, in a fresh open and through another alias.
  ASSERT_TRUE(locals().NET_USE("PasoE", "e"));
  LocalTable* t = locals().Find("E");
  ASSERT_NE(t, nullptr);
  FieldList expected_fields;
  // ESTR derives the field list from the row's columns. That list, plus the extra field, is the
  // schema the stored table must match.
  db::ESTR(row, expected_fields);
  expected_fields.push_back({"EXTRA", 'L', 1, 0});
  ASSERT_EQ(t->fields().size(), expected_fields.size());
  for (size_t i = 0; i < expected_fields.size(); ++i) {
    EXPECT_EQ(t->fields()[i].name, expected_fields[i].name);
    EXPECT_EQ(t->fields()[i].kind, expected_fields[i].kind);
    EXPECT_EQ(t->fields()[i].width, expected_fields[i].width);
  }
  EXPECT_EQ(t->fields()[0].kind, 'C');
  EXPECT_EQ(t->fields()[1].kind, 'N');
  EXPECT_EQ(t->fields()[2].kind, 'D');
  ASSERT_EQ(t->RecordCount(), 3u);

  // SQLite orders the NULL date first.
  EXPECT_EQ(t->Get("name"), Value::Text("O'Brien   "));
  EXPECT_TRUE(t->Get("QTY").from_database());
  // 12.345678 comes back rounded to five decimals and still marked as coming from the database.
  EXPECT_DOUBLE_EQ(t->Get("QTY").number(), 12.34568);
  EXPECT_EQ(t->Get("DAY"), Value::EmptyDate());
  // The NULL in the varchar(6) column reads as six blanks, not as an empty value.
  EXPECT_EQ(t->Get("NOTE"), Value::Text("      ")) << "a null reads as the column's blanks";
  EXPECT_EQ(t->Get("EXTRA"), Value::Logical(false)) << "extra fields start blank";
  t->Skip();
  EXPECT_EQ(t->Get(size_t{0}), Value::Text("ABC       "));
  EXPECT_EQ(t->Get(1), Value::DbNumber(1.5));
  EXPECT_EQ(t->Get(2), Value::FromDate(Date{2023, 1, 16}));
  t->Skip();
  // The empty string in NAME reads as the full ten blanks of the column.
  EXPECT_EQ(t->Get(size_t{0}), Value::Text("          "));
  EXPECT_EQ(t->Get(1), Value::DbNumber(-2));
  EXPECT_EQ(t->Get(2), Value::FromDate(Date{2024, 2, 29}));
  EXPECT_FALSE(t->Eof());
  t->Skip();
  EXPECT_TRUE(t->Eof());
  t->GoTop();
  EXPECT_EQ(t->Get("NAME"), Value::Text("O'Brien   "));
  // Closing the alias e removes the work area but keeps the file. Only closing by the stored name
  // PasoE deletes the file.
  EXPECT_TRUE(locals().CIERRABORRA("e"));
  EXPECT_EQ(locals().Find("e"), nullptr);
  EXPECT_TRUE(fs::exists(TableFile("PASOE"))) << "only what is stored for the name e goes";
  EXPECT_TRUE(locals().CIERRABORRA("PasoE"));
  EXPECT_FALSE(fs::exists(TableFile("PASOE")));
}

TEST_F(LocalTablesTest, GendbfOfAnEmptyResultGivesAnEmptyTableWithTheFieldList) {
  Connect(env_.sqlite_dsn);
  Exec("CREATE TABLE LT_EMPTY (CODE varchar(8), N integer)");
  db::SqlRow row;
  bool found = true;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT CODE, N FROM LT_EMPTY", found);
  ASSERT_TRUE(cursor);
  ASSERT_FALSE(found);
  // The result is empty and found is false, yet GENDBF still succeeds and builds the table with
  // the cursor's columns. With close=false the table is left open.
  ASSERT_TRUE(db::GENDBF(session_, cursor, row, "Paso", /*close=*/false, "", {}, true, found));
  db::LIBERACURSOR(session_, cursor);

  LocalTable* t = locals().Find("PASO");
  ASSERT_NE(t, nullptr) << "left open";
  ASSERT_EQ(t->fields().size(), 2u);
  EXPECT_EQ(t->fields()[0].name, "CODE");
  EXPECT_EQ(t->fields()[0].width, 8);
  EXPECT_EQ(t->fields()[1].name, "N");
  EXPECT_EQ(t->fields()[1].kind, 'N');
  EXPECT_EQ(t->RecordCount(), 0u);
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(locals().CIERRABORRA("Paso"));
  EXPECT_EQ(locals().Find("Paso"), nullptr);
  EXPECT_FALSE(fs::exists(TableFile("PASO")));
}

TEST_F(LocalTablesTest, ValuesKeepTheirKindsThroughStorage) {
  // The five kinds are character, numeric, date, logical and memo, the last written as M with
  // width 10.
  ASSERT_TRUE(locals().Create("Kinds", {{"A", 'C', 5, 0}, {"B", 'N', 19, 5}, {"C", 'D', 8, 0},
                                        {"D", 'L', 1, 0}, {"E", 'M', 10, 0}}));
  const std::vector<std::vector<Value>> records = {
      {Value::Text("ab   "), Value::DbNumber(1.5), Value::FromDate(Date{2024, 1, 31}),
       Value::Logical(true), Value::Text("ñandú\r\n'x'")},
      {Value::Text(""), Value::Number(-0.25), Value::EmptyDate(), Value::Logical(false),
       Value()},
  };
  ASSERT_TRUE(locals().NET_USE("Kinds"));
  LocalTable* t = locals().Find("kinds");
  ASSERT_NE(t, nullptr);
  for (const auto& record : records) {
    // Append adds a record and makes it current, and Set fills it field by field by index.
    t->Append();
    for (size_t i = 0; i < record.size(); ++i) t->Set(i, record[i]);
  }
  t->Append();  // left blank
  locals().Close("KINDS");

  ASSERT_TRUE(locals().NET_USE("kinds"));
  t = locals().Find("Kinds");
  ASSERT_EQ(t->RecordCount(), 3u);
  for (const auto& record : records) {
    for (size_t i = 0; i < record.size(); ++i) EXPECT_EQ(t->Get(i), record[i]) << i;
    // from_database tells DbNumber apart from Number, and this check proves storage keeps that
    // flag per record.
    EXPECT_EQ(t->Get(size_t{1}).from_database(), record[1].from_database());
    t->Skip();
  }
  // The blank third record reads as five blanks, zero, the empty date, false and empty memo text.
  EXPECT_EQ(t->Get("A"), Value::Text("     "));
  EXPECT_EQ(t->Get("B"), Value::Number(0));
  EXPECT_EQ(t->Get("C"), Value::EmptyDate());
  EXPECT_EQ(t->Get("D"), Value::Logical(false));
  EXPECT_EQ(t->Get("E"), Value::Text(""));
  EXPECT_EQ(t->FieldIndex("missing"), -1);

  // Changing a record already stored, then appending after it.
  t->GoTop();
  t->Set("a", Value::Text("new  "));
  t->GoTop();
  EXPECT_EQ(t->Get("A"), Value::Text("new  "));
  t->Append();
  EXPECT_EQ(t->RecordCount(), 4u);
  EXPECT_TRUE(t->error().empty()) << t->error();
  locals().Close("Kinds");
  ASSERT_TRUE(locals().NET_USE("KINDS"));
  EXPECT_EQ(locals().Find("KINDS")->RecordCount(), 4u);
  EXPECT_EQ(locals().Find("KINDS")->Get("A"), Value::Text("new  "));
}

// While another connection holds the lock, NET_USE fails and leaves no work area behind. Once the
// holder's block ends, the open succeeds.
TEST_F(LocalTablesTest, NetUseGivesUpOnATableHeldOpenElsewhere) {
  ASSERT_TRUE(locals().Create("Held", kTwoFields));
  {
    ForeignHolder holder(TableFile("HELD"));
    EXPECT_FALSE(locals().NET_USE("Held"));
    EXPECT_EQ(locals().Find("Held"), nullptr);
  }
  ASSERT_TRUE(locals().NET_USE("Held")) << "free again once the holder let go";

  // Our own open is exclusive too: a second set of work areas cannot open it.
  db::LocalTables other;
  other.SetDirectory(dir_ / "tmp");
  EXPECT_FALSE(other.NET_USE("Held"));
  locals().Close("Held");
  EXPECT_TRUE(other.NET_USE("Held"));

  EXPECT_FALSE(locals().NET_USE("NeverCreated"));
}

TEST_F(LocalTablesTest, CreateReplacesALeftoverAndCierraborraIsHarmless) {
  fs::create_directories(dir_ / "tmp");
  std::ofstream(TableFile("PASO"), std::ios::binary) << "left by an interrupted run";
  std::ofstream(TableFile("OTHER"), std::ios::binary) << "someone else's";

  // Closing a name never created, or an empty name, still reports success and deletes none of the
  // files written above.
  EXPECT_TRUE(locals().CIERRABORRA("NeverCreated"));
  EXPECT_TRUE(locals().CIERRABORRA(""));
  EXPECT_TRUE(fs::exists(TableFile("OTHER")));
  EXPECT_TRUE(fs::exists(TableFile("PASO")));

  // Create succeeds over the garbage PASO file an interrupted run left, and the reopened table has
  // no records.
  ASSERT_TRUE(locals().Create("Paso", kTwoFields));
  ASSERT_TRUE(locals().NET_USE("paso", "P"));
  LocalTable* t = locals().Find("p");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RecordCount(), 0u);
  t->Append();
  t->Set("CODE", Value::Text("01  "));

  // Creating it again while open replaces it too.
  ASSERT_TRUE(locals().Create("PASO", {{"ONLY", 'C', 2, 0}}));
  EXPECT_EQ(locals().Find("P"), nullptr);
  ASSERT_TRUE(locals().NET_USE("Paso"));
  EXPECT_EQ(locals().Find("Paso")->fields().size(), 1u);
  EXPECT_EQ(locals().Find("Paso")->RecordCount(), 0u);

  // A name that climbs out of tmp, or an empty name, is refused, and nothing is written outside
  // the folder.
  EXPECT_FALSE(locals().Create("../escape", kTwoFields));
  EXPECT_FALSE(locals().Create("", kTwoFields));
  EXPECT_FALSE(fs::exists(dir_ / "ESCAPE.sqlite"));
  // The first byte of "someone else's" proves OTHER was never rewritten.
  EXPECT_EQ(std::ifstream(TableFile("OTHER")).get(), 's') << "untouched";
}

// A link in place of a table file (planted in tmp/ by whoever can write it)
// is not opened through: the table it names is left as it was.
TEST_F(LocalTablesTest, ASymbolicLinkInPlaceOfATableIsNotOpened) {
  ASSERT_TRUE(locals().Create("Real", kTwoFields));
  // LINK points at a valid, empty table. The test expects it refused anyway, while REAL still
  // opens unchanged.
  fs::create_symlink(TableFile("REAL"), TableFile("LINK"));
  EXPECT_FALSE(locals().NET_USE("Link"));
  EXPECT_EQ(locals().Find("Link"), nullptr);
  ASSERT_TRUE(locals().NET_USE("Real"));
  EXPECT_EQ(locals().Find("Real")->RecordCount(), 0u);
}

}  // namespace
