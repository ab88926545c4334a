// A platform for work that holds database locks other users wait for (the
// order import's transaction): while held, information, stop and alert boxes
// are kept back and shown, in order, when the hold is released (after the
// COMMIT or ROLLBACK), and a yes/no question takes its default, no, at once
// (it is shown afterwards as an information box, the answer added). Ending
// the program while held first runs the before-end work (ending the
// connection, so that the server rolls the transaction back), then shows the
// boxes kept back, then ends through the wrapped platform. Unheld, every call
// goes straight to the wrapped platform.
//
// Used by one thread at a time (the cycle's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ui {

class HoldingPlatform final : public Platform {
 public:
  explicit HoldingPlatform(Platform& face) : face_(face) {}

  void Message(MessageKind kind, const std::string& text, const std::string& title) override;
  bool Ask(const std::string& text, const std::string& title) override;
  void WaitPointer(bool on) override { face_.WaitPointer(on); }
  [[noreturn]] void EndProgram(int status) override;

  void HoldMessages() override { held_ = true; }
  void ReleaseMessages() override;

  bool holding() const { return held_; }
  // What ends the locks before a held run ends the program.
  void SetBeforeEnd(std::function<void()> before_end) { before_end_ = std::move(before_end); }

 private:
  struct Held {
    MessageKind kind;
    std::string text;
    std::string title;
  };

  Platform& face_;
  bool held_ = false;
  std::vector<Held> kept_;
  std::function<void()> before_end_;
};

}  // namespace ui
