// The chat controller on an inference server's engine: the answer streams
// into the shown state piece by piece and is stored like a local one; a stop
// ends it; a server that stops mid-answer leaves the half answer with the
// reason.

#include "await_task.h"
#include "llama_server_instances.h"
#include "scripted_engine.h"
#include "scripted_inference_server.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/server_text_engine.h"
#include "chat/chat_controller.h"
#include "chat/chat_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantrell;
using vantrell::test::awaitTask;

namespace {

class ChatServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(VectorStore::defaultPath()).removeRecursively();
    container.preset(settingsPreferencesProvider,
                     std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
    controller = container.read(chatControllerProvider);
    QObject::connect(controller.get(), &NotifierBase::changed, [this] { shown.append(controller->state()); });
  }

  void useServer(const QString& base, const QString& model) {
    ServerConnection c;
    c.baseUrl = QUrl(base);
    c.model = model;
    // Only against hangs: a busy machine may keep the server quiet a while.
    c.requestTimeoutMs = c.stallTimeoutMs = test::kHangGuardMs;
    test::presetEngine(container, std::make_shared<ServerTextEngine>(c));
  }

  QList<ChatMessage> lastSessionMessages() {
    const std::optional<qint64> session = container.read(currentSessionIdProvider)->state();
    EXPECT_TRUE(session.has_value());
    return awaitTask(container.read(dbProvider)->getMessagesForSession(session.value_or(0)));
  }

  ServiceContainer container;
  std::shared_ptr<ChatController> controller;
  QList<ChatGenerationState> shown;
};

TEST_F(ChatServerTest, AnAnswerFromLlamaServerStreamsIntoTheChatAndIsStored) {
  useServer(test::llamaServerBase(QStringLiteral("chat")), "tiny-llama");
  // Stopped once a few pieces have shown: the random model would fill its context.
  QObject::connect(controller.get(), &NotifierBase::changed, [this] {
    if (controller->state().responseText.size() > 20 && controller->state().canStop) controller->stop();
  });
  awaitTask(controller->sendMessage(std::nullopt, "Tell me a story."));
  const QList<ChatMessage> stored = lastSessionMessages();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(stored[1].role, "ai");
  EXPECT_FALSE(stored[1].textContent.isEmpty());
  QStringList growing;
  for (const ChatGenerationState& s : shown)
    if (s.isGenerating && !s.responseText.isEmpty() && !growing.contains(s.responseText)) growing << s.responseText;
  EXPECT_GE(growing.size(), 2) << "the answer showed piece by piece";
  EXPECT_TRUE(stored[1].textContent.startsWith(growing.first()));
}

TEST_F(ChatServerTest, AServerThatStopsMidAnswerLeavesTheHalfAnswerWithTheReason) {
  const QString base = test::scriptedInferenceBase(QStringLiteral("cut"));
  useServer(base, "tiny-one");
  awaitTask(controller->sendMessage(std::nullopt, "Hi"));
  const QList<ChatMessage> stored = lastSessionMessages();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[1].textContent.toStdString(),
            ("Half\n\n[The server stopped answering: the inference server at " + base +
             " ended the stream before the answer was complete.]")
                .toStdString());
}

}  // namespace
