/*
 * Keeps undelivered messages as one JSON file each in a folder, so they can be retried after a
 * restart. Put counts a failed attempt, schedules the next one through RetryPauseMinutes and
 * writes the file atomically with mode 0600. Due and Prune both load through LoadAll and Parse;
 * only Due sets unreadable files aside, and Prune deletes through Remove. Parse checks recipients
 * again, because a file may have been edited. Texts that are not valid UTF-8 are stored as base64
 * under a suffixed key and decoded on load.
 */
#include "mail/outbox.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "mail/encoding.h"
#include "mail/recipients.h"

namespace mail {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kExtension = ".json";
// A set-aside file such as "x.json.ilegible" has the extension ".ilegible", so IsMessageFile skips
// it from then on.
constexpr const char* kSetAside = ".ilegible";
// A message file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2,
    // 1110xxxx is 3, 11110xxx is 4, and anything else is 0. For example, "é" is C3 A9: C3 >> 5 is
    // 6, so the length is 2, and A9 & C0 is 80.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3
                                 : (c >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the text, fails here.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// JSON holds UTF-8 only: a text that is not (a driver's message in another
// code page, say) is kept byte for byte in base64 under "<key>_base64".
void PutText(Json& json, const std::string& key, const std::string& value) {
  if (ValidUtf8(value)) {
    json[key] = value;
  } else {
    json[key + "_base64"] = Base64(value);
  }
}

// The plain key wins; the "_base64" twin is read only when the plain key is absent or not a
// string, and the result then is whatever FromBase64 returns.
bool GetText(const Json& json, const std::string& key, std::string& value) {
  if (auto it = json.find(key); it != json.end() && it->is_string()) {
    value = it->get<std::string>();
    return true;
  }
  if (auto it = json.find(key + "_base64"); it != json.end() && it->is_string()) {
    return FromBase64(it->get<std::string>(), value);
  }
  return false;
}

bool GetTime(const Json& json, const std::string& key, std::time_t& value) {
  auto it = json.find(key);
  // Only JSON integers count, so a time stored as a float or a string makes Parse reject the file.
  if (it == json.end() || !it->is_number_integer()) return false;
  value = static_cast<std::time_t>(it->get<std::int64_t>());
  return true;
}

std::string Serialize(const PendingMail& mail) {
  Json json = Json::object();
  json["recipients"] = Json::array();
  for (const std::string& address : mail.recipients) {
    Json entry = Json::object();
    PutText(entry, "address", address);
    json["recipients"].push_back(entry);
  }
  PutText(json, "subject", mail.subject);
  PutText(json, "mime", mail.mime);
  PutText(json, "html", mail.html);
  json["created"] = static_cast<std::int64_t>(mail.created);
  json["next_attempt"] = static_cast<std::int64_t>(mail.next_attempt);
  json["attempts"] = mail.attempts;
  PutText(json, "last_error", mail.last_error);
  // dump(1) indents by one space, which keeps the file readable by a person.
  return json.dump(1) + "\n";
}

// The message in `text`; false with `error` when it is not one.
bool Parse(const std::string& text, PendingMail& mail, std::string& error) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    error = "no es JSON";
    return false;
  }
  auto recipients = json.find("recipients");
  auto attempts = json.find("attempts");
  // mime, html, created and next_attempt are required. subject and last_error are read later, and
  // their absence is ignored.
  if (recipients == json.end() || !recipients->is_array() || attempts == json.end() ||
      !attempts->is_number_integer() || !GetText(json, "mime", mail.mime) ||
      !GetText(json, "html", mail.html) || !GetTime(json, "created", mail.created) ||
      !GetTime(json, "next_attempt", mail.next_attempt)) {
    error = "faltan datos del mensaje";
    return false;
  }
  for (const Json& entry : *recipients) {
    std::string address;
    if (!entry.is_object() || !GetText(entry, "address", address)) {
      error = "un destinatario no se puede leer";
      return false;
    }
    // The file may have been edited: an address is checked again before it
    // can reach a transport.
    if (!IsAddress(address)) {
      error = "destinatario no válido";
      return false;
    }
    mail.recipients.push_back(address);
  }
  const std::int64_t count = attempts->get<std::int64_t>();
  // Clamps a hand-edited count to 0..1000000 before narrowing to int; for example, -3 becomes 0.
  mail.attempts = count < 0 ? 0 : count > 1000000 ? 1000000 : static_cast<int>(count);
  GetText(json, "subject", mail.subject);
  GetText(json, "last_error", mail.last_error);
  return true;
}

