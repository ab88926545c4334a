#include "mail/message.h"

#include <locale.h>
#include <time.h>

#include "mail/encoding.h"
#include "mail/recipients.h"

namespace mail {

namespace {

// A header line should stay within 78 bytes (RFC 5322 2.1.1).
constexpr size_t kHeaderWidth = 78;
// Bytes of text per encoded-word: "=?UTF-8?B?" + 56 digits + "?=" is 68,
// which fits after "Subject: " and after the blank of a folded line.
constexpr size_t kWordBytes = 42;

// `text` on one line: line breaks and other control characters become
// spaces, so that nothing in it can end a header or start another.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

// A problem as one line of the text part: its line breaks become spaces;
// other bytes stay (the part is transfer-encoded).
std::string BodyLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Only letters, digits, '.', '-' and '_': a token safe in a Message-ID and
// in a MIME boundary.
std::string Token(const std::string& text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '.' || c == '-' || c == '_') {
      out.push_back(c);
    }
  }
  return out;
}

// `Token` as an RFC 5322 dot-atom: no '.' at either end nor two in a row.
std::string DotAtom(const std::string& text) {
  std::string out;
  for (char c : Token(text)) {
    if (c == '.' && (out.empty() || out.back() == '.')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// RFC 5322 date in local time with its offset, with English names whatever
// the process's locale is.
std::string DateHeader(std::time_t when) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  const size_t n = c_locale != static_cast<locale_t>(0)
                       ? strftime_l(text, sizeof(text), "%a, %d %b %Y %H:%M:%S %z", &local,
                                    c_locale)
                       : 0;
  return std::string(text, n);
}

// "Name: a, b, c" folded before an entry that would pass 78 bytes.
std::string AddressHeader(const std::string& name, const std::vector<std::string>& addresses) {
  std::string out = name + ":";
  size_t width = out.size();
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string entry = addresses[i] + (i + 1 < addresses.size() ? "," : "");
    if (i > 0 && width + 1 + entry.size() > kHeaderWidth) {
      out += "\r\n";
      width = 0;
    }
    out += " " + entry;
    width += 1 + entry.size();
  }
  return out + "\r\n";
}

// The subject as encoded-words, one per folded line; plain ASCII text needs
// no words, but encoding it whole keeps every subject alike and lets no text
// read as header syntax.
std::string SubjectHeader(const std::string& subject) {
  std::string out = "Subject:";
  const std::vector<std::string> words = EncodedWords(OneLine(subject), kWordBytes);
  for (size_t i = 0; i < words.size(); ++i) {
    out += (i == 0 ? " " : "\r\n ") + words[i];
  }
  return out + "\r\n";
}

std::string Part(const std::string& boundary, const std::string& type, const std::string& body) {
  return "--" + boundary + "\r\n" + "Content-Type: " + type + "; charset=UTF-8\r\n" +
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(body) + "\r\n";
}

bool Acceptable(const std::string& address) {
  return address.size() <= kMaxAddressLength && IsAddress(address);
}

}  // namespace

std::string ProblemSubject(const std::string& company, const std::string& host,
                           const std::string& cycle, size_t problems) {
  const std::string count =
      std::to_string(problems) + (problems == 1 ? " problema" : " problemas");
  return OneLine(std::string(kSubjectTitle) + " - " + company + " - " + host + " - " + cycle +
                 " - " + count);
}

std::string AddressProblem(const Message& message) {
  if (!Acceptable(message.from)) {
    return "el remitente \"" + OneLine(message.from) + "\" no es una dirección de correo";
  }
  for (const std::string& address : message.to) {
    if (Acceptable(address)) return "";
  }
  return "no hay destinatario";
}

std::string Compose(const Message& message, const std::string& unique) {
  if (!AddressProblem(message).empty()) return "";
  std::vector<std::string> to;
  for (const std::string& address : message.to) {
    if (Acceptable(address)) to.push_back(address);
  }
  // The Message-ID's line stays within 78 bytes: the unique part keeps its
  // last 40 characters (where a sequence number varies), the host what fits.
  std::string id = DotAtom(unique);
  if (id.size() > 40) id = DotAtom(id.substr(id.size() - 40));
  if (id.empty()) id = std::to_string(static_cast<long long>(message.date));
  std::string host = DotAtom(message.host);
  host = DotAtom(
      host.substr(0, kHeaderWidth - std::string("Message-ID: <.qv@>").size() - id.size()));
  if (host.empty()) host = "localhost";
  // "=_" never occurs in quoted-printable text (a "=" there is followed by
  // two hex digits or a line end), so the boundary cannot occur in a part.
  const std::string boundary = "=_qv_" + id;

  std::string plain;
  for (size_t i = 0; i < message.lines.size(); ++i) {
    if (i > 0) plain += "\r\n";
    plain += BodyLine(message.lines[i]);
  }

  std::string out;
  out += "Date: " + DateHeader(message.date) + "\r\n";
  out += AddressHeader("From", {message.from});
  out += AddressHeader("To", to);
  out += SubjectHeader(message.subject);
  out += "Message-ID: <" + id + ".qv@" + host + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/alternative;\r\n boundary=\"" + boundary + "\"\r\n";
  out += "\r\n";
  out += Part(boundary, "text/plain", plain);
  out += Part(boundary, "text/html", message.html);
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace mail
