// The composed message is read back by Python's standard mail parser (the
// `email` package of Debian's python3), as a mail program would read it.
#include "mail/message.h"

#include <locale.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/temp_dir.h"
#include "support/run_program.h"

namespace mail {
namespace {

// Prints what a reader sees of the message in argv[1]: its header names, the
// decoded subject and addresses, both parts decoded, and any defect found.
constexpr const char* kReader = R"(
import email, email.policy, email.utils, json, sys
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
out = {'names': list(msg.keys()), 'subject': str(msg['subject']),
       'from': [a for _, a in email.utils.getaddresses(msg.get_all('from', []))],
       'to': [a for _, a in email.utils.getaddresses(msg.get_all('to', []))],
       'date': email.utils.parsedate_to_datetime(msg['date']).timestamp(),
       'message_id': str(msg['message-id']), 'type': msg.get_content_type(),
       'defects': [str(d) for d in msg.defects], 'parts': []}
for part in msg.iter_parts():
    out['defects'] += [str(d) for d in part.defects]
    out['parts'].append({'type': part.get_content_type(),
                         'charset': part.get_content_charset(),
                         'text': part.get_payload(decode=True).decode('utf-8', 'replace')})
print(json.dumps(out))
)";

// Writes the composed message and the reader script into a temporary directory, runs python3 on
// them, and parses the JSON it prints.
class MessageTest : public ::testing::Test {
 protected:
  // What Python reads of `mime`.
  nlohmann::json Read(const std::string& mime) {
    const auto script = dir_ / "reader.py";
    const auto file = dir_ / "message.eml";
    configtest::WriteFile(script, kReader);
    configtest::WriteFile(file, mime);
    const auto outcome = testsupport::RunCommand("/usr/bin/python3 " + script.string() + " " +
                                                 file.string());
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // With exceptions off, bad output becomes a discarded value and a test failure rather than a
    // throw.
    auto json = nlohmann::json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << outcome.out;
    return json;
  }

