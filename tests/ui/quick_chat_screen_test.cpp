// The quick-chat window's screen against its notifier on a real window
// channel; the test plays the main window's end.

#include "await_task.h"
#include "scripted_engine.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "ai/gguf_text_engine.h"
#include "chat/quick_chat_channel.h"
#include "chat/quick_chat_notifier.h"
#include "chat/quick_chat_providers.h"
#include "chat/quick_chat_responder.h"
#include "core/service_container.h"
#include "platform/window_channel.h"
#include "platform/window_channel_hub.h"
#include "ui/quick_chat/chat_overlay.h"
#include "ui/quick_chat/quick_chat_delegate.h"
#include "ui/quick_chat/quick_chat_list_model.h"
#include "ui/shell/chat_overlay_app.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

// Both ends of one channel live in a single process. The two ends share the hub and the channel
// name but belong to different window objects. The test holds the main window's end, which records
// prompts and sends reply pieces, while the notifier holds the overlay's end and feeds the screen.
class QuickChatScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareScreens(test::ScreenLook::fonts);
    mainEnd = hub.open(quick_chat_channel::name, &mainWindow);
    // Other methods the overlay sends are ignored here, so a test can count prompts without
    // filtering.
    mainEnd->setMethodCallHandler([this](const QString& method, const QVariant& argument) {
      if (method == quick_chat_channel::sendPrompt) prompts.append(argument.toString());
    });
    notifier = std::make_shared<QuickChatNotifier>(hub.open(quick_chat_channel::name, &overlayWindow));
    // The notifier goes into the container before the app is built from it, so the screen and the
    // test's own checks look at the same conversation.
    container.preset(quickChatProvider, notifier);
    app = new ChatOverlayApp(container);
    app->resize(400, 650);
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app, test::kHangGuardMs));
  }
  // The window goes before the container, notifier and hub, which are destroyed later with the
  // fixture. A test that closes the window itself must set app to null, because deleting null does
  // nothing while a second delete would crash.
  void TearDown() override { delete app; }

  template <typename T>
  T* find(const char* name) {
    return test::findNamed<T>(app, QString::fromLatin1(name));
  }
  QLineEdit* input() { return find<QLineEdit>("quickChatInput"); }
  QListView* list() { return find<QListView>("quickChatMessages"); }
  // The cast is unchecked, so it holds only while the list is given this model directly; a proxy
  // model in between would break every test that reads bubbles.
  QuickChatListModel* model() { return static_cast<QuickChatListModel*>(list()->model()); }
  // Return is part of typing, so each call is also an attempt to submit. The keys add to whatever
  // the field still holds.
  void type(const QString& text) {
    input()->setFocus();
    QTest::keyClicks(input(), text);
    QTest::keyClick(input(), Qt::Key_Return);
  }
  // The main window's side of a reply.
  void reply(const QString& piece) { mainEnd->invokeMethod(quick_chat_channel::receiveToken, piece); }
  void done() { mainEnd->invokeMethod(quick_chat_channel::chatDone); }
  // The scroll to the end runs for 100 ms.
  void grab(const char* file) { test::saveShot(*app, QString::fromLatin1(file), 150); }

  WindowChannelHub hub;
  QObject mainWindow, overlayWindow;
  WindowChannel* mainEnd = nullptr;
  QStringList prompts;
  ServiceContainer container;
  std::shared_ptr<QuickChatNotifier> notifier;
  ChatOverlayApp* app = nullptr;
};

TEST_F(QuickChatScreenTest, BlankInputSendsNothingAndStaysAsTyped) {
  EXPECT_TRUE(find<QLabel>("quickChatEmpty")->isVisible());
  EXPECT_EQ(find<QLabel>("quickChatEmpty")->text(), QStringLiteral("Ask me anything ..."));
  EXPECT_EQ(input()->placeholderText(), QStringLiteral("Message me ..."));
  type(QStringLiteral("   "));
  // Nothing signals that a prompt was not sent, so a short pause gives a wrongly sent one time to
  // arrive before the list is checked.
  test::letTimePass(50);
  EXPECT_TRUE(prompts.isEmpty());
  EXPECT_EQ(input()->text(), QStringLiteral("   "));
  EXPECT_EQ(model()->rowCount(), 0);
}

