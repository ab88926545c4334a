// The transfer encodings of a mail message: base64 (RFC 2045 6.8) and
// quoted-printable (RFC 2045 6.7) for bodies, and the "B" encoded-words of
// RFC 2047 for a header's text. Every output is 7-bit ASCII.
#pragma once

#include <string>
#include <vector>

namespace mail {

// `bytes` in base64, on one line.
std::string Base64(const std::string& bytes);
// The bytes of `text` in base64; false when it is not base64 (blanks and line
// breaks are skipped).
bool FromBase64(const std::string& text, std::string& bytes);

// `text` quoted-printable, with CRLF line ends: its line breaks (CRLF, CR or
// LF alone) become hard line breaks; every other byte outside printable
// ASCII (tabs too), a "=", a blank before a line end and a "." that begins a
// line are encoded, and lines are broken (soft breaks) so that none exceeds 76 bytes.
std::string QuotedPrintable(const std::string& text);

// `text` (UTF-8) as "=?UTF-8?B?...?=" words, each holding whole characters
// and at most `max_bytes` bytes of text (so a word is at most 12 + 4/3 of
// that long); an empty text gives no word.
std::vector<std::string> EncodedWords(const std::string& text, size_t max_bytes);

}  // namespace mail
