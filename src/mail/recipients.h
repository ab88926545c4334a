// Mail addresses as the configuration holds them ("Destinatario": several,
// separated by ';' or ','), checked before any of them reaches a header, an
// SMTP command or a program's argument vector.
#pragma once

#include <string>
#include <vector>

namespace mail {

// A plain address local@domain: printable ASCII without blanks, control
// characters, quotes, angle brackets, commas or semicolons, exactly one '@'
// with text on both sides, and not starting with '-'.
bool IsAddress(const std::string& text);

// Splits `text` on ';' and ',' and trims blanks around each address; empty
// entries are skipped. False with `error` naming the first entry that is not
// an address, or saying that there is none.
bool ParseRecipients(const std::string& text, std::vector<std::string>& addresses,
                     std::string& error);

}  // namespace mail