// An id names a file of the folder and nothing else.
bool PlainId(const std::string& id) {
  // Without a '/' or a leading '.', an id cannot name "..", a hidden file or anything outside the
  // folder.
  if (id.empty() || id.size() > 100 || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
  });
}

bool IsMessageFile(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::error_code ignored;
  // Hidden names and files already set aside fail these tests, so they are never loaded or
  // counted.
  return name.front() != '.' && entry.path().extension() == kExtension &&
         entry.is_regular_file(ignored);
}

std::string LocalTime(std::time_t when, const char* format) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns 0 when the text does not fit, which gives an empty string instead of reading
  // the unset buffer.
  return std::string(text, strftime(text, sizeof(text), format, &local));
}

// A text for a one-line report: control characters become spaces.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

struct Loaded {
  std::vector<PendingMail> mails;
  std::vector<std::string> problems;
};

// Every message of `folder`, oldest first. With `set_aside`, a file that
// cannot be read is renamed "<name>.ilegible" (kept for a person, and no
// longer read) and named in `problems`.
Loaded LoadAll(const fs::path& folder, bool set_aside) {
  Loaded loaded;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing folder only means nothing has been queued yet; any other error is reported.
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      loaded.problems.push_back("No se puede leer la carpeta de correo pendiente " +
                                folder.string() + ": " + ec.message());
    }
    return loaded;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec || !IsMessageFile(*it)) continue;
    const fs::path path = it->path();
    PendingMail mail;
    mail.id = path.stem().string();
    std::string error;
    std::error_code size_error;
    // The size is checked before reading, so an oversized file is never read into memory.
    const std::uintmax_t size = fs::file_size(path, size_error);
    if (size_error) {
      error = size_error.message();
    } else if (size > kMaxFileBytes) {
      error = "demasiado grande";
    } else {
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.is_open() || in.bad()) {
        error = "no se puede leer";
      } else {
        // On failure, Parse fills `error` itself, and the partly filled mail is then dropped
        // below.
        Parse(text, mail, error);
      }
    }
    if (error.empty()) {
      loaded.mails.push_back(std::move(mail));
      continue;
    }
    // Prune passes false, so it neither renames nor reports unreadable files; Due alone does,
    // which reports each one once.
    if (!set_aside) continue;
    fs::path aside = path;
    aside += kSetAside;
    std::error_code rename_error;
    fs::rename(path, aside, rename_error);
    loaded.problems.push_back(
        "Correo pendiente ilegible: " + path.string() + " (" + error + ")" +
        (rename_error ? "; no se pudo apartar: " + rename_error.message()
                      : "; apartado como " + aside.filename().string()));
  }
  std::sort(loaded.mails.begin(), loaded.mails.end(),
            [](const PendingMail& a, const PendingMail& b) {
              // Equal creation times fall back to the id, which keeps the order the same from run
              // to run; Prune depends on oldest-first order.
              return a.created != b.created ? a.created < b.created : a.id < b.id;
            });
  return loaded;
}

}  // namespace

int RetryPauseMinutes(int attempts) {
  int minutes = 1;
  // Doubles after each attempt past the first and stops near 60. For example, attempts 1, 2 and 3
  // give 1, 2 and 4 minutes; attempt 7 reaches 64, which is capped to 60. Zero or a negative count
  // gives 1.
  for (int i = 1; i < attempts && minutes < 60; ++i) minutes *= 2;
  return std::min(minutes, 60);
}

