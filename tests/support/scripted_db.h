// ScriptedConnection: an in-memory database double behind the access layer's
// seam (db::Connection). It records every statement text sent, in order, and
// answers from rules a test adds:
//
//   auto db = std::make_shared<testsupport::ScriptedConnection>();
//   db->On("SELECT TOP 1 ...").Returns({{"RAZON", SQL_VARCHAR, 50, 0}}, {{"Acme"}});
//   db->OnPrefix("INSERT INTO EMPRESAS").Fails("duplicate key").Once();
//   session.OODBC = db;
//   ... run the code ...
//   EXPECT_EQ(db->statements(), (std::vector<std::string>{...}));
//
// Rules are tried in the order added; the first that matches and has uses left
// answers. A statement no rule matches succeeds with no columns and no rows,
// or, with FailUnscripted(), fails with "unscripted statement: " + its text.
// Values are delivered as a driver delivers SQLGetData text: cut to the
// caller's buffer, NULL as NULL, columns of a row only in ascending order.
#pragma once

#include <sql.h>
#include <sqlext.h>  // the SQL type codes scripts use

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace testsupport {

class ScriptedStatement;  // the statements handed out (scripted_db.cc)

using ScriptedValue = std::optional<std::string>;  // nullopt: NULL
using ScriptedRow = std::vector<ScriptedValue>;

class ScriptedConnection : public db::Connection {
 public:
  class Rule {
   public:
    // The statement returns these columns and rows.
    Rule& Returns(std::vector<db::ColumnDescription> columns, std::vector<ScriptedRow> rows);
    // The statement fails (SQL_ERROR) with `message` as its first diagnostic.
    Rule& Fails(std::string message);
    // The statement fails with this state, server error number and message,
    // as the driver reports a server's error (e.g. "40001", 1205 for a
    // deadlock victim, "08S01", 0 for a lost connection).
    Rule& FailsWith(std::string state, SQLINTEGER native, std::string message);
    // The statement fails as one stopped by its time limit: state HYT00 and
    // the driver's "Timeout expired".
    Rule& TimesOut();
    // The statement runs and returns no result set (the default answer).
    Rule& Succeeds();
    // The statement reports `n` affected rows (INSERT, UPDATE, DELETE).
    Rule& Affects(SQLLEN n);
    // The text runs as `n` statements (one result each, every one
    // reporting Affects' rows) and the `n`-th fails with `message`, reached
    // through MoreResults as a driver reports an error of a later statement
    // of a batch (n >= 2; the first result succeeds).
    Rule& FailsAtResult(int n, std::string message);
    // Its `k`-th fetch (1: the first row) and every later one fail
    // (SQL_ERROR, state 08S01, `message`), as a link lost while the rows
    // arrive: the rows before come as scripted.
    Rule& FailsFetch(int k,
                     std::string message = "[FreeTDS][SQL Server]Communication link failure");
    // `action` runs when the rule answers, before the answer, outside the
    // double's lock: a test can hold a statement there (on a latch) while
    // other threads go on.
    Rule& Runs(std::function<void()> action);
    // The rule answers only its first `n` matching statements.
    Rule& Times(int n);
    Rule& Once() { return Times(1); }

   private:
    friend class ScriptedConnection;
    friend class ScriptedStatement;
    std::function<bool(const std::string&)> matches;
    int uses_left = -1;  // -1: unlimited
    std::optional<std::string> failure;
    std::string failure_state = "42000";
    SQLINTEGER failure_native = 0;
    SQLLEN affected = 0;
    int failing_result = 0;  // 0: one result, as the execution answered
    std::string failure_at_result;
    int failing_fetch = 0;   // 0: every fetch succeeds
    std::string fetch_failure;
    std::vector<db::ColumnDescription> columns;
    std::vector<ScriptedRow> rows;
    std::function<void()> action;
  };

  ScriptedConnection() { lSuccess = true; }

  Rule& On(std::string text);                                   // exact text
  Rule& OnPrefix(std::string prefix);                           // text starts with
  Rule& OnRegex(const std::string& pattern);                    // regex_search
  Rule& OnMatch(std::function<bool(const std::string&)> test);  // any predicate

  // Unmatched statements fail with "unscripted statement: " + text.
  void FailUnscripted(bool on = true) { state_->fail_unscripted = on; }
  // The next `n` statement allocations fail (SQL_ERROR, no statement).
  void FailAllocations(int n = 1) { state_->failing_allocations = n; }

  // Every statement text executed, in order.
  const std::vector<std::string>& statements() const { return state_->statements; }
  // Statements allocated and not yet freed (freed by Free or destruction).
  int open_statements() const { return state_->open_statements; }
  bool ended() const { return state_->ended; }

  std::shared_ptr<db::Statement> AllocateStatement(SQLRETURN* rc) override;
  void End() override {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->ended = true;
  }

  // Shared with the statements handed out, so they outlive the connection.
  // Statements of one double may be run from more than one thread (a cycle's
  // worker and the test), so recording and matching hold `lock`.
  struct State {
    std::mutex lock;
    std::vector<std::unique_ptr<Rule>> rules;
    std::vector<std::string> statements;
    bool fail_unscripted = false;
    int failing_allocations = 0;
    int open_statements = 0;
    bool ended = false;
  };

 private:
  Rule& Add(std::function<bool(const std::string&)> test);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testsupport
