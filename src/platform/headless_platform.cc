#include "platform/headless_platform.h"

#include <cstdlib>

#include "config/text.h"

namespace ui {

std::string FormatHeadlessMessage(MessageKind kind, const std::string& title,
                                  const std::string& text) {
  // The title is one line; other control characters (a terminal escape in a
  // driver's message, say) are shown escaped, as Log.txt shows them.
  std::string line =
      std::string(MessageKindName(kind)) + ": " + config::EscapeControlCharacters(title) + ": ";
  // Message texts use CR LF or LF between lines; each further line is indented.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      line += "\n    ";
    } else if (c == '\t') {
      line += c;
    } else {
      line += config::EscapeControlCharacters(std::string(1, c));
    }
  }
  return line + "\n";
}

HeadlessPlatform::HeadlessPlatform(std::ostream& out) : out_(out) {}

void HeadlessPlatform::Message(MessageKind kind, const std::string& text,
                               const std::string& title) {
  const std::string line = FormatHeadlessMessage(kind, title, text);
  std::lock_guard<std::mutex> hold(lock_);
  out_ << line << std::flush;
}

bool HeadlessPlatform::Ask(const std::string& text, const std::string& title) {
  const std::string line =
      FormatHeadlessMessage(MessageKind::kInformation, title, text + " (no)");
  std::lock_guard<std::mutex> hold(lock_);
  out_ << line << std::flush;
  return false;
}

void HeadlessPlatform::EndProgram(int status) {
  std::function<void()> shutdown;
  {
    std::lock_guard<std::mutex> hold(lock_);
    shutdown = std::move(shutdown_);
    shutdown_ = nullptr;
  }
  if (shutdown) shutdown();
  {
    std::lock_guard<std::mutex> hold(lock_);
    out_.flush();
  }
  std::exit(status);
}

}  // namespace ui
