// The texts the mail transports take from the configuration: "Servidor
// correo" (ParseSmtpServer) and "Comando correo" (SplitCommand). Properties:
// an accepted server is an smtp:// or smtps:// URL of printable ASCII with no
// user, path or blank, ending in a port from 1 to 65535, and implicit TLS goes
// with smtps only; a refusal says why on one line. The command's words are
// never empty, hold no blank, and are the text's other characters in order.
#include <cstdint>
#include <string>

#include "config/text.h"
#include "fuzz_check.h"
#include "mail/command_transport.h"
#include "mail/smtp_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  mail::SmtpEndpoint endpoint;
  std::string error;
  if (mail::ParseSmtpServer(text, endpoint, error)) {
    const std::string& url = endpoint.url;
    const std::string scheme = endpoint.implicit_tls ? "smtps://" : "smtp://";
    QV_FUZZ_CHECK(url.rfind(scheme, 0) == 0, "%s gave %s", qvfuzz::Shown(text).c_str(),
                  qvfuzz::Shown(url).c_str());
    const std::string authority = url.substr(scheme.size());
    for (char c : authority) {
      QV_FUZZ_CHECK(c > 0x20 && c < 0x7f && c != '@' && c != '/', "%s gave %s",
                    qvfuzz::Shown(text).c_str(), qvfuzz::Shown(url).c_str());
    }
    const size_t colon = authority.rfind(':');
    QV_FUZZ_CHECK(colon != std::string::npos && colon > 0, "%s gave %s without a port",
                  qvfuzz::Shown(text).c_str(), qvfuzz::Shown(url).c_str());
    const std::string port = authority.substr(colon + 1);
    QV_FUZZ_CHECK(!port.empty() && port.size() <= 5 &&
                      port.find_first_not_of("0123456789") == std::string::npos &&
                      std::stol(port) >= 1 && std::stol(port) <= 65535,
                  "%s gave port %s", qvfuzz::Shown(text).c_str(), qvfuzz::Shown(port).c_str());
  } else {
    QV_FUZZ_CHECK(!error.empty(), "%s refused without a reason", qvfuzz::Shown(text).c_str());
    for (char c : error) {
      QV_FUZZ_CHECK(c != '\n' && c != '\r', "the refusal of %s is not one line: %s",
                    qvfuzz::Shown(text).c_str(), qvfuzz::Shown(error).c_str());
    }
  }

  std::string rest;
  for (char c : text) {
    if (!config::IsBlankCharacter(c)) rest += c;
  }
  std::string joined;
  for (const std::string& word : mail::SplitCommand(text)) {
    QV_FUZZ_CHECK(!word.empty(), "%s split into an empty word", qvfuzz::Shown(text).c_str());
    for (char c : word) {
      QV_FUZZ_CHECK(!config::IsBlankCharacter(c), "%s split into %s",
                    qvfuzz::Shown(text).c_str(), qvfuzz::Shown(word).c_str());
    }
    joined += word;
  }
  QV_FUZZ_CHECK(joined == rest, "%s split into words that are not its other characters",
                qvfuzz::Shown(text).c_str());
  return 0;
}
