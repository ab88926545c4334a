// The problem mail as an Internet message: MIME multipart/alternative with a
// text/plain part (one problem per line) and a text/html part (the page),
// both UTF-8. Nothing that comes from data or from a driver can reach a
// header: the subject is encoded (RFC 2047) whole, and line breaks in any
// text become spaces before encoding; the bodies are transfer-encoded
// (quoted-printable or base64) so that no line exceeds 998 bytes.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace mail {

// The subject line's fixed start.
inline constexpr const char* kSubjectTitle = "Problemas de Traspaso";
// The longest address a header takes (RFC 5321 limits a path to 256 bytes).
inline constexpr size_t kMaxAddressLength = 254;

struct Message {
  std::string from;                 // one address (recipients.h IsAddress)
  std::vector<std::string> to;      // addresses, at least one
  std::string subject;              // UTF-8, any text
  std::vector<std::string> lines;   // the text/plain part, one line each (UTF-8)
  std::string html;                 // the text/html part (UTF-8)
  std::time_t date = 0;             // the Date header (local time with its offset)
  std::string host;                 // the right side of the Message-ID
};

// "Problemas de Traspaso - <company> - <host> - <cycle> - <n> problema(s)"
// ("1 problema", "2 problemas"): one line; line breaks and other control
// characters in the parts become spaces.
std::string ProblemSubject(const std::string& company, const std::string& host,
                           const std::string& cycle, size_t problems);

// Empty when the message's addresses can be used; otherwise, for a person,
// why not: `from` is not an address (recipients.h IsAddress, at most
// kMaxAddressLength bytes), or none of `to` is.
std::string AddressProblem(const Message& message);

// The whole message, header and body, with CRLF line ends: Date, From, To,
// Subject, Message-ID, MIME-Version, Content-Type and the two parts. Every
// header is 7-bit ASCII and, but for a long address, at most 78 bytes a
// line; body lines are quoted-printable, at most 76 bytes. Control
// characters in the subject become spaces; line breaks in a problem line
// become spaces (one problem, one line). `unique` makes the Message-ID and
// the boundary unique (the caller passes, say, time, pid and a sequence
// number; only its letters, digits, '.', '-' and '_' are used).
// Addresses are never repaired: an entry of `to` that is not an address is
// left out, and when AddressProblem is not empty the result is empty (no
// message at all).
std::string Compose(const Message& message, const std::string& unique);

}  // namespace mail