TEST_F(QuickChatScreenTest, AReplyGrowsAsPlainTextInOneBubbleAndIsFormattedWhenDone) {
  type(QStringLiteral("  Show me **code**"));
  EXPECT_TRUE(input()->text().isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return prompts.size() == 1; }));
  EXPECT_EQ(prompts[0], QStringLiteral("  Show me **code**"));  // sent as typed
  // Sending adds two rows at once, the prompt and an empty reply bubble, so row 1 can be read
  // before the first piece arrives.
  ASSERT_EQ(model()->rowCount(), 2);
  EXPECT_FALSE(find<QLabel>("quickChatEmpty")->isVisible());
  // The user's own text is never formatted.
  EXPECT_FALSE(model()->bubble(0).formatted);
  EXPECT_EQ(model()->bubble(0).document->toPlainText(), QStringLiteral("  Show me **code**"));

  // The code fence opens in the second piece and closes in the last, so the text in between is
  // unfinished Markdown and must still show unchanged.
  const QStringList pieces = {QStringLiteral("Use `printf`:\n"), QStringLiteral("```c\n"),
                              QStringLiteral("printf(\"hi\");\n"), QStringLiteral("```\nDone **now**.")};
  const BubbleDocument* growing = model()->bubble(1).document.get();
  QString sofar;
  for (const QString& piece : pieces) {
    reply(piece);
    sofar += piece;
    // Comparing with the whole text so far also catches a piece that is lost, doubled or out of
    // order.
    ASSERT_TRUE(test::waitUntil([&] { return model()->bubble(1).text == sofar; }));
    EXPECT_FALSE(model()->bubble(1).formatted);
    EXPECT_EQ(model()->bubble(1).document->toPlainText(), sofar);
    EXPECT_EQ(model()->bubble(1).document.get(), growing) << "a piece is appended, not laid out anew";
  }
  grab("quick-chat-streaming.png");

  done();
  ASSERT_TRUE(test::waitUntil([&] { return model()->bubble(1).formatted; }));
  // Taken only after formatting has finished; keeping the same document is required while pieces
  // arrive, not across this step.
  const BubbleDocument& shown = *model()->bubble(1).document;
  EXPECT_FALSE(shown.toPlainText().contains(QStringLiteral("```")));
  EXPECT_FALSE(shown.toPlainText().contains(QStringLiteral("**")));
  EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("printf(\"hi\");")));
  // Only the fenced block counts; the inline printf in the first line adds no rectangle.
  EXPECT_EQ(shown.codeBlockRects().size(), 1);
  EXPECT_FALSE(notifier->isGenerating());
  EXPECT_EQ(model()->rowCount(), 2);
  // The user's bubble stands at the right, the reply at the left.
  auto* delegate = static_cast<QuickChatDelegate*>(list()->itemDelegate());
  const QRect userRow = list()->visualRect(model()->index(0));
  const QRect replyRow = list()->visualRect(model()->index(1));
  const QRect userBubble = delegate->bubbleRect(userRow, 0);
  const QRect replyBubble = delegate->bubbleRect(replyRow, 1);
  EXPECT_EQ(userBubble.right(), userRow.right());
  EXPECT_GT(userBubble.left(), userRow.left());
  EXPECT_EQ(replyBubble.left(), replyRow.left());
  EXPECT_LT(replyBubble.right(), replyRow.right());
  grab("quick-chat.png");
}

