#include "platform/holding_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recording_platform.h"

namespace ui {
namespace {

// Held: boxes wait for the release and come in order, a question takes no
// at once and is shown afterwards with its answer; unheld, everything goes
// straight through (the face's answers included).
TEST(HoldingPlatformTest, HeldBoxesComeInOrderAtTheRelease) {
  RecordingPlatform face;
  HoldingPlatform held(face);
  face.answers = {true, true};
  EXPECT_TRUE(held.Ask("antes?", "T"));
  held.HoldMessages();
  held.Information("uno");
  held.Alert("dos", "A");
  EXPECT_FALSE(held.Ask("seguir?", "Q"));
  held.Stop("tres");
  EXPECT_TRUE(face.messages.empty());
  EXPECT_EQ(face.questions.size(), 1u) << "the held question waited for nobody";
  held.ReleaseMessages();
  ASSERT_EQ(face.messages.size(), 4u);
  const std::vector<std::string> texts = {face.messages[0].text, face.messages[1].text,
                                          face.messages[2].text, face.messages[3].text};
  EXPECT_EQ(texts, (std::vector<std::string>{"uno", "dos", "seguir? (no)", "tres"}));
  EXPECT_EQ(face.messages[1].kind, MessageKind::kAlert);
  EXPECT_EQ(face.messages[1].title, "A");
  EXPECT_EQ(face.messages[3].kind, MessageKind::kStop);
  held.Information("despues");
  EXPECT_EQ(face.messages.size(), 5u);
  EXPECT_TRUE(held.Ask("otra?", "T"));
}

// Ending the program while held: the before-end work (ending the
// connection) first, then the held boxes, then the face's end.
TEST(HoldingPlatformTest, EndingWhileHeldEndsTheLocksThenShowsThenEnds) {
  std::vector<std::string> order;
  struct Face : RecordingPlatform {
    std::vector<std::string>* order;
    void Message(MessageKind kind, const std::string& text, const std::string& title) override {
      order->push_back("box " + text);
      RecordingPlatform::Message(kind, text, title);
    }
  } face;
  face.order = &order;
  HoldingPlatform held(face);
  held.SetBeforeEnd([&order] { order.push_back("connection ended"); });
  held.HoldMessages();
  held.Stop("contrato roto");
  try {
    held.EndProgram(kExitProgramError);
    ADD_FAILURE() << "EndProgram returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, kExitProgramError);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"connection ended", "box contrato roto"}));

  // Unheld, the end goes straight to the face.
  order.clear();
  EXPECT_THROW(held.EndProgram(2), ProgramEnded);
  EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace ui
