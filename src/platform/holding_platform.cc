#include "platform/holding_platform.h"

#include <cstdlib>
#include <utility>

namespace ui {

void HoldingPlatform::Message(MessageKind kind, const std::string& text,
                              const std::string& title) {
  if (!held_) {
    face_.Message(kind, text, title);
    return;
  }
  kept_.push_back({kind, text, title});
}

bool HoldingPlatform::Ask(const std::string& text, const std::string& title) {
  if (!held_) return face_.Ask(text, title);
  kept_.push_back({MessageKind::kInformation, text + " (no)", title});
  return false;
}

void HoldingPlatform::ReleaseMessages() {
  held_ = false;
  // Taken first: a box shown may lead to more (each then goes straight on).
  std::vector<Held> kept = std::move(kept_);
  kept_.clear();
  for (const Held& box : kept) face_.Message(box.kind, box.text, box.title);
}

void HoldingPlatform::EndProgram(int status) {
  if (held_) {
    if (before_end_) before_end_();
    ReleaseMessages();
  }
  face_.EndProgram(status);
  std::abort();  // not reached: the wrapped platform does not return
}

}  // namespace ui