TEST_F(QuickChatScreenTest, ASecondPromptDuringAReplyIsRefusedButTheFieldEmpties) {
  type(QStringLiteral("one"));
  type(QStringLiteral("two"));
  EXPECT_TRUE(input()->text().isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return !prompts.isEmpty(); }));
  // The first prompt has arrived by now, so the pause is there to let a wrongly sent "two" show
  // up.
  test::letTimePass(50);
  EXPECT_EQ(prompts, QStringList{QStringLiteral("one")});
  // A refused prompt adds neither its own bubble nor a reply bubble: two rows, not four.
  EXPECT_EQ(model()->rowCount(), 2);
  done();
  // Typing before the end has reached the notifier would get "three" refused as well.
  ASSERT_TRUE(test::waitUntil([&] { return !notifier->isGenerating(); }));
  // The send button submits like Enter.
  QTest::keyClicks(input(), QStringLiteral("three"));
  QTest::mouseClick(find<QToolButton>("quickChatSendButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return prompts.size() == 2; }));
  EXPECT_EQ(model()->rowCount(), 4);
}

TEST_F(QuickChatScreenTest, ClearingDuringAReplyDropsTheRestAndKeepsPromptsRefusedUntilItEnds) {
  type(QStringLiteral("tell me"));
  reply(QStringLiteral("Once upon"));
  // The row count is tested first so that bubble 1 is not read while it does not exist.
  ASSERT_TRUE(test::waitUntil([&] { return model()->rowCount() == 2 && !model()->bubble(1).text.isEmpty(); }));
  QTest::mouseClick(find<QToolButton>("quickChatClearButton"), Qt::LeftButton);
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_TRUE(find<QLabel>("quickChatEmpty")->isVisible());
  // This piece belongs to the cleared conversation and must not bring a bubble back. The exchange
  // itself is still running, so the prompt typed next is refused although the list is empty.
  reply(QStringLiteral(" a time"));
  type(QStringLiteral("again"));
  test::letTimePass(50);
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(prompts.size(), 1);
  // An error ends the exchange just as a normal finish does, and lifts the refusal.
  mainEnd->invokeMethod(quick_chat_channel::chatError, QStringLiteral("stopped"));
  ASSERT_TRUE(test::waitUntil([&] { return !notifier->isGenerating(); }));
  type(QStringLiteral("again"));
  ASSERT_TRUE(test::waitUntil([&] { return prompts.size() == 2; }));
  EXPECT_EQ(model()->rowCount(), 2);
}

TEST_F(QuickChatScreenTest, HostileMarkdownRendersAsTextAndAClosedScreenLeavesNoHandler) {
  type(QStringLiteral("go"));
  QString hostile = QStringLiteral("<script>alert(1)</script><img src=\"http://127.0.0.1:9/x.png\">\n\n");
  // Two thousand nested quote levels test the depth the formatter can take, and the 200000 words
  // of five characters each test its length.
  hostile += QStringLiteral("> ").repeated(2000) + QStringLiteral("deep\n\n");
  hostile += QStringLiteral("word ").repeated(200000);  // 1 MB
  reply(hostile);
  done();
  ASSERT_TRUE(test::waitUntil([&] { return model()->rowCount() == 2 && model()->bubble(1).formatted; }));
  const BubbleDocument& shown = *model()->bubble(1).document;
  EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("deep")));
  // Markup is shown as typed, and does not swallow the text after it.
  EXPECT_TRUE(shown.toPlainText().startsWith(QStringLiteral("<script>alert(1)</script><img")));
  // Asking a QTextDocument for a resource makes it try to load it, so an invalid value means the
  // image was neither kept nor fetched.
  EXPECT_FALSE(shown.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))).isValid());

  // The window closes mid-answer: what still arrives finds no screen, and
  // the conversation lives on in the notifier for the next time.
  type(QStringLiteral("next"));
  QPointer<ChatOverlay> screen = app->findChild<ChatOverlay*>();
  delete app;
  // TearDown deletes app again, and from here on the helpers that search the window must not be
  // called.
  app = nullptr;
  EXPECT_TRUE(screen.isNull());
  reply(QStringLiteral("more"));
  done();
  ASSERT_TRUE(test::waitUntil([&] { return !notifier->isGenerating(); }));
  EXPECT_EQ(notifier->state().last().text, QStringLiteral("more"));
}