  configtest::TempDir dir_;
};

Message Sample() {
  Message m;
  m.from = "quorix-velmora@servidor.example";
  m.to = {"ventas@example.com"};
  // The subject comes from ProblemSubject, so the sample looks like a real problem mail.
  m.subject = ProblemSubject("Norvo", "servidor", "pedidos", 2);
  m.lines = {"Problema -> Línea añadida", "Problema -> timeout"};
  m.html = "<html><body><h1>Problemas de Traspaso</h1>Línea añadida</body></html>";
  // A fixed date that the reader's Date header must turn back into the same timestamp.
  m.date = 1765640000;
  m.host = "servidor.example";
  return m;
}

std::string Joined(const std::vector<std::string>& lines, const char* separator) {
  std::string out;
  // The separator goes only between items: {"a", "b"} with "\r\n" gives "a\r\nb".
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
  return out;
}

// The raw rules every message keeps: CRLF line ends only, header lines
// 7-bit and at most 78 bytes, body lines at most 76.
void ExpectWellFormed(const std::string& mime) {
  // The first empty line ends the header; after it the length limit drops from 78 to 76.
  bool in_header = true;
  size_t start = 0;
  while (start < mime.size()) {
    const size_t end = mime.find("\r\n", start);
    // The message must end in CRLF; any text after the last CRLF fails here.
    ASSERT_NE(end, std::string::npos) << "no CRLF at the end";
    const std::string line = mime.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF: " << line;
    EXPECT_LE(line.size(), in_header ? 78u : 76u) << line;
    for (unsigned char c : line) {
      // Every byte must be printable ASCII, so any other text has to be encoded.
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << line;
    }
    if (line.empty()) in_header = false;
    start = end + 2;
  }
}

TEST(ProblemSubjectTest, CountsAndLineBreaks) {
  EXPECT_EQ(ProblemSubject("Norvo", "srv", "pedidos", 1),
            "Problemas de Traspaso - Norvo - srv - pedidos - 1 problema");
  EXPECT_EQ(ProblemSubject("Norvo", "srv", "exportación", 32),
            "Problemas de Traspaso - Norvo - srv - exportación - 32 problemas");
  // CR, LF and tab each become one space, so "A\r\nBcc" reads "A  Bcc" and no header is added.
  EXPECT_EQ(ProblemSubject("A\r\nBcc: x@y", "s\t", "c", 0),
            "Problemas de Traspaso - A  Bcc: x@y - s  - c - 0 problemas");
}

TEST_F(MessageTest, ReaderSeesSubjectPartsAndAccents) {
  const Message m = Sample();
  // The second argument becomes the left side of the Message-ID, read back as "<unique.qv@host>".
  const std::string mime = Compose(m, "1765640000.4242.7");
  ExpectWellFormed(mime);
  const auto read = Read(mime);
  // Exactly these headers in this order; nothing else appears.
  EXPECT_EQ(read["names"], nlohmann::json({"Date", "From", "To", "Subject", "Message-ID",
                                            "MIME-Version", "Content-Type"}));
  EXPECT_EQ(read["subject"], "Problemas de Traspaso - Norvo - servidor - pedidos - 2 problemas");
  EXPECT_EQ(read["from"], nlohmann::json({"quorix-velmora@servidor.example"}));
  EXPECT_EQ(read["to"], nlohmann::json({"ventas@example.com"}));
  EXPECT_EQ(read["date"], 1765640000.0);
  EXPECT_EQ(read["message_id"], "<1765640000.4242.7.qv@servidor.example>");
  EXPECT_EQ(read["type"], "multipart/alternative");
  EXPECT_EQ(read["defects"], nlohmann::json::array());
  ASSERT_EQ(read["parts"].size(), 2u);
  EXPECT_EQ(read["parts"][0]["type"], "text/plain");
  EXPECT_EQ(read["parts"][0]["charset"], "utf-8");
  // The plain part is the lines joined by CRLF, with no CRLF after the last one.
  EXPECT_EQ(read["parts"][0]["text"], Joined(m.lines, "\r\n"));
  EXPECT_EQ(read["parts"][1]["type"], "text/html");
  EXPECT_EQ(read["parts"][1]["text"], m.html);
}

TEST_F(MessageTest, TableOfHardTexts) {
  std::string long_accents;
  // 120 repetitions of 11 bytes give a 1,320-byte subject that must fold over many header lines
  // without splitting a character.
  for (int i = 0; i < 120; ++i) long_accents += "ñá€😀";  // 1-, 2-, 3- and 4-byte characters
  // Other cases: a subject that looks like an encoded word must come back as written. A trailing
  // empty line yields a final CRLF, and a bare LF in the HTML reads back as CRLF. Bytes that are
  // not UTF-8 are read back by the reader's 'replace' decoding as one U+FFFD each.
  struct Case {
    const char* what;
    std::string subject;
    std::vector<std::string> lines;
    std::string html;
    std::string subject_read;  // what a reader sees
    std::string plain_read;
    std::string html_read;
  } cases[] = {
      {"long accented subject folds on whole characters", long_accents, {"a"}, "<p>",
       long_accents, "a", "<p>"},
      {"a line of 5,000 bytes", "s", {std::string(5000, 'y') + "é"}, std::string(3000, '<'),
       "s", std::string(5000, 'y') + "é", std::string(3000, '<')},
      {"QP specials: '=', blanks at the end, a leading dot, tabs",
       "=?UTF-8?B?QQ==?= literal",
       {"a = b  ", ".", "..x", "\tt\t", ""},
       ". dot\n\nend \r\nx",
       "=?UTF-8?B?QQ==?= literal",
       "a = b  \r\n.\r\n..x\r\n\tt\t\r\n",
       ". dot\r\n\r\nend \r\nx"},
      {"control characters in the subject become spaces", "a\tb\x01" "c\x7f", {}, "",
       "a b c ", "", ""},
      {"empty subject and no lines", "", {}, "", "", "", ""},
      {"bytes that are not UTF-8 travel unchanged in the body", "ok",
       {std::string("\xff\xfe x")}, "", "ok", "\xef\xbf\xbd\xef\xbf\xbd x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message m = Sample();
    m.subject = c.subject;
    m.lines = c.lines;
    m.html = c.html;
    const std::string mime = Compose(m, "u1");
    ExpectWellFormed(mime);
    const auto read = Read(mime);
    // No case may produce a parser defect.
    EXPECT_EQ(read["defects"], nlohmann::json::array());
    EXPECT_EQ(read["subject"], c.subject_read);
    ASSERT_EQ(read["parts"].size(), 2u);
    EXPECT_EQ(read["parts"][0]["text"], c.plain_read);
    EXPECT_EQ(read["parts"][1]["text"], c.html_read);
  }
}

// Text from data with CR LF and a header of its own stays text: no Bcc, no
// further recipient, no further header, in the subject or in a line.
TEST_F(MessageTest, InjectedHeadersAddNothing) {
  Message m = Sample();
  m.subject = "Norvo\r\nBcc: x@y.cl\r\n\r\nbody";
  m.lines = {"Problema -> \r\nBcc: x@y.cl", "\r\n\r\nTo: z@y.cl", "\nBcc: w@y.cl\r"};
  m.html = "</html>\r\nBcc: x@y.cl\r\n";
  const std::string mime = Compose(m, "u2");
  ExpectWellFormed(mime);
  const auto read = Read(mime);
  EXPECT_EQ(read["names"], nlohmann::json({"Date", "From", "To", "Subject", "Message-ID",
                                            "MIME-Version", "Content-Type"}));
  EXPECT_EQ(read["to"], nlohmann::json({"ventas@example.com"}));
  EXPECT_EQ(read["subject"], "Norvo  Bcc: x@y.cl    body");
  EXPECT_EQ(read["parts"][0]["text"],
            "Problema ->   Bcc: x@y.cl\r\n    To: z@y.cl\r\n Bcc: w@y.cl ");
}

TEST_F(MessageTest, AddressesAreCheckedNotRepaired) {
  Message m = Sample();
  // Twelve entries: one with CRLF, one starting with '-', and one with an overlong local part are
  // left out of To. The nine others are kept in order, and AddressProblem reports nothing.
  m.to = {"a@x.cl", "b@y.cl\r\nBcc: z@y.cl", "-oQ@x", std::string(250, 'c') + "@x.cl",
          "d@z.cl", "e@w.cl", "f@v.cl", "g@u.cl", "h@t.cl", "i@s.cl", "j@r.cl", "k@q.cl"};
  const std::string mime = Compose(m, "u3");
  ASSERT_FALSE(mime.empty());
  EXPECT_EQ(AddressProblem(m), "");
  ExpectWellFormed(mime);
  const auto read = Read(mime);
  EXPECT_EQ(read["to"], nlohmann::json({"a@x.cl", "d@z.cl", "e@w.cl", "f@v.cl", "g@u.cl",
                                         "h@t.cl", "i@s.cl", "j@r.cl", "k@q.cl"}));

  // Refused: an empty sender, a display-name form, a sender with CRLF, no recipients, and a list
  // whose entries are all invalid. For each, Compose returns an empty string.
  struct Case {
    std::string from;
    std::vector<std::string> to;
  } refused[] = {
      {"", {"a@x.cl"}},
      {"Nombre <a@x.cl>", {"a@x.cl"}},
      {"a@x.cl\r\nBcc: b@y.cl", {"a@x.cl"}},
      {"a@x.cl", {}},
      {"a@x.cl", {"", "b@y.cl;c@z.cl"}},
  };
  for (const Case& c : refused) {
    Message bad = Sample();
    bad.from = c.from;
    bad.to = c.to;
    EXPECT_NE(AddressProblem(bad), "") << c.from;
    EXPECT_EQ(Compose(bad, "u"), "") << c.from;
  }
}

// The Date header uses English names and the numeric offset whatever the
// process's locale, and the Message-ID and boundary take only safe bytes.
TEST_F(MessageTest, DateAndIdentifiersIgnoreLocaleAndData) {
  // The name is copied because the pointer setlocale returns may be overwritten by the next call.
  const char* old = setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // Takes the first of these locales that is installed; if none is, the test runs under the
  // current one.
  for (const char* name : {"es_ES.UTF-8", "es_CL.UTF-8", "de_DE.UTF-8"}) {
    if (setlocale(LC_ALL, name)) break;
  }
  Message m = Sample();
  m.host = "srv\r\nBcc: x@y";
  // The Message-ID keeps only 40 of the digits and drops CR, LF, <, > and the quote. The host
  // loses CR, LF, the colon, the blanks and '@', giving "srvBccxy".
  const std::string mime = Compose(m, std::string(100, '9') + "\r\n<>\"");
  // Restored before any assertion can stop the test.
  setlocale(LC_ALL, saved.c_str());
  ExpectWellFormed(mime);
  const auto read = Read(mime);
  EXPECT_EQ(read["date"], 1765640000.0);
  EXPECT_EQ(read["names"].size(), 7u);
  EXPECT_EQ(read["message_id"], "<" + std::string(40, '9') + ".qv@srvBccxy>");
  EXPECT_EQ(read["parts"].size(), 2u);

  // Both sides of the Message-ID are dot-atoms whatever they were given.
  const struct {
    const char* unique;
    const char* host;
    const char* id;
  } ids[] = {
      {".1765640000..42.", "..srv..example.", "<1765640000.42.qv@srv.example>"},
      {"\r\n", "", "<1765640000.qv@localhost>"},
      {"a", "-._", "<a.qv@-._>"},
  };
  // Leading and trailing dots are dropped and doubled dots merged on both sides. A unique part
  // left empty gives way to the message date, and an empty host becomes localhost. '-' and '_' are
  // kept.
  for (const auto& c : ids) {
    m.host = c.host;
    EXPECT_EQ(Read(Compose(m, c.unique))["message_id"], c.id) << c.unique;
  }
}

}  // namespace
}  // namespace mail
