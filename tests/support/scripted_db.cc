/*
 * Implements the statement double and the rule builder behind ScriptedConnection. On, OnPrefix,
 * OnRegex and OnMatch append a Rule to the shared State, and AllocateStatement hands out
 * ScriptedStatements that hold the same State. ExecDirect records each text, picks the first
 * matching rule with uses left, and copies its answer into the statement's own cursor fields.
 * Fetch, GetText, MoreResults and RowCount then read only those fields. The State mutex guards the
 * rules, the record and the counters; each statement's cursor is its own and is not locked.
 */
#include "support/scripted_db.h"

#include <regex>
#include <utility>

namespace testsupport {

using Rule = ScriptedConnection::Rule;
using State = ScriptedConnection::State;

// A statement answered from the script. Errors carry a diagnostic as a driver
// would: state and message of the last failed call.
class ScriptedStatement : public db::Statement {
 public:
  // Counts the handle as open; Free's decrement is the other half, so open_statements is the
  // number of live handles.
  explicit ScriptedStatement(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->open_statements;
  }
  // Free is guarded by freed_, so an explicit Free followed by destruction decrements only once.
  ~ScriptedStatement() override { Free(); }

  // Every cursor field is reset first, so a second execution on the same statement never shows
  // rows or failures left over from the first.
  SQLRETURN ExecDirect(const std::string& sql) override {
    if (freed_) return SQL_INVALID_HANDLE;
    executed_ = true;
    columns_.clear();
    rows_.clear();
    row_ = -1;
    affected_ = 0;
    fetches_ = 0;
    failing_fetch_ = 0;
    result_ = 1;
    failing_result_ = 0;
    Rule* answer = nullptr;
    bool fail_unscripted = false;
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->statements.push_back(sql);
      for (const auto& rule : state_->rules) {
        // A rule at 0 uses is spent and skipped; one at -1 never decrements and so answers every
        // match.
        if (rule->uses_left == 0 || !rule->matches(sql)) continue;
        if (rule->uses_left > 0) --rule->uses_left;
        answer = rule.get();
        // The action is copied out so it runs after the lock is released; an action that blocks
        // then does not stall other threads' statements.
        action = rule->action;
        break;
      }
      fail_unscripted = state_->fail_unscripted;
    }
    if (action) action();
    if (answer != nullptr) {
      // A failing rule returns before its columns are copied, so a failed statement has no columns
      // and no rows.
      if (answer->failure) {
        return Error(answer->failure_state.c_str(), *answer->failure, answer->failure_native);
      }
      columns_ = answer->columns;
      rows_ = answer->rows;
      affected_ = answer->affected;
      failing_fetch_ = answer->failing_fetch;
      failing_result_ = answer->failing_result;
      result_failure_ = answer->failure_at_result;
      fetch_failure_ = answer->fetch_failure;
      return SQL_SUCCESS;
    }
    if (fail_unscripted) return Error("42000", "unscripted statement: " + sql);
    return SQL_SUCCESS;
  }

  SQLRETURN RowCount(SQLLEN* count) override {
    if (freed_) return SQL_INVALID_HANDLE;
    *count = affected_;
    return SQL_SUCCESS;
  }

  SQLRETURN MoreResults() override {
    if (freed_) return SQL_INVALID_HANDLE;
    // result_ starts at 1 and failing_result_ at 0, so a plain answer gives SQL_NO_DATA at once;
    // with FailsAtResult(3), the first call moves to result 2 and succeeds, and the second fails
    // at result 3.
    if (result_ >= failing_result_) return SQL_NO_DATA;
    ++result_;
    columns_.clear();
    rows_.clear();
    row_ = -1;
    if (result_ == failing_result_) {
      affected_ = 0;
      // affected_ is kept for the results before the failing one, so each of them reports the
      // rule's Affects count.
      failing_result_ = 0;  // the results end with the failing one
      return Error("42000", result_failure_);
    }
    return SQL_SUCCESS;
  }

