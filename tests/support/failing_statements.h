// FailingStatements: a real connection with chosen statements made to fail,
// for failures a server gives only under load (a deadlock, a lock time-out)
// in tests that otherwise run on a real server. A statement whose text is one
// of the chosen ones is not sent: it fails with the given state and message as
// its first diagnostic. Every other statement goes to the real connection.
//
//   auto failing = std::make_shared<testsupport::FailingStatements>(session.OODBC);
//   failing->Fail("DELETE FROM #PASO_FE ...", "40001", "Transaction ... deadlocked ...");
//   session.OODBC = failing;
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"

namespace testsupport {

class FailingStatements : public db::Connection {
 public:
  explicit FailingStatements(std::shared_ptr<db::Connection> real);

  // The statement with exactly this text fails from now on.
  void Fail(std::string text, std::string state, std::string message);
  // Texts that were made to fail, in the order they were refused.
  const std::vector<std::string>& refused() const { return state_->refused; }

  std::shared_ptr<db::Statement> AllocateStatement(SQLRETURN* rc) override;
  void End() override { real_->End(); }

  struct Failure {
    std::string text;
    db::Diagnostic diagnostic;
  };
  struct State {
    std::vector<Failure> failures;
    std::vector<std::string> refused;
  };

 private:
  std::shared_ptr<db::Connection> real_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testsupport
