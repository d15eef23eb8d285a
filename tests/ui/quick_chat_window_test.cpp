// The quick-chat window and the main window talk over the window channel as
// started by the host: a prompt from the overlay reaches the main window's
// shell, which answers it with the main window's engine.

#include "main_window_fixture.h"

#include "ai/ai_providers.h"
#include "chat/quick_chat_notifier.h"
#include "chat/quick_chat_providers.h"

#include <gtest/gtest.h>

using namespace vantrell;
using test::MainWindowFixture;

TEST(QuickChatWindowTest, APromptFromTheOverlayIsAnsweredByTheMainWindow) {
  MainWindowFixture f(true);
  f.shell()->quickChat();
  HostWindow* chat = f.platform->windows().window(*f.shell()->quickChatHandle());
  ASSERT_TRUE(MainWindowFixture::awaitUntil([&] { return WindowInstance::of(*chat) != nullptr; }));
  ServiceContainer& overlay = WindowInstance::of(*chat)->container();
  EXPECT_EQ(overlay.size(), 0) << "nothing is built before the overlay asks for it";

  auto quickChat = overlay.read(quickChatProvider);
  EXPECT_EQ(overlay.size(), 1);
  quickChat->sendMessage(QStringLiteral("Hello"));
  EXPECT_TRUE(quickChat->isGenerating());

  // No model is configured in the main window: it answers "chat_error", and
  // the overlay ends the exchange with its empty reply bubble.
  ASSERT_TRUE(MainWindowFixture::awaitUntil([&] { return !quickChat->isGenerating(); }));
  ASSERT_EQ(quickChat->state().size(), 2);
  EXPECT_EQ(quickChat->state()[0].text, "Hello");
  EXPECT_EQ(quickChat->state()[1].text, "");
  EXPECT_FALSE(f.container().peek(aiEngineProvider) == nullptr) << "the main window's engine was asked";
  EXPECT_FALSE(overlay.isCreated(aiEngineProvider)) << "the overlay has no engine of its own";
}
