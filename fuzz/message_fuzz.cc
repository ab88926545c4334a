// The problem mail's composer over any texts. The input's lines are: the
// company, a subject, the page (HTML) and the problem lines; a 0x1E byte
// stands for LF and 0x1D for CR inside them (the lines are cut at LF). With
// an even first byte the subject is the problem subject of the company.
// Properties: the message ends every line with CRLF (no bare CR or LF); no
// line exceeds 998 bytes, header lines 78 and body lines 76; headers are
// printable 7-bit ASCII and are exactly Date, From, To, Subject, Message-ID,
// MIME-Version and Content-Type, in that order, whatever the texts hold; the
// subject's encoded-words decode to the subject on one line; the text part
// decodes (quoted-printable) to the problem lines, one a line, and the HTML
// part to the page with its line breaks as CRLF.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "mail/message.h"

namespace {

std::string Unescaped(std::string text) {
  for (char& c : text) {
    if (c == '\x1e') c = '\n';
    if (c == '\x1d') c = '\r';
  }
  return text;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict quoted-printable: "=" is a soft break or two upper-case hex digits.
bool DecodeQp(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out.push_back(text[i]);
    } else if (text.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;
    } else if (i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool DecodeBase64(const std::string& text, std::string& out) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  if (text.size() % 4 != 0) return false;
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (i + 2 < text.size()) return false;
      continue;
    }
    const size_t value = digits.find(text[i]);
    if (value == std::string::npos) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

// The subject's value: "=?UTF-8?B?...?=" words apart by blanks.
bool DecodeSubject(const std::string& value, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    if (value.compare(i, 10, "=?UTF-8?B?") != 0) return false;
    const size_t end = value.find("?=", i + 10);
    if (end == std::string::npos) return false;
    std::string bytes;
    if (!DecodeBase64(value.substr(i + 10, end - i - 10), bytes)) return false;
    out += bytes;
    i = end + 2;
  }
  return true;
}

// `text` with every line break (CRLF, CR, LF) as CRLF.
std::string Crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The decoded body of the part whose Content-Type starts with `type`.
std::string PartText(const std::string& mime, const std::string& boundary,
                     const std::string& type) {
  const std::string delimiter = "\r\n--" + boundary;
  const size_t body = mime.find("\r\n\r\n");
  const std::string all = "\r\n" + mime.substr(body + 4);
  size_t start = 0;
  int seen = 0;
  while ((start = all.find(delimiter, start)) != std::string::npos) {
    start += delimiter.size();
    ++seen;
    const size_t head_end = all.find("\r\n\r\n", start);
    if (head_end == std::string::npos) break;
    const std::string head = all.substr(start, head_end - start);
    if (head.find("\r\nContent-Type: " + type + ";") != 0) continue;
    QV_FUZZ_CHECK(head.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos,
                  "%s part is not quoted-printable", type.c_str());
    const size_t end = all.find(delimiter, head_end);
    QV_FUZZ_CHECK(end != std::string::npos, "%s part has no end", type.c_str());
    std::string decoded;
    QV_FUZZ_CHECK(DecodeQp(all.substr(head_end + 4, end - head_end - 4), decoded),
                  "%s part is not quoted-printable", type.c_str());
    return decoded;
  }
  QV_FUZZ_CHECK(false, "no %s part among %d", type.c_str(), seen);
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = qvfuzz::Lines(data, size, 3);
  mail::Message message;
  message.from = "quorix-velmora@servidor.example";
  message.to = {"ventas@example.com", "b@x.cl"};
  const std::string company = Unescaped(lines[0]);
  message.lines.assign(lines.begin() + 3, lines.end());
  for (std::string& line : message.lines) line = Unescaped(line);
  message.subject = size > 0 && data[0] % 2 == 0
                        ? mail::ProblemSubject(company, "servidor", "pedidos", message.lines.size())
                        : Unescaped(lines[1]);
  message.html = Unescaped(lines[2]);
  message.date = 1765640000;
  message.host = company;

  const std::string mime = mail::Compose(message, company + "1765640000.42.7");
  QV_FUZZ_CHECK(!mime.empty(), "no message");

  // Lines: CRLF only, lengths, 7-bit printable.
  std::vector<std::string> header;
  bool in_header = true;
  size_t start = 0;
  while (start < mime.size()) {
    const size_t end = mime.find("\r\n", start);
    QV_FUZZ_CHECK(end != std::string::npos, "the message does not end with CRLF");
    const std::string line = mime.substr(start, end - start);
    QV_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "bare CR or LF in %s",
                  qvfuzz::Shown(line).c_str());
    QV_FUZZ_CHECK(line.size() <= (in_header ? 78u : 76u), "a line of %zu bytes: %s",
                  line.size(), qvfuzz::Shown(line).c_str());
    for (unsigned char c : line) {
      QV_FUZZ_CHECK(c >= 0x20 && c < 0x7F, "byte 0x%02X in %s", c, qvfuzz::Shown(line).c_str());
    }
    if (line.empty()) in_header = false;
    if (in_header) {
      if (line[0] == ' ') {
        QV_FUZZ_CHECK(!header.empty(), "the header starts folded");
        header.back() += line;
      } else {
        header.push_back(line);
      }
    }
    start = end + 2;
  }

