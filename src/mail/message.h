// The problem mail as an Internet message: MIME multipart/alternative with a
// text/plain part (one problem per line) and a text/html part (the page),
// both UTF-8. Nothing that comes from data or from a driver can reach a
// header: the subject is encoded (RFC 2047) whole, and line breaks in any
// text become spaces before encoding; the bodies are transfer-encoded
// (quoted-printable or base64) so that no line exceeds 998 bytes.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace mail {

// The subject line's fixed start.
inline constexpr const char* kSubjectTitle = "Problemas de Traspaso";

struct Message {
  std::string from;                 // one address (recipients.h IsAddress)
  std::vector<std::string> to;      // addresses, at least one
  std::string subject;              // UTF-8, any text
  std::vector<std::string> lines;   // the text/plain part, one line each (UTF-8)
  std::string html;                 // the text/html part (UTF-8)
  std::time_t date = 0;             // the Date header (local time with its offset)
  std::string host;                 // the right side of the Message-ID
};

// "Problemas de Traspaso - <company> - <host> - <cycle> - <n> problema(s)":
// one line; line breaks in the parts become spaces.
std::string ProblemSubject(const std::string& company, const std::string& host,
                           const std::string& cycle, size_t problems);

// The whole message, header and body, with CRLF line ends: Date, From, To,
// Subject, Message-ID, MIME-Version and the two parts. `unique` makes the
// Message-ID and the boundary unique (the caller passes, say, time, pid and
// a sequence number). Each line is at most 998 bytes.
std::string Compose(const Message& message, const std::string& unique);

}  // namespace mail