Outbox::Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool Outbox::Put(PendingMail mail, std::time_t now, std::string& error) {
  // Shared by every Outbox in the process; being atomic, concurrent calls to Put get distinct
  // numbers.
  static std::atomic<unsigned> sequence{0};
  if (!mail.id.empty() && !PlainId(mail.id)) {
    error = "identificador de correo pendiente no válido: " + Shown(mail.id);
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Replacing the permissions makes the folder owner-only (0700), even when it already existed
  // with wider ones.
  if (!ec) fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    error = "no se puede preparar la carpeta " + folder_.string() + ": " + ec.message();
    return false;
  }
  if (mail.created == 0) mail.created = now;
  // A negative stored count is treated as 0. A first Put gives attempts 1, so the pause is one
  // minute; a third gives attempts 3, so next_attempt is now + 240.
  mail.attempts = std::max(mail.attempts, 0) + 1;
  mail.next_attempt = now + static_cast<std::time_t>(RetryPauseMinutes(mail.attempts)) * 60;
  if (mail.id.empty()) {
    // Time, process and a sequence: unique among the instances sharing the
    // folder; an existing name (a process id used again) takes the next.
    const std::string stem =
        LocalTime(mail.created, "%Y%m%d-%H%M%S") + "-" + std::to_string(::getpid()) + "-";
    do {
      mail.id = stem + std::to_string(sequence++);
    } while (fs::exists(folder_ / (mail.id + kExtension), ec));
  }
  // A given id overwrites its own file, so a message that is retried keeps its name.
  return config::ReplaceFileAtomically(folder_ / (mail.id + kExtension), Serialize(mail), 0600,
                                       error);
}

std::vector<PendingMail> Outbox::Due(std::time_t now, std::vector<std::string>& problems) const {
  Loaded loaded = LoadAll(folder_, /*set_aside=*/true);
  problems.insert(problems.end(), loaded.problems.begin(), loaded.problems.end());
  std::vector<PendingMail> due;
  for (PendingMail& mail : loaded.mails) {
    if (mail.next_attempt <= now) due.push_back(std::move(mail));
  }
  return due;
}

bool Outbox::Remove(const std::string& id, std::string& error) {
  if (!PlainId(id)) {
    error = "identificador de correo pendiente no válido: " + Shown(id);
    return false;
  }
  std::error_code ec;
  // remove returns false without an error when the file is already gone, and that counts as
  // success.
  if (!fs::remove(folder_ / (id + kExtension), ec) && ec) {
    error = "no se puede borrar el correo pendiente " + id + ": " + ec.message();
    return false;
  }
  return true;
}

void Outbox::Prune(std::time_t now, std::vector<std::string>& dropped) {
  Loaded loaded = LoadAll(folder_, /*set_aside=*/false);
  // With kMaxAgeDays at 7, the cutoff lies 604800 seconds before now.
  const std::time_t oldest_kept = now - static_cast<std::time_t>(kMaxAgeDays) * 24 * 60 * 60;
  size_t left = loaded.mails.size();
  for (const PendingMail& mail : loaded.mails) {
    // Oldest first: the too old ones, then the oldest beyond the limit.
    if (mail.created >= oldest_kept && left <= kMaxMessages) break;
    const std::string what = mail.subject.empty() ? mail.id : Shown(mail.subject);
    std::string error;
    if (Remove(mail.id, error)) {
      dropped.push_back("Correo descartado sin entregar: " + what + ", creado " +
                        LocalTime(mail.created, "%Y-%m-%d %H:%M:%S"));
    } else {
      dropped.push_back("Correo sin entregar que no se pudo descartar: " + what + ": " + error);
    }
    // Decremented even when removal fails, so a file that cannot be deleted does not cause a newer
    // message to be dropped in its place.
    --left;
  }
}

size_t Outbox::Count() const {
  std::error_code ec;
  size_t count = 0;
  // Counts by file name only, without parsing, so an unreadable file that has not yet been set
  // aside still counts; a folder error stops the count at what was seen so far.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsMessageFile(*it)) ++count;
  }
  return count;
}

}  // namespace mail
