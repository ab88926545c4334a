/*
 * Keeps the held-orders record in a SQLite file and fingerprints what the destination holds of
 * each order. Each HeldOrders operation builds its own RecordFile and goes through OpenRecord,
 * which refuses links, checks integrity and format, and creates the file and its table only when
 * Hold asks for it; the connection closes when the RecordFile leaves scope. Order ids, sellers and
 * customers pass through Key before they are stored, bound or compared, so padded and unpadded
 * forms meet. HeldRowsQuery feeds ReadHeldFingerprints, whose rows HeldFingerprints turns into one
 * digest per order, and Excluded compares those digests with the ones Hold stored.
 */
#include "orders/held_orders.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "db/cursor.h"
#include "db/literals.h"

namespace orders {
namespace {

namespace fs = std::filesystem;

// The record's layout; PRAGMA user_version carries it.
constexpr int kFormat = 1;
// Another process (--retry-order) may hold the file for a moment.
constexpr int kBusyMillis = 5000;

// Times are whole seconds from Seconds; retry_requested is 0 or 1, set by RequestRetry and cleared
// again by Hold and MarkTried.
constexpr const char* kCreateTable =
    "CREATE TABLE held_orders ("
    "order_id TEXT PRIMARY KEY NOT NULL, seller TEXT NOT NULL, customer TEXT NOT NULL, "
    "reason TEXT NOT NULL, held_since INTEGER NOT NULL, last_tried INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, retry_requested INTEGER NOT NULL DEFAULT 0)";
// ReadRow reads these by position, so reordering them must move ReadRow's indexes too; OpenRecord
// also selects exactly these columns to prove the table has them.
constexpr const char* kColumns =
    "order_id, seller, customer, reason, held_since, last_tried, fingerprint, retry_requested";

// The columns the import reads of an order, in the order HeldRowsQuery gives
// them: the header's, then the line's.
constexpr const char* kHeaderColumns[] = {
    "ID_PEDIDO",          "ID_CUENTA",           "ID_DIRECCION_ENTREGA",
    "ID_VENDEDOR",        "NOTAS_VENDEDOR",      "HORA_INICIO_PEDIDO",
    "HORA_FIN_PEDIDO",    "GPS_LATITUD",         "GPS_LONGITUD",
    "FECHA_INICIO_PEDIDO", "FECHA_ENTREGA_PEDIDO", "MONTO_TOT_PED_C_DTO_S_IMP",
    "MON_TOT_PED_C_DTO_IMP", "TIPO_PEDIDO"};
// For an order without lines the LEFT JOIN leaves these columns empty, so such an order still
// gives one row.
constexpr const char* kLineColumns[] = {"ID_DETALLE_PEDIDO", "CODIGO_ARTICULO",
                                        "ID_LISTA_PRECIO", "CANTIDAD_PEDIDA",
                                        "PRECIO_UNITARIO_LISTA",
                                        "PORCENTAJE_DESCUENTO_APLICADO"};

// Order ids compare as the server compares varchar: trailing blanks do not
// count (a value walked from a local table comes padded to its width).
std::string Key(const std::string& id) {
  // Only spaces are trimmed: "A12  " gives "A12", and an id of blanks alone gives an empty key.
  const size_t end = id.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : id.substr(0, end + 1);
}

// Truncates to whole seconds; FromSeconds turns the stored number back, so any fraction of a
// second is lost in the record.
int64_t Seconds(HeldClock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

HeldClock::time_point FromSeconds(int64_t seconds) {
  return HeldClock::time_point(std::chrono::seconds(seconds));
}

// 64-bit FNV-1a: a change detector, not a protection against forgery.
std::string Digest(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  // Bytes are folded in as unsigned values, so texts with bytes above 127 hash the same wherever
  // char is signed.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // Sixteen hex digits and the terminator: every digest is exactly 16 lowercase hex characters,
  // zero-padded.
  char out[17];
  std::snprintf(out, sizeof out, "%016" PRIx64, hash);
  return out;
}

// A value as unambiguous text: its kind, then its content (texts with their
// length, so that no separator inside a text can fake a boundary). Texts lose
// their trailing blanks, as the server compares them: a value read padded
// from a local table is the same value.
std::string Canonical(const db::Value& value) {
  switch (value.kind()) {
    case db::Value::Kind::kText: {
      const std::string text = Key(value.text());
      // The length counts the trimmed text, e.g. "AB  " gives "T2:AB;", so a padded and an
      // unpadded value canonicalize alike.
      return "T" + std::to_string(text.size()) + ":" + text + ";";
    }
    case db::Value::Kind::kNumber: {
      char number[40];
      // %.17g keeps enough digits to tell any two different doubles apart, so a changed number
      // always changes the text.
      std::snprintf(number, sizeof number, "%.17g", value.number());
      return std::string("F") + number + ";";
    }
    case db::Value::Kind::kDate: {
      const db::Date d = value.date();
      // Year, month and day packed into one number; month and day stay below 100, so the fields
      // cannot run into each other.
      return "D" + std::to_string(d.year * 10000 + d.month * 100 + d.day) + ";";
    }
    case db::Value::Kind::kLogical:
      return value.logical() ? "L1;" : "L0;";
    case db::Value::Kind::kNone:
      break;
  }
  // kNone ends here and becomes "N;".
  return "N;";
}

// One open connection to the record file, closed with its owner.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile() { sqlite3_close(db_); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // Returned by reference so sqlite3_open_v2 can write the handle in; the destructor then closes
  // whatever was written, also after a failed open.
  sqlite3*& handle() { return db_; }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement, finalized with its owner.
class Query {
 public:
  // A failed prepare leaves ok_ false; Step then answers SQLITE_ERROR without running anything,
  // and the caller takes the reason from sqlite3_errmsg.
  Query(sqlite3* db, const std::string& sql) {
    ok_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                             nullptr) == SQLITE_OK;
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as Key(order_id) can be
  // bound safely past its lifetime.
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int index, int64_t number) { sqlite3_bind_int64(stmt_, index, number); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string Text(int column) const {
    // The text is fetched before its byte count, the order SQLite needs for the count to match
    // that text; a NULL column reads as an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), bytes) : std::string();
  }
  int64_t Number(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// Only success is reported; callers read sqlite3_errmsg on the same handle straight after, before
// another call replaces it.
bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool IsDamage(int code) {
  // Extended result codes keep the primary code in the low byte, so the extended variants of
  // SQLITE_CORRUPT match too.
  code &= 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Whether opening found the record, found no record (absent or empty file,
// and not asked to create one), or failed.
enum class Opened { kRecord, kNone, kFailed };

// Column indexes follow kColumns; the two times come back through FromSeconds.
HeldOrder ReadRow(const Query& q) {
  HeldOrder order;
  order.order_id = q.Text(0);
  order.seller = q.Text(1);
  order.customer = q.Text(2);
  order.reason = q.Text(3);
  order.held_since = FromSeconds(q.Number(4));
  order.last_tried = FromSeconds(q.Number(5));
  order.fingerprint = q.Text(6);
  order.retry_requested = q.Number(7) != 0;
  return order;
}

}  // namespace

std::string HeldOrderProblem(const std::string& order_id, const std::string& seller,
                             const std::string& customer, const std::string& reason) {
  // Id, seller and customer are trimmed by Key; the reason is shown as given.
  return "Problema -> pedido " + Key(order_id) + " (vendedor " + Key(seller) + ", cliente " +
         Key(customer) + ") rechazado: " + reason;
}

std::string HeldRowsQuery(const std::string& destination_base,
                          const std::vector<std::string>& order_ids) {
  // No ids would give an empty IN list, which the server rejects; ReadHeldFingerprints treats the
  // empty text as nothing to read.
  if (order_ids.empty()) return std::string();
  const std::string dest = db::BracketName(destination_base) + ".dbo.";
  std::string columns;
  for (const char* c : kHeaderColumns) {
    // Only the first header column goes without a comma, and each line column adds one:
    // "E.ID_PEDIDO,E.ID_CUENTA,...,D.ID_DETALLE_PEDIDO".
    columns += std::string(columns.empty() ? "" : ",") + "E." + c;
  }
  for (const char* c : kLineColumns) columns += std::string(",D.") + c;
  std::string ids;
  for (const std::string& id : order_ids) {
    // Each id is trimmed before quoting, so the IN list matches the trimmed ids the record keeps.
    ids += (ids.empty() ? "" : ",") + db::QuoteText(Key(id));
  }
  return "SELECT " + columns + " FROM " + dest + "CABECERA_PEDIDOS AS E WITH (NOLOCK)" +
         " LEFT JOIN " + dest + "DETALLE_PEDIDOS AS D WITH (NOLOCK) ON D.ID_PEDIDO=E.ID_PEDIDO" +
         " WHERE E.ID_PEDIDO IN (" + ids + ") ORDER BY E.ID_PEDIDO,D.ID_DETALLE_PEDIDO";
}

std::map<std::string, std::string> HeldFingerprints(
    const std::vector<std::vector<db::Value>>& rows) {
  std::map<std::string, std::vector<std::string>> texts;
  for (const std::vector<db::Value>& row : rows) {
    // Rows are grouped by their first value, ID_PEDIDO, trimmed by Key, so the map's keys are the
    // ids that Hold stores and Excluded looks up.
    if (row.empty()) continue;
    std::string text;
    for (const db::Value& value : row) text += Canonical(value);
    texts[Key(row.front().text())].push_back(std::move(text));
  }
  std::map<std::string, std::string> fingerprints;
  for (auto& [id, order_rows] : texts) {
    // Sorting makes the digest independent of the order rows arrive in; the row count comes first,
    // then each row's canonical text on its own line.
    std::sort(order_rows.begin(), order_rows.end());
    std::string all = std::to_string(order_rows.size()) + "\n";
    for (const std::string& text : order_rows) all += text + "\n";
    fingerprints[id] = Digest(all);
  }
  return fingerprints;
}

std::map<std::string, std::string> ReadHeldFingerprints(
    db::Session& session, const std::string& destination_base,
    const std::vector<std::string>& order_ids) {
  const std::string sql = HeldRowsQuery(destination_base, order_ids);
  if (sql.empty()) return {};
  db::SqlRow row;
  bool found = false;
  // found tells whether a first row came; a query that fails yields no cursor or no row, so the
  // orders simply get no fingerprint.
  db::Cursor cursor = db::CREARCURSOR(session, row, sql, found);
  std::vector<std::vector<db::Value>> rows;
  if (cursor && found) {
    do {
      db::VCT(row);
      std::vector<db::Value> values;
      values.reserve(row.size());
      for (const db::SqlColumn& column : row) values.push_back(column.value);
      rows.push_back(std::move(values));
    } while (db::SKIPSQL(cursor, row) == 1);
  }
  // The cursor is released after reading, whether or not any row came.
  db::LIBERACURSOR(session, cursor);
  return HeldFingerprints(rows);
}

HeldOrders::HeldOrders(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

// Opens the record file `path`. With `create`, a missing file is made (mode
// 0600) and an empty one gets the record's table; without, either is kNone.
// Anything that is not this record is refused and left untouched.
Opened OpenRecord(const fs::path& path, bool create, RecordFile& record, std::string& error) {
  const std::string name = path.string();
  auto fail = [&](const std::string& what) {
    error = "held orders record " + name + ": " + what;
    return Opened::kFailed;
  };
  // Used where the file itself is not a readable record; its message tells the operator to move
  // the file aside, while fail reports passing errors such as a lock.
  auto unreadable = [&](const std::string& what) {
    error = "held orders record " + name + " is unreadable (" + what +
            "); it is kept as it is: move it aside to start a new record";
    return Opened::kFailed;
  };

  std::error_code ec;
  // A symbolic link in its place is refused, never followed (nor created
  // through, when it dangles).
  if (fs::is_symlink(path, ec)) return fail("it is a symbolic link: refused");
  const bool exists = fs::exists(path, ec);
  if (ec) return fail(ec.message());
  if (!exists) {
    if (!create) return Opened::kNone;
    fs::create_directories(path.parent_path(), ec);
    // O_EXCL with O_NOFOLLOW creates the file with mode 0600 or fails; EEXIST means another
    // process made it first, and that file is then opened like any existing one.
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fail(std::strerror(errno));
    if (fd >= 0) ::close(fd);
  }
  // Without SQLITE_OPEN_CREATE SQLite never makes the file itself, so a record file only ever
  // comes from the open above.
  if (sqlite3_open_v2(name.c_str(), &record.handle(),
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    return fail(record.get() ? sqlite3_errmsg(record.get()) : "cannot be opened");
  }
  sqlite3* db = record.get();
  // A lock held by another process is waited on for up to kBusyMillis before a step reports busy.
  sqlite3_busy_timeout(db, kBusyMillis);

  {
    // quick_check answers a single row "ok" when the file is sound; otherwise its first row names
    // the damage, and a step failing with NOTADB or CORRUPT means the file is not a database at
    // all.
    Query check(db, "PRAGMA quick_check");
    const int step = check.Step();
    if (step != SQLITE_ROW) {
      const std::string why = sqlite3_errmsg(db);
      return IsDamage(sqlite3_extended_errcode(db)) ? unreadable(why) : fail(why);
    }
    if (check.Text(0) != "ok") return unreadable("damaged: " + check.Text(0));
  }
  auto version = [db]() -> int64_t {
    Query q(db, "PRAGMA user_version");
    return q.Step() == SQLITE_ROW ? q.Number(0) : -1;
  };
  auto tables = [db]() -> int64_t {
    Query q(db, "SELECT COUNT(*) FROM sqlite_master");
    return q.Step() == SQLITE_ROW ? q.Number(0) : -1;
  };
  int64_t format = version();
  // Version 0 with no schema objects is an empty database, such as the zero-byte file just
  // created; version 0 with any table is some other program's database.
  if (format == 0 && tables() == 0) {
    if (!create) return Opened::kNone;
    // Two processes may meet here: the check is made again inside the write
    // transaction.
    if (!Exec(db, "BEGIN IMMEDIATE")) return fail(sqlite3_errmsg(db));
    // If another process created the table between the two checks, this one commits an empty
    // transaction and then reads that process's version.
    if (version() == 0 && tables() == 0) {
      const std::string stamp = "PRAGMA user_version=" + std::to_string(kFormat);
      if (!Exec(db, kCreateTable) || !Exec(db, stamp.c_str())) {
        const std::string why = sqlite3_errmsg(db);
        Exec(db, "ROLLBACK");
        return fail(why);
      }
    }
    if (!Exec(db, "COMMIT")) {
      const std::string why = sqlite3_errmsg(db);
      Exec(db, "ROLLBACK");
      return fail(why);
    }
    format = version();
  }
  if (format != kFormat) {
    if (format < 0) return fail(sqlite3_errmsg(db));
    if (format == 0) return unreadable("a database of something else, not this record");
    return unreadable("format " + std::to_string(format) + ", this program reads format " +
                      std::to_string(kFormat));
  }
  // LIMIT 0 lets the prepare check every column of kColumns without reading a row.
  Query columns(db, std::string("SELECT ") + kColumns + " FROM held_orders LIMIT 0");
  if (!columns.ok()) return unreadable(sqlite3_errmsg(db));
  return Opened::kRecord;
}

}  // namespace

bool HeldOrders::Hold(const HeldOrder& order, HeldClock::time_point now, bool* announce) {
  // announce stays false on every path that fails.
  if (announce) *announce = false;
  RecordFile record;
  if (OpenRecord(file_, true, record, error_) != Opened::kRecord) return false;
  sqlite3* db = record.get();
  const std::string id = Key(order.order_id);
  // The write lock is taken before the SELECT, so the row seen and the INSERT or UPDATE chosen
  // cannot be split by another process.
  if (!Exec(db, "BEGIN IMMEDIATE")) {
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(db);
    return false;
  }
  bool held_before = false;
  std::string reason_before;
  bool ok = true;
  {
    Query q(db, "SELECT reason FROM held_orders WHERE order_id=?1");
    q.Bind(1, id);
    const int step = q.Step();
    if (step == SQLITE_ROW) {
      held_before = true;
      reason_before = q.Text(0);
    } else {
      // SQLITE_DONE means no row and the order is new; any other code fails the hold.
      ok = step == SQLITE_DONE;
    }
  }
  if (ok) {
    // The UPDATE leaves held_since untouched, while the INSERT binds ?5 to both held_since and
    // last_tried.
    Query write(db, held_before
                        ? "UPDATE held_orders SET seller=?2, customer=?3, reason=?4, "
                          "last_tried=?5, fingerprint=?6, retry_requested=0 WHERE order_id=?1"
                        : "INSERT INTO held_orders (order_id, seller, customer, reason, "
                          "held_since, last_tried, fingerprint, retry_requested) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, 0)");
    write.Bind(1, id);
    write.Bind(2, Key(order.seller));
    write.Bind(3, Key(order.customer));
    write.Bind(4, order.reason);
    write.Bind(5, static_cast<int64_t>(Seconds(now)));
    write.Bind(6, order.fingerprint);
    ok = write.Step() == SQLITE_DONE;
  }
  // A failed write or commit rolls back, so the record keeps its earlier state and error_ names
  // the file.
  if (!ok || !Exec(db, "COMMIT")) {
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(db);
    Exec(db, "ROLLBACK");
    return false;
  }
  // Reasons compare as exact text: holding again with the same reason gives false, so no second
  // problem line is written.
  if (announce) *announce = !held_before || reason_before != order.reason;
  return true;
}

bool HeldOrders::Release(const std::string& order_id) {
  RecordFile record;
  const Opened opened = OpenRecord(file_, false, record, error_);
  // kNone, no file or an empty one, means nothing is held and counts as success; kFailed returns
  // false with error_ already set by OpenRecord.
  if (opened != Opened::kRecord) return opened == Opened::kNone;
  Query q(record.get(), "DELETE FROM held_orders WHERE order_id=?1");
  q.Bind(1, Key(order_id));
  // Deleting an id that is not held still ends in SQLITE_DONE, which counts as success.
  if (q.Step() != SQLITE_DONE) {
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(record.get());
    return false;
  }
  return true;
}

bool HeldOrders::List(std::vector<HeldOrder>* orders) {
  orders->clear();
  RecordFile record;
  const Opened opened = OpenRecord(file_, false, record, error_);
  if (opened != Opened::kRecord) return opened == Opened::kNone;
  Query q(record.get(), std::string("SELECT ") + kColumns + " FROM held_orders ORDER BY order_id");
  int step;
  while ((step = q.Step()) == SQLITE_ROW) orders->push_back(ReadRow(q));
  // A step ending in an error drops the rows read so far, so callers never act on half a record.
  if (step != SQLITE_DONE) {
    orders->clear();
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(record.get());
    return false;
  }
  return true;
}

bool HeldOrders::Excluded(const std::map<std::string, std::string>& current,
                          HeldClock::time_point now, std::chrono::minutes retry_after,
                          std::vector<std::string>* order_ids) {
  order_ids->clear();
  std::vector<HeldOrder> held;
  if (!List(&held)) return false;
  for (const HeldOrder& order : held) {
    // With retry_after of 30 minutes, an order last tried 10 minutes ago, with no retry asked and
    // an unchanged fingerprint, stays excluded; at 30 minutes it is let through.
    if (order.retry_requested) continue;
    // A clock set back behind the last try would hold the order for as long
    // as it was set back: such a try counts as long ago.
    if (now < order.last_tried || now - order.last_tried >= retry_after) continue;
    // current must be keyed by trimmed ids, as HeldFingerprints keys it, since the record holds
    // ids trimmed by Key.
    const auto it = current.find(order.order_id);
    if (it != current.end() && it->second != order.fingerprint) continue;
    order_ids->push_back(order.order_id);
  }
  return true;
}

bool HeldOrders::MarkTried(const std::string& order_id, HeldClock::time_point now) {
  RecordFile record;
  const Opened opened = OpenRecord(file_, false, record, error_);
  // As in Release, a missing or empty record is no failure.
  if (opened != Opened::kRecord) return opened == Opened::kNone;
  Query q(record.get(),
          "UPDATE held_orders SET last_tried=?2, retry_requested=0 WHERE order_id=?1");
  q.Bind(1, Key(order_id));
  q.Bind(2, static_cast<int64_t>(Seconds(now)));
  if (q.Step() != SQLITE_DONE) {
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(record.get());
    return false;
  }
  return true;
}

RetryRequest HeldOrders::RequestRetry(const std::string& order_id) {
  RecordFile record;
  const Opened opened = OpenRecord(file_, false, record, error_);
  // No record file means the order cannot be held.
  if (opened == Opened::kNone) return RetryRequest::kNotHeld;
  if (opened == Opened::kFailed) return RetryRequest::kFailed;
  Query q(record.get(), "UPDATE held_orders SET retry_requested=1 WHERE order_id=?1");
  q.Bind(1, Key(order_id));
  if (q.Step() != SQLITE_DONE) {
    error_ = "held orders record " + file_.string() + ": " + sqlite3_errmsg(record.get());
    return RetryRequest::kFailed;
  }
  // sqlite3_changes counts the rows this UPDATE touched, so 0 means the id is not in the record.
  return sqlite3_changes(record.get()) > 0 ? RetryRequest::kSet : RetryRequest::kNotHeld;
}

}  // namespace orders