  // Exactly the expected headers.
  static const char* const kNames[] = {"Date",       "From",         "To",          "Subject",
                                       "Message-ID", "MIME-Version", "Content-Type"};
  QV_FUZZ_CHECK(header.size() == std::size(kNames), "%zu headers", header.size());
  std::string subject_value, boundary;
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string name = header[i].substr(0, header[i].find(':'));
    QV_FUZZ_CHECK(name == kNames[i], "header %zu is %s", i, qvfuzz::Shown(header[i]).c_str());
    const std::string value = header[i].substr(name.size() + 1);
    if (name == "Subject") subject_value = value;
    if (name == "To") {
      QV_FUZZ_CHECK(value == " ventas@example.com, b@x.cl", "To: %s", qvfuzz::Shown(value).c_str());
    }
    if (name == "Content-Type") {
      const size_t b = value.find("boundary=\"");
      QV_FUZZ_CHECK(b != std::string::npos, "no boundary");
      boundary = value.substr(b + 10, value.find('"', b + 10) - b - 10);
    }
  }

  // The subject on one line.
  std::string expected_subject = message.subject;
  for (char& c : expected_subject) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  std::string subject;
  QV_FUZZ_CHECK(DecodeSubject(subject_value, subject), "subject %s",
                qvfuzz::Shown(subject_value).c_str());
  QV_FUZZ_CHECK(subject == expected_subject, "subject reads %s, not %s",
                qvfuzz::Shown(subject).c_str(), qvfuzz::Shown(expected_subject).c_str());

  // The boundary is nowhere in the parts.
  size_t count = 0;
  for (size_t at = 0; (at = mime.find(boundary, at)) != std::string::npos; at += boundary.size()) {
    ++count;
  }
  QV_FUZZ_CHECK(count == 4, "the boundary occurs %zu times", count);

  // Both parts decode to their texts.
  std::string expected_plain;
  for (size_t i = 0; i < message.lines.size(); ++i) {
    std::string line = message.lines[i];
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    expected_plain += (i ? "\r\n" : "") + line;
  }
  const std::string plain = PartText(mime, boundary, "text/plain");
  QV_FUZZ_CHECK(plain == expected_plain, "the text part reads %s, not %s",
                qvfuzz::Shown(plain).c_str(), qvfuzz::Shown(expected_plain).c_str());
  const std::string html = PartText(mime, boundary, "text/html");
  QV_FUZZ_CHECK(html == Crlf(message.html), "the page reads %s", qvfuzz::Shown(html).c_str());
  return 0;
}
