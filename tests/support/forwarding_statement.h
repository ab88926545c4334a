// ForwardingStatement: a statement that hands every call to a real one. Test
// wrappers derive from it and override only what they change (what is sent,
// what a failure says), so a new Statement call needs forwarding once.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "db/connection.h"

namespace testsupport {

class ForwardingStatement : public db::Statement {
 public:
  explicit ForwardingStatement(std::shared_ptr<db::Statement> real) : real_(std::move(real)) {}

  SQLRETURN ExecDirect(const std::string& sql) override { return real_->ExecDirect(sql); }
  SQLRETURN Fetch() override { return real_->Fetch(); }
  SQLRETURN NumResultCols(SQLSMALLINT* count) override { return real_->NumResultCols(count); }
  SQLRETURN DescribeCol(SQLUSMALLINT column, db::ColumnDescription* out) override {
    return real_->DescribeCol(column, out);
  }
  SQLRETURN GetText(SQLUSMALLINT column, size_t max_bytes, std::string* text,
                    bool* is_null) override {
    return real_->GetText(column, max_bytes, text, is_null);
  }
  SQLRETURN RowCount(SQLLEN* count) override { return real_->RowCount(count); }
  SQLRETURN MoreResults() override { return real_->MoreResults(); }
  db::Diagnostic FirstDiagnostic() override { return real_->FirstDiagnostic(); }
  void Free() override { real_->Free(); }
  bool freed() const override { return real_->freed(); }

 protected:
  db::Statement& real() { return *real_; }

 private:
  std::shared_ptr<db::Statement> real_;
};

}  // namespace testsupport
