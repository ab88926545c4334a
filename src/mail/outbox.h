// Messages that could not be delivered wait in an outbox folder of the
// program directory, one file per message (written atomically, mode 0600),
// so that they survive restarts. Each is tried again after growing pauses
// (1, 2, 4 ... minutes, at most 60). The outbox holds at most kMaxMessages
// messages and none older than kMaxAgeDays days; dropping one is reported.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace mail {

inline constexpr const char* kOutboxFolder = "correo_pendiente";
inline constexpr size_t kMaxMessages = 500;
inline constexpr int kMaxAgeDays = 7;

// What a message needs to be sent again by any transport.
struct PendingMail {
  std::string id;                       // the file's stem; set by Put
  std::vector<std::string> recipients;  // addresses
  std::string subject;                  // for the line that reports a drop
  std::string mime;                     // the composed message (message.h)
  std::string html;                     // the page, for a command transport
  std::time_t created = 0;
  std::time_t next_attempt = 0;
  int attempts = 0;                     // failed attempts so far
  std::string last_error;
};

// The pause after `attempts` failed attempts: 1, 2, 4 ... minutes, at most 60
// (1 for a count below 1).
int RetryPauseMinutes(int attempts);

class Outbox {
 public:
  // `folder` is made (mode 0700) on the first Put.
  explicit Outbox(std::filesystem::path folder);

  // Stores `mail` after a failed attempt at `now` (attempts counted, the next
  // attempt set), under a new id unless `mail.id` is set (then it replaces
  // that file; an id is letters, digits, '.', '-', '_' and names nothing
  // outside the folder). False with `error` when the file cannot be written.
  // Texts that are not UTF-8 are kept byte for byte.
  bool Put(PendingMail mail, std::time_t now, std::string& error);
  // The messages whose next attempt is due at `now`, oldest first. A file
  // that cannot be read is renamed "<name>.ilegible" (kept for a person, and
  // not read again) and named once in `problems`; so is one whose recipients
  // are not all addresses (recipients.h).
  std::vector<PendingMail> Due(std::time_t now, std::vector<std::string>& problems) const;
  // Removes a delivered message.
  bool Remove(const std::string& id, std::string& error);
  // Drops messages older than kMaxAgeDays, then the oldest beyond
  // kMaxMessages; one line per dropped message in `dropped`:
  // "Correo descartado sin entregar: <subject or id>, creado <local time>".
  void Prune(std::time_t now, std::vector<std::string>& dropped);
  size_t Count() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace mail