  SQLRETURN Fetch() override {
    if (freed_) return SQL_INVALID_HANDLE;
    if (!executed_) return Error("HY010", "Function sequence error");
    // fetches_ counts every call; with FailsFetch(2) and three rows, the first fetch reads row 0,
    // and the second and all later fetches fail, since the count keeps rising past 2.
    if (failing_fetch_ > 0 && ++fetches_ >= failing_fetch_) {
      // The cursor is parked past the rows, so a GetText after the failure gets "Invalid cursor
      // state".
      row_ = static_cast<int>(rows_.size());  // off the rows: nothing to read
      return Error("08S01", fetch_failure_);
    }
    if (row_ + 1 >= static_cast<int>(rows_.size())) {
      row_ = static_cast<int>(rows_.size());
      return SQL_NO_DATA;
    }
    ++row_;
    // Each new row allows its columns to be read again from column 1.
    last_read_ = 0;
    return SQL_SUCCESS;
  }

  SQLRETURN NumResultCols(SQLSMALLINT* count) override {
    if (freed_) return SQL_INVALID_HANDLE;
    if (!executed_) return Error("HY010", "Function sequence error");
    *count = static_cast<SQLSMALLINT>(columns_.size());
    return SQL_SUCCESS;
  }

  SQLRETURN DescribeCol(SQLUSMALLINT column, db::ColumnDescription* out) override {
    if (freed_) return SQL_INVALID_HANDLE;
    if (column < 1 || column > columns_.size()) {
      return Error("07009", "Invalid descriptor index");
    }
    *out = columns_[column - 1];
    return SQL_SUCCESS;
  }

  SQLRETURN GetText(SQLUSMALLINT column, size_t max_bytes, std::string* text,
                    bool* is_null) override {
    // The outputs are cleared before any check, so even on an error the caller never sees text
    // from an earlier call.
    text->clear();
    *is_null = false;
    if (freed_) return SQL_INVALID_HANDLE;
    if (row_ < 0 || row_ >= static_cast<int>(rows_.size())) {
      return Error("24000", "Invalid cursor state");
    }
    // Like a forward-only driver: each column once, in ascending order.
    if (column < 1 || column > columns_.size() || column <= last_read_) {
      return Error("07009", "Invalid descriptor index");
    }
    last_read_ = column;
    const ScriptedRow& row = rows_[row_];
    // A row shorter than the column list reads its missing trailing values as NULL.
    const ScriptedValue value = column <= row.size() ? row[column - 1] : std::nullopt;
    if (!value) {
      *is_null = true;
      return SQL_SUCCESS;
    }
    // The buffer keeps its last byte for the terminator.
    const size_t room = max_bytes > 0 ? max_bytes - 1 : 0;
    *text = value->substr(0, room);
    return value->size() > room ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }

  // Until the first error this returns the initial status SQL_NO_DATA with empty fields.
  db::Diagnostic FirstDiagnostic() override { return diagnostic_; }

  void Free() override {
    if (freed_) return;
    freed_ = true;
    std::lock_guard<std::mutex> hold(state_->lock);
    --state_->open_statements;
  }
  bool freed() const override { return freed_; }

 private:
  SQLRETURN Error(const char* sql_state, std::string message, SQLINTEGER native = 0) {
    // Status SQL_SUCCESS, unlike the initial SQL_NO_DATA, is what marks the diagnostic as filled
    // in.
    diagnostic_.status = SQL_SUCCESS;
    diagnostic_.state = sql_state;
    diagnostic_.native_error = native;
    diagnostic_.message = std::move(message);
    return SQL_ERROR;
  }

  std::shared_ptr<State> state_;
  bool freed_ = false;
  bool executed_ = false;
  std::vector<db::ColumnDescription> columns_;
  std::vector<ScriptedRow> rows_;
  int row_ = -1;
  SQLUSMALLINT last_read_ = 0;
  SQLLEN affected_ = 0;
  int result_ = 1;
  int failing_result_ = 0;
  std::string result_failure_;
  int fetches_ = 0;
  int failing_fetch_ = 0;
  std::string fetch_failure_;
  db::Diagnostic diagnostic_{SQL_NO_DATA, "", 0, ""};
};

