#include "orders/numbering.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "db/cursor.h"
#include "db/failure.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/statement.h"

namespace orders {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the trailing run of digits of `text` starts (text.size() when none).
size_t RunStart(const std::string& text) {
  size_t start = text.size();
  while (start > 0 && IsDigit(text[start - 1])) --start;
  return start;
}

// Values read from char columns arrive padded to the column's width.
std::string RightTrim(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::string FailedNumberingText(const std::string& statement, const std::string& driverText) {
  return "Numeración no resuelta, falló la consulta: " + statement + " -> " + driverText;
}

std::string VALSGTECAR(const std::string& text) {
  const size_t start = RunStart(text);
  if (start == text.size()) return text;
  // Add one digit by digit from the right, so runs of any length work.
  std::string run = text.substr(start);
  size_t i = run.size();
  while (i > 0) {
    --i;
    if (run[i] != '9') {
      ++run[i];
      return text.substr(0, start) + run;
    }
    run[i] = '0';
  }
  return text.substr(0, start) + "1" + run;
}

bool HasSuccessor(const std::string& text) {
  const size_t start = RunStart(text);
  if (start == text.size()) return false;
  return text.find_first_not_of('9', start) != std::string::npos;
}

std::string MaxNumberQuery(const std::string& seller) {
  return "SELECT COALESCE(MAX(NUMERONVV),'0000000000') AS MAXNUDO FROM VENDEDORYNOTA WITH "
         "(NOLOCK) WHERE VENDEDOR=" +
         db::QuoteText(seller) + " ";
}

std::string RecordNumberStatement(const std::string& seller, const std::string& number) {
  return "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES (" + db::QuoteText(seller) +
         "," + db::QuoteText(number) + ") ";
}

std::string ExhaustedCounterText(const std::string& seller) {
  return "Numeración agotada para el vendedor " + RightTrim(seller) +
         ": su contador no tiene siguiente número";
}

DocumentNumbering::DocumentNumbering(db::Session& session, std::string inboxTable)
    : session_(session), inbox_table_(std::move(inboxTable)) {}

std::optional<bool> DocumentNumbering::Taken(const std::string& seller,
                                             const std::string& customer,
                                             const std::string& candidate,
                                             std::string* errorText) {
  if (given_.count({customer, candidate}) != 0) return true;
  // A check that failed cannot say the number is free.
  const auto failed = [&](const std::string& statement) -> std::optional<bool> {
    if (errorText) *errorText = FailedNumberingText(statement, session_.last_failure.message);
    return std::nullopt;
  };
  db::SqlRow row;
  const std::vector<db::Value> key{db::Value::Text(seller), db::Value::Text(candidate)};
  if (db::SEEKSQL(session_, "VENDEDORYNOTA", row, {"VENDEDOR", "NUMERONVV"}, key)) {
    return true;
  }
  if (session_.LastFailed()) {
    return failed(db::SeekStatement("VENDEDORYNOTA", {"VENDEDOR", "NUMERONVV"}, key));
  }
  // The inbox is read as the import's own insert reads it (any company).
  db::SqlRow inbox;
  const std::string sql = "SELECT TOP 1 IDPDAENCA FROM " + inbox_table_ +
                          " WITH (NOLOCK) WHERE TIDO='NVV' AND NUDO=" +
                          db::QuoteText(candidate) + " AND ENDO=" + db::QuoteText(customer);
  if (db::SeekRow(session_, sql, inbox)) return true;
  if (session_.LastFailed()) return failed(sql);
  return false;
}

bool DocumentNumbering::DANUMEDOCPDA(const std::string& seller, const std::string& rawCustomer,
                                     std::string* number, std::string* errorText) {
  const std::string customer = RightTrim(rawCustomer);
  std::string candidate = kFirstNumber;
  {
    db::SqlRow row;
    bool found = false;
    const std::string sql = MaxNumberQuery(seller);
    db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found);
    // A failed maximum query ends the import: the transaction may be gone at
    // the server (a deadlock victim's, say), and numbers taken from the first
    // one on would be written outside it.
    if (!cursor || session_.LastFailed()) {
      if (errorText) *errorText = FailedNumberingText(sql, session_.last_failure.message);
      db::LIBERACURSOR(session_, cursor);
      return false;
    }
    if (found) {
      const std::string greatest = RightTrim(db::VCC(session_, row, "MAXNUDO").text());
      if (!HasSuccessor(greatest)) {
        db::LIBERACURSOR(session_, cursor);
        if (errorText) *errorText = ExhaustedCounterText(seller);
        return false;
      }
      candidate = VALSGTECAR(greatest);
    }
    db::LIBERACURSOR(session_, cursor);
  }

  int collisions = 0;
  for (;;) {
    const std::optional<bool> taken = Taken(seller, customer, candidate, errorText);
    if (!taken) return false;
    if (!*taken) break;
    if (++collisions > kMaxTakenNumbers) {
      if (errorText) errorText->clear();
      return false;
    }
    if (!HasSuccessor(candidate)) {
      if (errorText) *errorText = ExhaustedCounterText(seller);
      return false;
    }
    candidate = VALSGTECAR(candidate);
  }

  if (!db::EJECUTESQL(session_, RecordNumberStatement(seller, candidate), errorText)) {
    return false;
  }
  given_.insert({customer, candidate});
  *number = candidate;
  return true;
}

namespace {

// Checks of candidates that go on before the rest is numbered one by one.
constexpr int kMaxCheckRounds = 8;
constexpr size_t kRowsPerStatement = 1000;

}  // namespace

bool DocumentNumbering::Record(
    const std::vector<std::pair<std::string, std::string>>& seller_numbers,
    std::string* errorText) {
  for (size_t start = 0; start < seller_numbers.size(); start += kRowsPerStatement) {
    const size_t end = std::min(seller_numbers.size(), start + kRowsPerStatement);
    std::string sql = "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES ";
    for (size_t i = start; i < end; ++i) {
      sql += (i > start ? ",(" : "(") + db::QuoteText(seller_numbers[i].first) + "," +
             db::QuoteText(seller_numbers[i].second) + ")";
    }
    if (!db::EJECUTESQL(session_, sql, errorText)) return false;
  }
  return true;
}

bool DocumentNumbering::NumberAll(const std::vector<std::pair<std::string, std::string>>& orders,
                                  std::vector<std::string>* numbers, std::string* errorText) {
  numbers->assign(orders.size(), std::string());
  // The greatest number of every seller, as MaxNumberQuery reads it.
  std::vector<std::string> sellers;
  std::map<std::string, size_t> seller_index;
  for (const auto& order : orders) {
    if (seller_index.emplace(order.first, sellers.size()).second) sellers.push_back(order.first);
  }
  std::vector<std::optional<std::string>> greatest(sellers.size());
  {
    std::string values;
    for (size_t i = 0; i < sellers.size(); ++i) {
      values += (i > 0 ? ",(" : "(") + std::to_string(i) + "," + db::QuoteText(sellers[i]) + ")";
    }
    const std::string sql =
        "SELECT V.QV_I,(SELECT COALESCE(MAX(NUMERONVV),'0000000000') FROM VENDEDORYNOTA WITH "
        "(NOLOCK) WHERE VENDEDOR=V.QV_1) AS MAXNUDO FROM (VALUES " + values +
        ") AS V(QV_I,QV_1)";
    db::SqlRow row;
    bool more = false;
    db::Cursor cursor = sellers.empty() ? nullptr : db::CREARCURSOR(session_, row, sql, more, true);
    int next = cursor && more ? 1 : 0;
    std::string fetch_error;
    for (; next == 1; next = db::SKIPSQL(cursor, row, &fetch_error)) {
      const double at = db::VCC(session_, row, "QV_I").number();
      if (at >= 0 && at < static_cast<double>(sellers.size())) {
        greatest[static_cast<size_t>(at)] = RightTrim(db::VCC(session_, row, "MAXNUDO").text());
      }
    }
    // A read that failed part way: every order goes one by one, which reads
    // each maximum again and ends the import if it fails again.
    if (session_.LastFailed()) greatest.assign(sellers.size(), std::nullopt);
    db::LIBERACURSOR(session_, cursor);
    if (next == db::kFetchFailed) {
      if (errorText) *errorText = db::FetchFailureText(fetch_error, sql);
      return false;
    }
  }

  // Facts learnt from the checks: (seller, number) recorded, (number,
  // customer) in the inbox. Nothing is written while numbers are settled,
  // so the facts hold throughout.
  std::set<std::pair<std::string, std::string>> seller_taken, inbox_taken;
  size_t settled = 0;
  // A seller whose maximum was not read sends every order to the one-by-one
  // numbering, which reads (and reports) it again.
  const bool all_read = std::all_of(greatest.begin(), greatest.end(),
                                    [](const auto& g) { return g.has_value(); });
  for (int round = 0; all_read && round < kMaxCheckRounds && settled < orders.size(); ++round) {
    std::vector<std::string> top(sellers.size());
    for (size_t i = 0; i < sellers.size(); ++i) top[i] = *greatest[i];
    // Each unsettled order's number if no candidate still unchecked is taken.
    auto given = given_;
    std::vector<std::string> guess(orders.size());
    for (size_t j = settled; j < orders.size(); ++j) {
      const std::string& seller = orders[j].first;
      const std::string customer = RightTrim(orders[j].second);
      std::string& base = top[seller_index[seller]];
      if (!HasSuccessor(base)) {
        if (j == settled) {
          if (errorText) *errorText = ExhaustedCounterText(seller);
          return false;
        }
        break;  // settled in a later round, after the orders before it
      }
      std::string candidate = VALSGTECAR(base);
      int collisions = 0;
      bool failed = false;
      while (given.count({customer, candidate}) != 0 ||
             seller_taken.count({seller, candidate}) != 0 ||
             inbox_taken.count({candidate, customer}) != 0) {
        if (++collisions > kMaxTakenNumbers) {
          if (errorText) errorText->clear();
          failed = true;
          break;
        }
        if (!HasSuccessor(candidate)) {
          if (errorText) *errorText = ExhaustedCounterText(seller);
          failed = true;
          break;
        }
        candidate = VALSGTECAR(candidate);
      }
      // Only taken numbers known for certain were skipped: the failure stands
      // when every order before it is settled.
      if (failed) {
        if (j == settled) return false;
        break;
      }
      guess[j] = candidate;
      given.insert({customer, candidate});
      base = candidate;
    }
    // Which guesses are taken.
    std::string values;
    size_t guessed = settled;
    for (; guessed < orders.size() && !guess[guessed].empty(); ++guessed) {
      values += (guessed > settled ? ",(" : "(") + std::to_string(guessed) + "," +
                db::QuoteText(orders[guessed].first) + "," + db::QuoteText(guess[guessed]) + "," +
                db::QuoteText(RightTrim(orders[guessed].second)) + ")";
    }
    if (guessed == settled) break;
    const std::string sql =
        "SELECT V.QV_I,CASE WHEN EXISTS (SELECT 1 FROM VENDEDORYNOTA WITH (NOLOCK) WHERE "
        "VENDEDOR=V.QV_1 AND NUMERONVV=V.QV_2) THEN 1 ELSE 0 END AS EN_VENDEDOR,CASE WHEN EXISTS "
        "(SELECT 1 FROM " + inbox_table_ + " WITH (NOLOCK) WHERE TIDO='NVV' AND NUDO=V.QV_2 AND "
        "ENDO=V.QV_3) THEN 1 ELSE 0 END AS EN_BANDEJA FROM (VALUES " + values +
        ") AS V(QV_I,QV_1,QV_2,QV_3) WHERE EXISTS (SELECT 1 FROM VENDEDORYNOTA WITH (NOLOCK) "
        "WHERE VENDEDOR=V.QV_1 AND NUMERONVV=V.QV_2) OR EXISTS (SELECT 1 FROM " + inbox_table_ +
        " WITH (NOLOCK) WHERE TIDO='NVV' AND NUDO=V.QV_2 AND ENDO=V.QV_3)";
    db::SqlRow row;
    bool more = false;
    db::Cursor cursor = db::CREARCURSOR(session_, row, sql, more, true);
    if (!cursor) break;
    size_t first_taken = guessed;
    int next = more ? 1 : 0;
    std::string fetch_error;
    for (; next == 1; next = db::SKIPSQL(cursor, row, &fetch_error)) {
      const double at = db::VCC(session_, row, "QV_I").number();
      if (!(at >= static_cast<double>(settled) && at < static_cast<double>(guessed))) continue;
      const size_t j = static_cast<size_t>(at);
      if (db::VCC(session_, row, "EN_VENDEDOR").number() != 0) {
        seller_taken.insert({orders[j].first, guess[j]});
      }
      if (db::VCC(session_, row, "EN_BANDEJA").number() != 0) {
        inbox_taken.insert({guess[j], RightTrim(orders[j].second)});
      }
      first_taken = std::min(first_taken, j);
    }
    // A check that failed (at its first fetch or part way) cannot say which
    // guesses are free: none is settled, and the rest goes one by one.
    const bool checked = !session_.LastFailed();
    db::LIBERACURSOR(session_, cursor);
    // A check read part way has not seen every taken number: no guess can
    // be trusted.
    if (next == db::kFetchFailed) {
      if (errorText) *errorText = db::FetchFailureText(fetch_error, sql);
      return false;
    }
    if (!checked) break;
    // The guesses before the first taken one are the numbers.
    for (size_t j = settled; j < first_taken; ++j) {
      (*numbers)[j] = guess[j];
      given_.insert({RightTrim(orders[j].second), guess[j]});
      greatest[seller_index[orders[j].first]] = guess[j];
    }
    settled = first_taken;
  }

  std::vector<std::pair<std::string, std::string>> recorded;
  for (size_t j = 0; j < settled; ++j) recorded.push_back({orders[j].first, (*numbers)[j]});
  if (!Record(recorded, errorText)) return false;
  // The rest one by one, now that the settled numbers are recorded.
  for (size_t j = settled; j < orders.size(); ++j) {
    if (!DANUMEDOCPDA(orders[j].first, orders[j].second, &(*numbers)[j], errorText)) return false;
  }
  return true;
}

}  // namespace orders
