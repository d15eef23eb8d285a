// The quick-chat window and the main window talk over the window channel as
// started by the host: a prompt from the overlay reaches the main window's
// shell, which answers it with the main window's engine.

#include "main_window_fixture.h"
#include "wait_until.h"

#include "ai/ai_providers.h"
#include "chat/quick_chat_notifier.h"
#include "chat/quick_chat_providers.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrell;
using test::MainWindowFixture;

TEST(QuickChatWindowTest, APromptFromTheOverlayIsAnsweredByTheMainWindow) {
  MainWindowFixture f(true);
  f.shell()->quickChat();
  HostWindow* chat = f.platform->windows().window(*f.shell()->quickChatHandle());
  ASSERT_TRUE(test::waitUntil([&] { return WindowInstance::of(*chat) != nullptr; }));
  ServiceContainer& overlay = WindowInstance::of(*chat)->container();
  EXPECT_EQ(overlay.size(), 1) << "the screen asks for its conversation, and for nothing else";
  auto quickChat = overlay.read(quickChatProvider);

  auto* input = chat->findChild<QLineEdit*>(QStringLiteral("quickChatInput"));
  ASSERT_NE(input, nullptr);
  QTest::keyClicks(input, QStringLiteral("Hello"));
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(quickChat->isGenerating());

  // No model is configured in the main window: it answers "chat_error", and
  // the overlay ends the exchange with its empty reply bubble.
  ASSERT_TRUE(test::waitUntil([&] { return !quickChat->isGenerating(); }));
  ASSERT_EQ(quickChat->state().size(), 2);
  EXPECT_EQ(quickChat->state()[0].text, "Hello");
  EXPECT_EQ(quickChat->state()[1].text, "");
  EXPECT_FALSE(f.container().peek(aiEngineProvider) == nullptr) << "the main window's engine was asked";
  EXPECT_FALSE(overlay.isCreated(aiEngineProvider)) << "the overlay has no engine of its own";

  // Closing only hides the window; the tray's next request shows the same
  // conversation.
  chat->close();
  EXPECT_FALSE(chat->isVisible());
  f.shell()->quickChat();
  EXPECT_TRUE(chat->isVisible());
  auto* messages = chat->findChild<QListView*>(QStringLiteral("quickChatMessages"));
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->model()->rowCount(), 2);
  EXPECT_EQ(messages->model()->index(0, 0).data().toString(), QStringLiteral("Hello"));
}