Rule& Rule::Returns(std::vector<db::ColumnDescription> result_columns,
                    std::vector<ScriptedRow> result_rows) {
  // Clearing the failure lets Returns override an earlier Fails on the same rule; the failure
  // state and native number are kept.
  failure.reset();
  columns = std::move(result_columns);
  rows = std::move(result_rows);
  return *this;
}

// Only the message is set, so the state stays "42000" unless FailsWith set another one before.
Rule& Rule::Fails(std::string message) {
  failure = std::move(message);
  return *this;
}

Rule& Rule::FailsWith(std::string state, SQLINTEGER native, std::string message) {
  failure = std::move(message);
  failure_state = std::move(state);
  failure_native = native;
  return *this;
}

// The native error number is left as it was, 0 unless FailsWith set one.
Rule& Rule::TimesOut() {
  failure = "[FreeTDS][SQL Server]Timeout expired";
  failure_state = "HYT00";
  return *this;
}

// Resets only the failure, columns and rows; Affects, FailsAtResult, FailsFetch, Runs and Times
// settings stay.
Rule& Rule::Succeeds() {
  failure.reset();
  columns.clear();
  rows.clear();
  return *this;
}

Rule& Rule::Affects(SQLLEN n) {
  affected = n;
  return *this;
}

Rule& Rule::FailsAtResult(int n, std::string message) {
  failing_result = n;
  failure_at_result = std::move(message);
  return *this;
}

Rule& Rule::FailsFetch(int k, std::string message) {
  failing_fetch = k;
  fetch_failure = std::move(message);
  return *this;
}

Rule& Rule::Runs(std::function<void()> run) {
  action = std::move(run);
  return *this;
}

// Times(0) disables the rule at once, and a negative value other than -1 never reaches 0, so it
// also acts as unlimited.
Rule& Rule::Times(int n) {
  uses_left = n;
  return *this;
}

Rule& ScriptedConnection::Add(std::function<bool(const std::string&)> test) {
  // Rules are held by unique_ptr, so the Rule& returned stays valid when later additions grow the
  // vector.
  state_->rules.push_back(std::make_unique<Rule>());
  state_->rules.back()->matches = std::move(test);
  return *state_->rules.back();
}

Rule& ScriptedConnection::On(std::string text) {
  return Add([text = std::move(text)](const std::string& sql) { return sql == text; });
}

// If the text is shorter than the prefix, compare returns nonzero and the rule does not match.
Rule& ScriptedConnection::OnPrefix(std::string prefix) {
  return Add([prefix = std::move(prefix)](const std::string& sql) {
    return sql.compare(0, prefix.size(), prefix) == 0;
  });
}

Rule& ScriptedConnection::OnRegex(const std::string& pattern) {
  // The pattern is compiled once when the rule is added; regex_search matches anywhere in the
  // text, so anchors are needed for a whole-text match.
  return Add([re = std::regex(pattern)](const std::string& sql) {
    return std::regex_search(sql, re);
  });
}

Rule& ScriptedConnection::OnMatch(std::function<bool(const std::string&)> test) {
  return Add(std::move(test));
}

std::shared_ptr<db::Statement> ScriptedConnection::AllocateStatement(SQLRETURN* rc) {
  std::unique_lock<std::mutex> hold(state_->lock);
  // An ended connection has no handle to allocate on, as with ODBC.
  SQLRETURN result = state_->ended ? SQL_INVALID_HANDLE : SQL_SUCCESS;
  if (result == SQL_SUCCESS && state_->failing_allocations > 0) {
    --state_->failing_allocations;
    result = SQL_ERROR;
  }
  // The lock must be released before the statement is built, because its constructor locks the
  // same non-recursive mutex.
  hold.unlock();
  // rc may be null when the caller only checks the returned pointer.
  if (rc) *rc = result;
  if (result != SQL_SUCCESS) return nullptr;
  return std::make_shared<ScriptedStatement>(state_);
}

}  // namespace testsupport