// Both windows' ends for real, with the model that never ends by itself (it
// writes "[INST]" until its window is full): the Stop button ends its replies.
TEST(QuickChatScreenStopTest, TheStopButtonEndsTheReplyKeepsWhatArrivedAndTheNextPromptGoesThrough) {
  test::prepareScreens(test::ScreenLook::fonts);
  ServiceContainer mainContainer;
  auto engine = std::make_shared<GgufTextEngine>();
  test::awaitTask(engine->initialize(QStringLiteral(VANTRELL_TINY_MARKER_PATH), 8192));
  // The engine is put in the main container only, so the overlay can get its text by no other way
  // than the channel.
  test::presetEngine(mainContainer, engine);
  WindowChannelHub hub;
  QObject mainWindow, overlayWindow;
  QuickChatResponder responder(mainContainer, hub.open(quick_chat_channel::name, &mainWindow));
  ServiceContainer container;
  auto notifier = std::make_shared<QuickChatNotifier>(hub.open(quick_chat_channel::name, &overlayWindow));
  container.preset(quickChatProvider, notifier);
  ChatOverlayApp app(container);
  app.resize(400, 650);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app, test::kHangGuardMs));
  auto* input = app.findChild<QLineEdit*>(QStringLiteral("quickChatInput"));
  auto* send = app.findChild<QToolButton*>(QStringLiteral("quickChatSendButton"));
  auto* list = app.findChild<QListView*>(QStringLiteral("quickChatMessages"));
  ASSERT_TRUE(input && send && list);
  auto* model = static_cast<QuickChatListModel*>(list->model());
  EXPECT_EQ(send->accessibleName(), QStringLiteral("Send"));

  for (const QString& prompt : {QStringLiteral("Hello"), QStringLiteral("Once more")}) {
    SCOPED_TRACE(prompt.toStdString());
    const int rowsBefore = model->rowCount();
    QTest::keyClicks(input, prompt);
    QTest::mouseClick(send, Qt::LeftButton);
    // The last entry is the new, still empty reply, so in the second round the first reply's text
    // cannot end this wait early.
    ASSERT_TRUE(test::waitUntil([&] { return !notifier->state().last().text.isEmpty(); }));
    EXPECT_EQ(send->accessibleName(), QStringLiteral("Stop"));
    EXPECT_EQ(send->toolTip(), QStringLiteral("Stop"));
    EXPECT_TRUE(send->isEnabled());
    if (rowsBefore == 0) {
      QTest::qWait(150);  // the scroll to the end runs for 100 ms
      app.grab().save(QStringLiteral(VANTRELL_SCREENSHOT_DIR "/quick-chat-stop.png"));
    }

    // The same button now stops the reply, which is why its name was checked before this click.
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !notifier->isGenerating(); }));
    EXPECT_EQ(send->accessibleName(), QStringLiteral("Send"));
    EXPECT_TRUE(send->isEnabled());
    ASSERT_EQ(model->rowCount(), rowsBefore + 2);
    const QString reply = notifier->state().last().text;
    ASSERT_FALSE(reply.isEmpty());
    // The marker has six characters, so 18 characters give three repeats and match, while 20 also
    // give three and fail: the reply must consist of whole markers.
    EXPECT_EQ(reply, QStringLiteral("[INST]").repeated(int(reply.size() / 6)));
    EXPECT_LT(reply.size() / 6, 4096) << "stopped long before the model's limit";
    // The reply sits one row after its prompt: row 1 in the first round, row 3 in the second.
    ASSERT_TRUE(test::waitUntil([&] { return model->bubble(rowsBefore + 1).formatted; }));
    EXPECT_EQ(model->bubble(rowsBefore + 1).text, reply);
  }
}

TEST_F(QuickChatScreenTest, EveryControlHasANameAndTakesTabFocus) {
  for (const char* name : {"quickChatClearButton", "quickChatInput", "quickChatSendButton"}) {
    QWidget* w = find<QWidget>(name);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    // The policy is a set of bits: StrongFocus includes TabFocus and passes, ClickFocus alone
    // gives zero and fails.
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << name;
  }
  EXPECT_EQ(find<QToolButton>("quickChatClearButton")->toolTip(), QStringLiteral("Clear Chat"));
}

}  // namespace
}  // namespace vantrell
