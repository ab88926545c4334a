/*
 * Tests ParseRecipients against a table of address lists. Semicolons and commas separate entries,
 * surrounding blanks are trimmed, and empty entries are skipped. Text with no entry is refused
 * with an error and no addresses, and so is an entry that is not a plain ASCII address: one
 * starting with '-', carrying a line break, a display name, a doubled or missing part, an inner
 * blank, or a non-ASCII character.
 */
#include "mail/recipients.h"

#include <gtest/gtest.h>

namespace mail {
namespace {

TEST(RecipientsTest, TableOfAddressLists) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> addresses;
  } cases[] = {
      {"ventas@example.com", true, {"ventas@example.com"}},
      {" a@x.cl ; b@y.cl, c@z.cl ", true, {"a@x.cl", "b@y.cl", "c@z.cl"}},
      {"a@x.cl;;", true, {"a@x.cl"}},
      {"", false, {}},
      {" ; , ", false, {}},
      {"-oQ/tmp/x@evil", false, {}},        // would reach a program as an option
      {"a@x.cl\r\nBcc: y@z.cl", false, {}},  // would add a header
      {"Nombre <a@x.cl>", false, {}},
      {"a@@x.cl", false, {}},
      {"@x.cl", false, {}},
      {"a@", false, {}},
      {"a b@x.cl", false, {}},
      {"ñ@x.cl", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> addresses;
    std::string error;
    EXPECT_EQ(ParseRecipients(c.text, addresses, error), c.ok) << c.text;
    // On failure the output vector stays empty.
    EXPECT_EQ(addresses, c.addresses) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace mail
