#include "support/failing_statements.h"

#include <utility>

#include "support/forwarding_statement.h"

namespace testsupport {
namespace {

// A real statement, except that a chosen text fails unsent.
class MaybeFailingStatement : public ForwardingStatement {
 public:
  MaybeFailingStatement(std::shared_ptr<db::Statement> real,
                        std::shared_ptr<FailingStatements::State> state)
      : ForwardingStatement(std::move(real)), state_(std::move(state)) {}

  SQLRETURN ExecDirect(const std::string& sql) override {
    refused_.reset();
    for (const auto& failure : state_->failures) {
      if (failure.text != sql) continue;
      state_->refused.push_back(sql);
      refused_ = std::make_unique<db::Diagnostic>(failure.diagnostic);
      return SQL_ERROR;
    }
    return real().ExecDirect(sql);
  }
  db::Diagnostic FirstDiagnostic() override {
    return refused_ ? *refused_ : real().FirstDiagnostic();
  }

 private:
  std::shared_ptr<FailingStatements::State> state_;
  std::unique_ptr<db::Diagnostic> refused_;
};

}  // namespace

FailingStatements::FailingStatements(std::shared_ptr<db::Connection> real)
    : real_(std::move(real)) {
  lSuccess = real_->lSuccess;
}

void FailingStatements::Fail(std::string text, std::string state, std::string message) {
  db::Diagnostic diagnostic;
  diagnostic.status = SQL_SUCCESS;
  diagnostic.state = std::move(state);
  diagnostic.message = std::move(message);
  state_->failures.push_back({std::move(text), std::move(diagnostic)});
}

std::shared_ptr<db::Statement> FailingStatements::AllocateStatement(SQLRETURN* rc) {
  std::shared_ptr<db::Statement> real = real_->AllocateStatement(rc);
  if (!real) return nullptr;
  return std::make_shared<MaybeFailingStatement>(std::move(real), state_);
}

}  // namespace testsupport
