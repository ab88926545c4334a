#include "config/current_statement.h"

#include <atomic>
#include <cstring>

namespace config {

namespace {

// Initial-exec TLS: reading it needs no call into the dynamic loader, which a
// signal handler must not make.
__attribute__((tls_model("initial-exec"))) thread_local char t_text[kCurrentStatementBytes];
// The length is written last and cleared first; the handler that reads it
// interrupts this same thread, so a compiler fence orders the two.
__attribute__((tls_model("initial-exec"))) thread_local size_t t_length = 0;

}  // namespace

void BeginStatement(std::string_view sql) noexcept {
  t_length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const size_t n = sql.size() < kCurrentStatementBytes ? sql.size() : kCurrentStatementBytes;
  std::memcpy(t_text, sql.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_length = n;
}

void EndStatement() noexcept {
  t_length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

size_t CurrentStatement(char* out, size_t size) noexcept {
  size_t n = t_length;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (n > size) n = size;
  std::memcpy(out, t_text, n);
  return n;
}

}  // namespace config
