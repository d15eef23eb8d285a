// The conversations page on a real store in a temporary folder, with the
// scripted engine writing the answers, driven by QTest offscreen.

#include "await_task.h"
#include "scripted_engine.h"
#include "screen_rig.h"
#include "scripted_file_dialogs.h"
#include "scripted_inference_server.h"
#include "test_env.h"
#include "wait_until.h"

#include "chat/chat_controller.h"
#include "chat/chat_providers.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "startup/router.h"
#include "startup/router_providers.h"
#include "storage/app_database.h"
#include "storage/live_query.h"
#include "storage/storage_providers.h"
#include "ui/common/bubble_document.h"
#include "ui/common/busy_spinner.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/message_delegate.h"
#include "ui/chat/message_list_model.h"
#include "ui/chat/session_delegate.h"
#include "ui/chat/session_list_model.h"
#include "ui/common/bottom_notice.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolTip>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

using test::awaitTask;
using test::ScriptedEngine;

// Tests seed the settings and the store through the container first and then call open(), which
// creates the screen. The accessors below look widgets up by object name on each call, so they
// need a screen to exist. Settings, rows and the controller state are all read back from the same
// container the screen was given, so a test can compare what is shown with what is stored.
class ChatScreenTest : public test::ScreenTest {
 protected:
  // Both stores are removed before prepare(), so each test starts from empty data. Checks such as
  // "one session in the list" or "no current session" would otherwise depend on what an earlier
  // test left in the folder.
  void SetUp() override {
    test::removeKnowledgeBase();
    test::removeAppStore();
    prepare(test::ScreenLook::fonts);
  }

  // A chosen model that the scripted engine stands for, already loaded.
  void useScriptedEngine() {
    // The engine-line test expects the last part of this path, scripted.gguf, on the screen, so
    // the two must change together.
    container.read(settingsProvider)->setModelPath(QStringLiteral("/models/scripted.gguf"));
    test::presetEngine(container, engine);
  }

  // The fixed size matters to the geometry checks: at a window width of 1200 the 60 % limit for a
  // bubble comes to 720 pixels. The screen is a child of the window, which deletes it, so no test
  // does.
  void open() {
    screen = new ChatScreen(container, &window);
    showScreen(screen, {1200, 760});
  }

  QListView* sessionList() { return find<QListView>("chatSessionList"); }
  QListView* messageList() { return find<QListView>("chatMessageList"); }
  // The cast is unchecked and relies on the view holding the list model directly. With a proxy
  // model in between, the same calls would be undefined behaviour, and the row numbers might
  // differ as well.
  auto* sessionModel() { return static_cast<SessionListModel*>(sessionList()->model()); }
  auto* messageModel() { return static_cast<MessageListModel*>(messageList()->model()); }
  // isVisible() is true only when all ancestors are shown too, so this answer means something only
  // after open().
  bool showsEmptyText() { return find<QLabel>("chatEmptyText")->isVisible(); }

  std::shared_ptr<AppDatabase> db() { return container.read(dbProvider); }
  // The row is in the store when this returns, and the result is its id. The default date is taken
  // anew at each call; a test that checks the order of the list passes explicit dates instead of
  // relying on the clock.
  qint64 session(const QString& title, QDateTime createdAt = QDateTime::currentDateTime()) {
    ChatSessionsCompanion row;
    row.title = title;
    row.createdAt = createdAt;
    return awaitTask(db()->insertSession(row));
  }
  // Each insert is awaited before the next begins, so messages reach the store in the order the
  // test writes them. The roles in use here are "user", "ai" and "system".
  void message(qint64 sessionId, const QString& role, const QString& text) {
    ChatMessagesCompanion row;
    row.sessionId = sessionId;
    row.role = role;
    row.textContent = text;
    awaitTask(db()->insertMessage(row));
  }
  // Empty means that no chat is chosen, the state in which the next message starts a new session.
  std::optional<qint64> current() { return container.read(currentSessionIdProvider)->state(); }
  // Goes through a real mouse click so that the view's own handling is tested. The click lands 60
  // pixels left of the row's centre, because the row also holds a delete area that it must miss.
  // The session has to be in the model already, so callers wait for the row count first; the
  // assertion leaves this helper alone and not the calling test.
  void choose(qint64 id) {
    const int row = sessionModel()->rowOf(id);
    ASSERT_GE(row, 0);
    const QRect rect = sessionList()->visualRect(sessionModel()->index(row));
    QTest::mouseClick(sessionList()->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(60, 0));
  }
  // Asks the delegate for the same rectangles that the tests click on, in viewport coordinates.
  // They are worked out from the row's present position, so a result kept from before goes stale
  // once a row above it grows, for example when sources are opened. Call it again after such a
  // change.
  MessageDelegate::Geometry geometryOf(int row) {
    auto* delegate = static_cast<MessageDelegate*>(messageList()->itemDelegate());
    return delegate->geometry(messageList()->visualRect(messageModel()->index(row)), row, messageList());
  }

  // Shared with the container by useScriptedEngine(), so a test can set the pieces to be written
  // and read the requests that arrived.
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  // Null until open() or the test itself creates the screen. The window owns it.
  ChatScreen* screen = nullptr;
};

// The year and the time of day leave no trace in the label: 5 March 2026 at 9:00 gives "5.3.".
TEST(SessionListModelTest, DatesShowDayAndMonthWithoutLeadingZeros) {
  EXPECT_EQ(SessionListModel::dateLabel(QDateTime(QDate(2026, 3, 5), QTime(9, 0))), QStringLiteral("5.3."));
  EXPECT_EQ(SessionListModel::dateLabel(QDateTime(QDate(2026, 12, 24), QTime(9, 0))), QStringLiteral("24.12."));
}

// Feeds the model a status text, a short piece and a long piece in turn. The document object must
// survive the short piece, and rowResized must come only when the wrapped text needs more lines,
// since a view has to lay its rows out again on each such signal.
TEST(MessageListModelTest, PiecesGrowTheLastBubbleInPlaceAndOnlyANewLineResizesIt) {
  MessageListModel model;
  model.setStreaming(true, QStringLiteral("Querying documents ..."));
  ASSERT_EQ(model.rowCount(), 1);
  model.setStreaming(true, QStringLiteral("Hello"));  // a status text gives way to the answer
  // Keeps the address to compare later. Equal addresses show that the piece was put into the
  // existing document, so the text width set next is still in force.
  BubbleDocument* growing = model.bubble(0).text.get();
  // Without a width a text document does not wrap, and a longer text would then stay on one line
  // and never ask for more height.
  growing->setTextWidth(300);
  // Created after the first two calls, so the count covers only what the following pieces cause.
  QSignalSpy resized(&model, &MessageListModel::rowResized);
  model.setStreaming(true, QStringLiteral("Hello there"));
  EXPECT_EQ(model.bubble(0).text.get(), growing);
  EXPECT_EQ(growing->toPlainText(), QStringLiteral("Hello there"));
  EXPECT_EQ(resized.count(), 0);
  // The 200 letters are turned into 40 groups of "xxxx ", still 200 characters but with a space
  // after every fourth letter. These are places to break the line, so the text must wrap at a
  // width of 300 and the row grows once.
  model.setStreaming(true, QStringLiteral("Hello there") + QString(200, QLatin1Char('x')).replace(
                                                              QStringLiteral("xxxxx"), QStringLiteral("xxxx ")));
  EXPECT_EQ(resized.count(), 1);

}

// The model is fed from two sides: setMessages() brings the stored rows and setStreaming() the
// growing text and its end. Neither order is fixed, so the loop plays both with a new model each
// time. Both must finish with two rows, the question and the stored answer, with no doubled or
// missing answer.
TEST(MessageListModelTest, TheGrowingBubbleGivesWayToTheStoredAnswerWhicheverComesFirst) {
  ChatMessage question;
  question.id = 1;
  question.role = QStringLiteral("user");
  question.textContent = QStringLiteral("Hi?");
  ChatMessage answer;
  answer.id = 2;
  answer.role = QStringLiteral("ai");
  answer.textContent = QStringLiteral("**Hello** there");
  for (const bool storedFirst : {true, false}) {
    SCOPED_TRACE(storedFirst ? "stored answer first" : "end of the exchange first");
    MessageListModel model;
    // Makes session 5 the shown one while it is still empty. The later calls with the same id are
    // then updates of this chat and not a change to another.
    model.setMessages(5, {});
    model.setStreaming(true, QStringLiteral("Hello there"));
    model.setMessages(5, {question});  // the user's message arrives while the answer grows
    ASSERT_EQ(model.rowCount(), 2);
    if (storedFirst) {
      model.setMessages(5, {question, answer});
      EXPECT_EQ(model.rowCount(), 3);  // both, until the exchange ends
      model.setStreaming(false, QString());
    } else {
      model.setStreaming(false, QString());
      // The two rows are the question and the finished bubble. Were the bubble dropped as soon as
      // the generation ends, the answer would vanish until its stored row arrives.
      EXPECT_EQ(model.rowCount(), 2);  // the answer stays on screen meanwhile
      EXPECT_TRUE(model.hasStreamingRow());
      model.setMessages(5, {question, answer});
    }
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.hasStreamingRow());
    EXPECT_EQ(model.bubble(1).text->toPlainText(), QStringLiteral("Hello there"));  // Markdown, stars gone
  }
}

// The growing bubble belongs to the session that asked and ends with the
// generation, whatever its outcome.
TEST(MessageListModelTest, TheGrowingBubbleStaysWithItsSessionAndGoesWhenNothingWasStored) {
  // Builds a message from plain literals. fromLatin1 suits them because they are ASCII; other
  // characters would need a different conversion.
  auto msg = [](qint64 id, const char* role, const char* text) {
    ChatMessage m;
    m.id = id;
    m.role = QString::fromLatin1(role);
    m.textContent = QString::fromLatin1(text);
    return m;
  };
  const ChatMessage question = msg(1, "user", "Hi?");
  const ChatMessage answer = msg(2, "ai", "Hello");
  const ChatMessage elsewhere = msg(3, "ai", "An older answer");
  {
    SCOPED_TRACE("an attachment that failed stored nothing");
    MessageListModel model;
    model.setMessages(5, {question});
    model.setStreaming(true, QStringLiteral("Analyzing Document ..."), 5);
    ASSERT_EQ(model.rowCount(), 2);
    // The last argument says that nothing was stored. There is then no row to wait for, so the
    // bubble goes at once, unlike in the test above, where it stays until the stored answer
    // replaces it.
    model.setStreaming(false, QString(), 5, false);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.hasStreamingRow());
  }
  {
    SCOPED_TRACE("another session shown while the answer streams");
    MessageListModel model;
    model.setMessages(5, {question});
    model.setStreaming(true, QStringLiteral("Hel"), 5);
    // Showing session 6 takes the bubble of session 5 off the list although its answer is still
    // being written, which leaves the one stored row.
    model.setMessages(6, {elsewhere});
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.hasStreamingRow());
    // The piece is not shown, but the model must keep it: when session 5 is shown again below, the
    // bubble has to read "Hello" and not the "Hel" that was there when the user left.
    model.setStreaming(true, QStringLiteral("Hello"), 5);  // further pieces stay away too
    EXPECT_EQ(model.rowCount(), 1);
    // Tells which session the answer belongs to, not which one is shown. At this point 6 is on
    // screen and 5 is the one being written for.
    EXPECT_TRUE(model.isWritingFor(5));
    EXPECT_FALSE(model.isWritingFor(6));
    // Back in the asking session the answer grows on where it stands.
    model.setMessages(5, {question});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.hasStreamingRow());
    EXPECT_EQ(model.bubble(1).shown, QStringLiteral("Hello"));
    // Away again when it ends: nothing is left for either session.
    model.setMessages(6, {elsewhere});
    // The answer was stored this time, but the chat on screen is another one. The model must not
    // keep a finished bubble waiting here, since the row to replace it will not come with the
    // messages of session 6.
    model.setStreaming(false, QString(), 5, true);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.hasStreamingRow());
    // Returning brings the question and the stored answer. A third row would be a leftover of the
    // growing bubble.
    model.setMessages(5, {question, answer});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.hasStreamingRow());
  }
}

// Creates the screen by hand instead of calling open() and does not wait for anything, so the
// first list of sessions cannot have been delivered yet. Waiting here, even for a moment, could
// let the list arrive and hide the spinner.
TEST_F(ChatScreenTest, WhileTheChatsLoadTheSessionPanelWaitsWithTheSharedSpinner) {
  window.resize(1200, 760);
  screen = new ChatScreen(container, &window);
  screen->setGeometry(window.rect());
  auto* spinner = find<BusySpinner>("chatSessionsLoading");
  ASSERT_NE(spinner, nullptr);
  // isVisibleTo() asks whether the widget would be seen if the screen were, which works before the
  // screen is on display. isVisible() would also need all the ancestors to be shown.
  EXPECT_TRUE(spinner->isVisibleTo(screen)) << "the first result is still on its way";
  EXPECT_FALSE(sessionList()->isVisibleTo(screen));
  ASSERT_TRUE(screen->grab().save(VANTRELL_SCREENSHOT_DIR "/chat-loading.png"));
}

TEST_F(ChatScreenTest, SessionPanelListsNewestFirstAndAClickMakesARowCurrent) {
  useScriptedEngine();
  // The dates decide the order, not the inserts: the chat of 5 March goes in first and must still
  // end up in row 1, below the one of 6 March.
  const qint64 older = session(QStringLiteral("Older chat"), QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
  const qint64 newer = session(QStringLiteral("Newer chat"), QDateTime(QDate(2026, 3, 6), QTime(10, 0)));
  message(older, QStringLiteral("user"), QStringLiteral("Hi there"));
  open();
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 2; }));
  EXPECT_EQ(sessionModel()->index(0).data().toString(), QStringLiteral("Newer chat"));
  EXPECT_EQ(sessionModel()->index(1).data(SessionListModel::DateRole).toString(), QStringLiteral("5.3."));
  // Having sessions in the list is not enough to show a conversation. Until one is chosen the
  // empty text stands in its place.
  EXPECT_TRUE(showsEmptyText());
  EXPECT_EQ(find<QLabel>("chatEmptyText")->text(), ChatScreen::kEmptyText);

  choose(older);
  EXPECT_EQ(current(), older);
  EXPECT_TRUE(sessionModel()->index(1).data(SessionListModel::CurrentRole).toBool());
  EXPECT_FALSE(sessionModel()->index(0).data(SessionListModel::CurrentRole).toBool());
  // The current session changes with the click, but its messages come from the store a little
  // later, so the rows are waited for.
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 1; }));
  EXPECT_TRUE(messageList()->isVisible());
  EXPECT_EQ(find<QLineEdit>("chatMessageInput")->placeholderText(), QStringLiteral("Message me ..."));

  // New Chat: no current session, the next message starts one; the field
  // asks for that message as in a chosen chat.
  QTest::mouseClick(find<QPushButton>("newChatButton"), Qt::LeftButton);
  // Only the choice is taken back. The empty text returns because no session is current, although
  // both chats are still stored.
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_TRUE(showsEmptyText());
  EXPECT_EQ(find<QLineEdit>("chatMessageInput")->placeholderText(), QStringLiteral("Message me ..."));
  (void)newer;
}

TEST_F(ChatScreenTest, DeletingTheCurrentSessionEmptiesTheConversationAtOnce) {
  useScriptedEngine();
  const qint64 doomed = session(QStringLiteral("Doomed"));
  message(doomed, QStringLiteral("user"), QStringLiteral("bye"));
  open();
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 1; }));
  choose(doomed);
  // The conversation has to be on screen before the deletion. Otherwise the empty text checked at
  // the end could simply be the one from the start.
  ASSERT_TRUE(test::waitUntil([&] { return messageList()->isVisible(); }));

  const QRect row = sessionList()->visualRect(sessionModel()->index(0));
  // deleteRect() works out the delete area from the row's rectangle, so the click follows the
  // delegate if its layout changes.
  QTest::mouseClick(sessionList()->viewport(), Qt::LeftButton, {}, SessionDelegate::deleteRect(row).center());
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 0; }));
  // Checked without a further wait: by the time the row has left the list, the current session
  // must be cleared too, or the page would go on showing a chat that no longer exists.
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_TRUE(showsEmptyText());
  // Looks in the store itself, because an empty list on screen would not show whether the messages
  // went with their session.
  EXPECT_TRUE(awaitTask(db()->getMessagesForSession(doomed)).isEmpty());
}

TEST_F(ChatScreenTest, AFirstMessageStartsAHighlightedSessionAndTheAnswerGrowsInTheLastBubble) {
  useScriptedEngine();
  // Three pieces but only two visible steps: the middle one is a marker that is removed from the
  // answer. The text therefore goes from "Here is " straight to "Here is `code`".
  engine->pieces = {QStringLiteral("Here is "), QStringLiteral("<|end|>"), QStringLiteral("`code`")};
  open();
  auto* input = find<QLineEdit>("chatMessageInput");
  auto* send = find<QToolButton>("chatSendButton");
  auto* attach = find<QToolButton>("chatAttachButton");
  auto* dictate = find<QToolButton>("chatDictationButton");
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); }));

  // What the row and the list show while the answer is being written.
  struct Seen {
    // Holds the whole answer so far and not the latest piece, which is why the second entry
    // repeats the beginning of the first.
    QString growing;
    bool anyControlEnabled;  // but the send button, which stops the answer now
    bool sendStops;
    bool lastRowStreaming;
    bool hasCopy;
  };
  QList<Seen> seen;
  auto controller = container.read(chatControllerProvider);
  // Records the state at each change, because everything of interest here is over once the answer
  // is complete. Qt runs slots in the order they were connected, so whatever the screen connected
  // to this signal while it was being created has run before this one.
  QObject::connect(controller.get(), &NotifierBase::changed, screen, [&] {
    // Leaves out changes before the first text and after the end, so that the list holds one entry
    // for each visible step of the answer.
    if (!controller->state().isGenerating || controller->state().responseText.isEmpty()) return;
    // This is -1 for an empty list. The checks for last >= 0 below keep such a row number away
    // from the model and the delegate.
    const int last = messageModel()->rowCount() - 1;
    seen.append({controller->state().responseText,
                 input->isEnabled() || attach->isEnabled() || dictate->isEnabled(),
                 send->isEnabled() && send->accessibleName() == ChatInputRules::kStopLabel &&
                     send->toolTip() == ChatInputRules::kStopLabel,
                 last >= 0 && messageModel()->index(last).data(MessageListModel::StreamingRole).toBool(),
                 last >= 0 && !geometryOf(last).copy.isEmpty()});
  });

  QTest::keyClicks(input, QStringLiteral("What is in the box?"));
  QTest::keyClick(input, Qt::Key_Return);
  // The field is emptied as part of handling the key, before any answer exists, so this needs no
  // wait.
  EXPECT_TRUE(input->text().isEmpty());
  // The row count alone would not do: the question and the growing bubble also make two rows. The
  // last condition makes sure that the second row is the stored answer.
  ASSERT_TRUE(test::waitUntil([&] {
    return !controller->state().isGenerating && messageModel()->rowCount() == 2 && !messageModel()->hasStreamingRow();
  }));

  ASSERT_EQ(seen.size(), 2);  // the piece of markers alone changed nothing
  EXPECT_EQ(seen[0].growing, QStringLiteral("Here is "));
  EXPECT_EQ(seen[1].growing, QStringLiteral("Here is `code`"));
  for (const Seen& s : seen) {
    EXPECT_FALSE(s.anyControlEnabled);
    EXPECT_TRUE(s.sendStops);
    EXPECT_TRUE(s.lastRowStreaming);
    EXPECT_TRUE(s.hasCopy);
  }

  ASSERT_TRUE(current().has_value());
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 1; }));
  // The new session takes its title from the first message, which was typed with no session
  // chosen.
  EXPECT_EQ(sessionModel()->index(0).data().toString(), QStringLiteral("What is in the box?"));
  EXPECT_TRUE(sessionModel()->index(0).data(SessionListModel::CurrentRole).toBool());
  EXPECT_EQ(messageModel()->index(0).data(MessageListModel::RoleRole).toString(), QStringLiteral("user"));
  EXPECT_EQ(messageModel()->index(1).data().toString(), QStringLiteral("Here is `code`"));
  EXPECT_FALSE(messageModel()->index(1).data(MessageListModel::StreamingRole).toBool());
  EXPECT_TRUE(input->isEnabled());
  EXPECT_EQ(send->accessibleName(), ChatInputRules::kSendLabel);
  // The user's bubble on the right, the answer on the left, neither wider than 60 % of the window.
  const int limit = int(window.width() * 0.6);
  EXPECT_GT(geometryOf(0).bubble.left(), messageList()->width() / 2);
  EXPECT_LT(geometryOf(1).bubble.left(), messageList()->width() / 2);
  EXPECT_LE(geometryOf(0).bubble.width(), limit);
  // The user's own bubble has no Copy button, so its rectangle is empty.
  EXPECT_TRUE(geometryOf(0).copy.isEmpty());
}

// The whole exchange on a real model: the screen starts the load, enables the
// field once it is done, and a typed question gets a stored answer.
TEST_F(ChatScreenTest, AWholeExchangeOnTheTinyModel) {
  auto settings = container.read(settingsProvider);
  // The settings are made before open(), because the screen starts loading the model it finds
  // there. A small window of 256 is enough for one short exchange.
  settings->setContextWindow(256);
  settings->setModelPath(QStringLiteral(VANTRELL_TINY_LLAMA_PATH));
  open();
  auto* input = find<QLineEdit>("chatMessageInput");
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); })) << "the model never loaded";
  EXPECT_TRUE(find<QToolButton>("chatSendButton")->isEnabled());

  QTest::keyClicks(input, QStringLiteral("Hello"));
  QTest::keyClick(input, Qt::Key_Return);
  auto controller = container.read(chatControllerProvider);
  ASSERT_TRUE(test::waitUntil([&] { return !controller->state().isGenerating && messageModel()->rowCount() == 2; }));
  ASSERT_TRUE(test::waitUntil([&] { return !messageModel()->hasStreamingRow(); }));
  EXPECT_EQ(messageModel()->index(0).data(MessageListModel::RoleRole).toString(), QStringLiteral("user"));
  // Only the side of the bubble matters in this line. The exact role, "ai", is checked below on
  // the stored row.
  EXPECT_NE(messageModel()->index(1).data(MessageListModel::RoleRole).toString(), QStringLiteral("user"));
  ASSERT_TRUE(current().has_value());
  // Reads the store directly, so that the test does not pass on an answer that exists merely in
  // the list model.
  const QList<ChatMessage> stored = awaitTask(db()->getMessagesForSession(*current()));
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored[0].textContent, QStringLiteral("Hello"));
  EXPECT_EQ(stored[1].role, QStringLiteral("ai"));
  EXPECT_TRUE(input->isEnabled());
}

// The model that never ends by itself (it writes "[INST]" until its window is
// full): the Stop button is what ends its answers.
TEST_F(ChatScreenTest, TheStopButtonEndsTheAnswerKeepsWhatWasWrittenAndTheNextMessageGoesThrough) {
  auto settings = container.read(settingsProvider);
  // A large window gives the endless answer plenty of room, so that the Stop button and not a full
  // window is what ends it.
  settings->setContextWindow(8192);
  settings->setModelPath(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  open();
  auto* input = find<QLineEdit>("chatMessageInput");
  auto* send = find<QToolButton>("chatSendButton");
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); })) << "the model never loaded";
  auto controller = container.read(chatControllerProvider);

  // The second round shows that a stopped answer leaves the controller, the field and the button
  // ready for use. The rows go from 0 to 2 in the first round and from 2 to 4 in the second.
  for (const QString& question : {QStringLiteral("Hello"), QStringLiteral("Once more")}) {
    SCOPED_TRACE(question.toStdString());
    const int rowsBefore = messageModel()->rowCount();
    QTest::keyClicks(input, question);
    QTest::mouseClick(send, Qt::LeftButton);
    // Waits for the first text before stopping, since the test is about keeping what was written.
    // A stop before that point would leave nothing to keep.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->state().responseText.isEmpty(); }));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->accessibleName(), ChatInputRules::kStopLabel);
    EXPECT_FALSE(input->isEnabled());
    if (rowsBefore == 0) {
      QTest::qWait(100);  // the growing bubble takes pieces in every 50 ms
      ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-stop.png"));
    }

    send->setFocus();
    QTest::keyClick(send, Qt::Key_Space);  // the button as the keyboard reaches it
    // Each round adds exactly one question and one answer. The wait also covers the exchange of
    // the growing bubble for the stored row, as both would give the same count.
    ASSERT_TRUE(test::waitUntil(
        [&] {
          return !controller->state().isGenerating && messageModel()->rowCount() == rowsBefore + 2 &&
                 !messageModel()->hasStreamingRow();
        }));
    const QList<ChatMessage> stored = awaitTask(db()->getMessagesForSession(*current()));
    ASSERT_EQ(stored.size(), rowsBefore + 2);
    EXPECT_EQ(stored.last().role, QStringLiteral("ai"));
    const QString answer = stored.last().textContent;
    ASSERT_FALSE(answer.isEmpty());
    // The integer division and the repetition together check that the text consists of whole
    // markers. With 18 characters, 18 / 6 gives 3 markers and the texts match; with 20 it also
    // gives 3, but 18 characters do not equal 20, so a marker cut in half fails.
    EXPECT_EQ(answer, QStringLiteral("[INST]").repeated(int(answer.size() / 6)));
    EXPECT_LT(answer.size() / 6, 4096) << "stopped long before the model's limit";
    // The list and the store must agree on the text. A difference would mean that the last pieces
    // reached one of them and not the other.
    EXPECT_EQ(messageModel()->index(rowsBefore + 1).data().toString(), answer);
    EXPECT_EQ(send->accessibleName(), ChatInputRules::kSendLabel);
    EXPECT_TRUE(input->isEnabled());
  }
}

TEST_F(ChatScreenTest, BlankTextIsNotSentAndTheSendButtonTrimsWhatItSends) {
  useScriptedEngine();
  engine->pieces = {QStringLiteral("ok")};
  open();
  auto* input = find<QLineEdit>("chatMessageInput");
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); }));
  QTest::keyClicks(input, QStringLiteral("   "));
  QTest::keyClick(input, Qt::Key_Return);
  QTest::mouseClick(find<QToolButton>("chatSendButton"), Qt::LeftButton);
  // Lets the pending events run once, so that a message sent by mistake has a chance to show up
  // before the two checks that expect nothing.
  QTest::qWait(0);
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_TRUE(engine->requests.isEmpty());

  // setText() replaces the three blanks that are still in the field, so that only the padding of
  // this text is under test.
  input->setText(QStringLiteral("  padded  "));
  QTest::mouseClick(find<QToolButton>("chatSendButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2; }));
  EXPECT_EQ(messageModel()->index(0).data().toString(), QStringLiteral("padded"));
}

TEST_F(ChatScreenTest, SourcesShowUnderTheAnswerOnlyForAJsonArrayAndCopyPutsTheShownTextOnTheClipboard) {
  useScriptedEngine();
  const qint64 s = session(QStringLiteral("Sources"));
  // The stored form of an answer with sources is the text, the marker |||SOURCES||| and a JSON
  // array with one entry per source. The first line of each entry names the document in brackets.
  message(s, QStringLiteral("ai"), QStringLiteral("The answer.|||SOURCES|||[\"[a.txt]\\nalpha\",\"[b.txt]\\nbeta\"]"));
  // The part after the marker is not an array here. It must still be cut from the shown text, but
  // it gives no sources section.
  message(s, QStringLiteral("ai"), QStringLiteral("Broken list.|||SOURCES|||not an array"));
  // Set before open(), so the screen starts with this chat chosen and no click is needed.
  container.read(currentSessionIdProvider)->set(s);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2; }));
  EXPECT_EQ(messageModel()->index(0).data().toString(), QStringLiteral("The answer."));
  EXPECT_EQ(messageModel()->index(0).data(MessageListModel::SourcesRole).toStringList().size(), 2);
  EXPECT_EQ(MessageDelegate::sourcesTitle(2), QStringLiteral("2 sources used"));
  EXPECT_EQ(messageModel()->index(1).data().toString(), QStringLiteral("Broken list."));
  EXPECT_TRUE(geometryOf(1).sources.isEmpty());

  // Opening the section shows one box per source, as wide as the title bar.
  ASSERT_FALSE(geometryOf(0).sources.isEmpty());
  // The title bar takes the full width allowed for a bubble, although "The answer." on its own
  // would need far less.
  EXPECT_EQ(geometryOf(0).sources.width(), MessageDelegate::bubbleWidthLimit(messageList()));
  QTest::mouseClick(messageList()->viewport(), Qt::LeftButton, {}, geometryOf(0).sources.center());
  EXPECT_TRUE(messageModel()->index(0).data(MessageListModel::SourcesOpenRole).toBool());
  ASSERT_EQ(geometryOf(0).sourceBoxes.size(), 2);
  // Opening the section makes row 0 taller, and the view has to move row 1 down with it.
  // QRect::bottom() is top + height - 1, so a row from 0 with a height of 100 ends at 99 and the
  // next one must begin at 100. With an old layout the rows would overlap.
  EXPECT_EQ(messageList()->visualRect(messageModel()->index(1)).top(),
            messageList()->visualRect(messageModel()->index(0)).bottom() + 1);
  EXPECT_GT(messageList()->visualRect(messageModel()->index(0)).bottom(), geometryOf(0).sourceBoxes.last().bottom());

  // The geometry is asked for again here, because row 1 has moved since row 0 grew. A rectangle
  // from before would send the click to the wrong place.
  QTest::mouseClick(messageList()->viewport(), Qt::LeftButton, {}, geometryOf(1).copy.center());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Broken list."));
  BottomNotice* notice = BottomNotice::current(screen);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), QStringLiteral("Copied to the Clipboard!"));
}

// The painted Copy button and source boxes: a tooltip under the pointer, a
// real named button for the keyboard and assistive technology, and a
// selectable text over a source on click.
TEST_F(ChatScreenTest, CopyHasATooltipAndANamedButtonAndASourceOpensAsSelectableText) {
  useScriptedEngine();
  const qint64 s = session(QStringLiteral("Sources"));
  message(s, QStringLiteral("user"), QStringLiteral("Where?"));
  message(s, QStringLiteral("ai"), QStringLiteral("Here.|||SOURCES|||[\"[a.txt]\\nalpha beta\",\"[b.txt]\\ngamma\"]"));
  container.read(currentSessionIdProvider)->set(s);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2; }));
  QWidget* viewport = messageList()->viewport();

  // The tooltip over the painted button, none beside it.
  const QRect copy = geometryOf(1).copy;
  ASSERT_FALSE(copy.isEmpty());
  // The event is sent by hand, because there is no real pointer resting over the button. It
  // carries the position twice, in viewport and in screen coordinates, as a real one does.
  QHelpEvent over(QEvent::ToolTip, copy.center(), viewport->mapToGlobal(copy.center()));
  QApplication::sendEvent(viewport, &over);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Copy"));
  QToolTip::hideText();

  // One real button, named and reached with Tab, stands over the newest answer's Copy.
  auto* button = find<QToolButton>("chatCopyButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Copy"));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Copy"));
  EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
  // Over the painted one, wherever it is placed among the widgets.
  EXPECT_EQ(QRect(viewport->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size()), copy);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Copy"));
  // The clipboard is shared by the whole process. Clearing it makes sure that the text found below
  // was put there by this press and not by an earlier test.
  QGuiApplication::clipboard()->clear();
  ASSERT_NE(a->actionInterface(), nullptr);
  // Takes the route of assistive technology, which triggers the button through its action
  // interface without a mouse or a key. The result must be the same text that a click copies.
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Here."));

  // A source opens as selectable text over its box.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, geometryOf(1).sources.center());
  ASSERT_EQ(geometryOf(1).sourceBoxes.size(), 2);
  const QRect box = geometryOf(1).sourceBoxes[0];
  QTest::mouseClick(viewport, Qt::LeftButton, {}, box.center());
  QTextBrowser* text = nullptr;
  // The text view does not exist before the click, so each round of the wait looks it up again
  // instead of keeping a pointer from the start.
  ASSERT_TRUE(test::waitUntil([&] {
    text = messageList()->findChild<QTextBrowser*>(QStringLiteral("chatSourceText"));
    return text && text->isVisible();
  }));
  EXPECT_EQ(text->toPlainText(), QStringLiteral("[a.txt]\nalpha beta"));
  EXPECT_TRUE(box.contains(text->geometry()));
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_TRUE(text->hasFocus());
  text->selectAll();
  // QTextCursor::selectedText() gives U+2029, the paragraph separator, where the plain text has a
  // line feed. Comparing with "\n" would fail here although the selection is right.
  EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("[a.txt]\u2029alpha beta"));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-source-selectable.png"));
  QTest::keyClick(text, Qt::Key_Escape);
  // The view has to be gone from the list altogether, not just hidden. The wait leaves time for a
  // deletion that runs from the event loop.
  EXPECT_TRUE(test::waitUntil([&] { return !messageList()->findChild<QTextBrowser*>(QStringLiteral("chatSourceText")); }));
}

// Sources name their page; each box has a link that opens its document, and
// one stored without a location (or an answer from before locations were
// kept) says why it cannot open.
TEST_F(ChatScreenTest, SourcesNameTheirPagesAndOneWithoutALocationSaysWhyItCannotOpen) {
  useScriptedEngine();
  const qint64 s = session(QStringLiteral("Pages"));
  message(s, QStringLiteral("user"), QStringLiteral("When are valves due?"));
  // The array mixes three forms of a source: an object with a page but no path, a plain string
  // with neither, and an object with both. One answer may hold all of them, and their order must
  // be kept, because the link buttons are numbered by it.
  message(s, QStringLiteral("ai"),
          QStringLiteral("Every spring.|||SOURCES|||[{\"text\":\"[report.pdf, p. 12]\\nThe pump needs new valves every "
                         "spring.\",\"page\":12},\"[old.txt]\\nValves wear out.\",{\"text\":\"[manual.pdf, pp. 3–4]\\n"
                         "Sizes are in the table.\",\"path\":\"/nowhere/manual.pdf\",\"page\":3}]"));
  container.read(currentSessionIdProvider)->set(s);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2; }));
  // A reference into the model, valid only as long as its rows are not rebuilt. It is used right
  // here, before the clicks below, and not afterwards.
  const MessageListModel::Bubble& answer = messageModel()->bubble(1);
  ASSERT_EQ(answer.sourceEntries.size(), 3);
  EXPECT_EQ(answer.sources[0], QStringLiteral("[report.pdf, p. 12]\nThe pump needs new valves every spring."));
  EXPECT_EQ(answer.sourceEntries[0].page, 12);
  EXPECT_EQ(answer.sourceEntries[1].path, QString());
  EXPECT_EQ(answer.sourceEntries[2].path, QStringLiteral("/nowhere/manual.pdf"));
  // Assistive technology hears where the answer came from, pages and all.
  EXPECT_EQ(messageModel()->index(1).data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("Sources: report.pdf, p. 12; old.txt; manual.pdf, pp. 3–4"));
  // A description exists only where there are sources. For row 1 it is put together from the
  // bracketed heads of the three entries, joined with "; ", while the question in row 0 gives an
  // empty one.
  EXPECT_EQ(messageModel()->index(0).data(Qt::AccessibleDescriptionRole).toString(), QString());

  QWidget* viewport = messageList()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, geometryOf(1).sources.center());
  const MessageDelegate::Geometry g = geometryOf(1);
  ASSERT_EQ(g.sourceOpeners.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(g.sourceBoxes[i].contains(g.sourceOpeners[i])) << i;
    // The link must be at least as wide as its label in the font given here, or the label would be
    // cut off. The width comes from the font metrics, so the check holds whichever font is
    // installed.
    EXPECT_GE(g.sourceOpeners[i].width(),
              QFontMetrics(Theme::textFont(12)).horizontalAdvance(MessageDelegate::kOpenDocumentLabel));
  }
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-sources-pages.png"));

  // Clicks the link of one source and waits until the notice shows the expected text. It compares
  // the text and not just the presence of a notice, because the one from the previous click may
  // still be on screen.
  const auto clickShows = [&](int source, const QString& expected) {
    QTest::mouseClick(viewport, Qt::LeftButton, {}, geometryOf(1).sourceOpeners[source].center());
    return test::waitUntil([&] {
      BottomNotice* notice = BottomNotice::current(screen);
      return notice && notice->isVisible() && notice->text() == expected;
    });
  };
  const QString notKept =
      QStringLiteral("This document was imported before its location was kept; import it again to open it.");
  // The order 0, 2, 1 is deliberate: sources 0 and 1 give the same message. With source 2 between
  // them the text has to change at each step, while in the order 0, 1, 2 the second check could
  // pass on the notice left by the first.
  EXPECT_TRUE(clickShows(0, notKept));
  EXPECT_TRUE(clickShows(2, QStringLiteral("The document is no longer at /nowhere/manual.pdf.")));
  EXPECT_TRUE(clickShows(1, notKept));
  // The link opens no selectable text over the box.
  EXPECT_EQ(messageList()->findChild<QTextBrowser*>(QStringLiteral("chatSourceText")), nullptr);

  // The keyboard reaches each link through a real, named button over it.
  auto* third = find<QToolButton>("chatOpenSourceButton3");
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return third->isVisible(); }));
  EXPECT_EQ(third->accessibleName(), QStringLiteral("Open the document of source 3"));
  EXPECT_TRUE(third->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(QRect(viewport->mapFromGlobal(third->mapToGlobal(QPoint(0, 0))), third->size()),
            geometryOf(1).sourceOpeners[2]);
  // There is a fourth button although the answer has three sources, and it has to stay hidden. If
  // it were visible, Tab would stop at a button with no link under it.
  EXPECT_FALSE(find<QToolButton>("chatOpenSourceButton4")->isVisible());
  third->setFocus(Qt::TabFocusReason);
  QTest::keyClick(third, Qt::Key_Space);
  // The notice still reads that the location was not kept, from the last click above. The change
  // to this text shows that the Space key reached the third link.
  EXPECT_TRUE(test::waitUntil([&] {
    BottomNotice* notice = BottomNotice::current(screen);
    return notice && notice->text() == QStringLiteral("The document is no longer at /nowhere/manual.pdf.");
  }));
}

// A row made current by the keys opens its text view, which takes the focus:
// Space there still opens and closes the row's sources. The way in from the
// answer's Copy button: a Tab back (into the first row's text), Escape (back
// on the list), End (the answer's text), Space.
TEST_F(ChatScreenTest, SpaceOpensTheSourcesOfTheAnswerTheKeysReached) {
  useScriptedEngine();
  const qint64 s = session(QStringLiteral("Keys"));
  message(s, QStringLiteral("user"), QStringLiteral("When?"));
  message(s, QStringLiteral("ai"), QStringLiteral("Then.|||SOURCES|||[\"[a.txt]\\nalpha\",\"[b.txt]\\nbeta\"]"));
  container.read(currentSessionIdProvider)->set(s);
  open();
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2; }));
  auto* copy = find<QToolButton>("chatCopyButton");
  // A hidden widget cannot take the focus, so the button has to be on display before setFocus().
  ASSERT_TRUE(test::waitUntil([&] { return copy->isVisible(); }));
  copy->setFocus(Qt::TabFocusReason);
  // Sends the key to the widget that has the focus at that moment. The focus moves with almost
  // each step of this test, so a fixed target would hide a step that went wrong.
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
  };
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(messageList()->currentIndex().row(), 0);
  press(Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), messageList());
  press(Qt::Key_End);
  EXPECT_EQ(messageList()->currentIndex().row(), 1);
  press(Qt::Key_Space);
  EXPECT_TRUE(messageModel()->index(1).data(MessageListModel::SourcesOpenRole).toBool());
  EXPECT_TRUE(test::waitUntil([&] { return find<QToolButton>("chatOpenSourceButton2")->isVisible(); }));
  // The same key closes the section again, which needs the focus to have stayed where the first
  // Space found it.
  press(Qt::Key_Space);
  EXPECT_FALSE(messageModel()->index(1).data(MessageListModel::SourcesOpenRole).toBool());
}

TEST_F(ChatScreenTest, AnswersRenderMarkdownWithStyledCodeAndLoadNoResources) {
  auto doc = BubbleDocument::markdown(
      QStringLiteral("Use `ls` here ![x](http://example.com/a.png)\n\n```\nint main() {}\n```\n"), false);
  bool sawInline = false, sawBlock = false;
  // Looks for the two kinds of code in different places: a fenced block carries its background on
  // the text block, while inline code is marked by the character format of a fragment inside a
  // line.
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block.text().contains(QStringLiteral("int main"))) {
      EXPECT_EQ(block.blockFormat().background().color(), BubbleDocument::kCodeBlockBackground);
      sawBlock = true;
    }
    // A fragment is a run of characters with one format, so "ls" appears as a fragment of its own
    // exactly because it is formatted differently from the words around it.
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text() == QStringLiteral("ls")) {
        EXPECT_EQ(it.fragment().charFormat().foreground().color(), BubbleDocument::kInlineCode);
        sawInline = true;
      }
  }
  EXPECT_TRUE(sawInline);
  EXPECT_TRUE(sawBlock);
  // Must be declared before the view. Locals are destroyed in reverse order, so the view goes
  // first and leaves its parent; the other way round, the parent would try to delete a child that
  // lives on the stack.
  QWidget host;
  BubbleTextView view(*doc, Qt::white, &host);
  // An invalid result means that the view has nothing to draw for the image address in the answer
  // and has not fetched it. The check on openLinks() does the same for links: a click must not
  // make the view load the target itself.
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://example.com/a.png"))).isValid());
  EXPECT_FALSE(view.openLinks());
}

TEST_F(ChatScreenTest, WithoutAModelOnlyAttachWorksAndTheNoticeLeadsToTheSettings) {
  // Neither an engine nor a model path is set here, which is the state under test.
  open();
  auto* notice = find<QFrame>("chatEngineNotice");
  ASSERT_TRUE(test::waitUntil([&] { return notice->isVisible() && sessionList()->isVisible(); }));
  EXPECT_EQ(find<QLabel>("chatEngineNoticeText")->text(), ChatInputRules::kNoModelNotice);
  EXPECT_TRUE(find<QToolButton>("chatAttachButton")->isEnabled());
  EXPECT_FALSE(find<QLineEdit>("chatMessageInput")->isEnabled());
  EXPECT_FALSE(find<QToolButton>("chatSendButton")->isEnabled());
  EXPECT_FALSE(find<QToolButton>("chatDictationButton")->isEnabled());
  EXPECT_EQ(screen->objectName(), QStringLiteral("ChatScreen"));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-no-model.png"));

  QTest::mouseClick(find<QPushButton>("chatOpenSettingsButton"), Qt::LeftButton);
  // The button changes the router's location. No settings page is built here, so the location is
  // what shows that the click worked.
  EXPECT_EQ(container.read(routerProvider)->location(), QStringLiteral("/settings"));
}

TEST_F(ChatScreenTest, AFailedLoadSaysWhyAboveTheInputRow) {
  // The folder is new and nothing is written to it, so the load is certain to fail for want of the
  // file.
  container.read(settingsProvider)->setModelPath(test::freshDir() + "/missing.gguf");
  open();
  auto* text = find<QLabel>("chatEngineNoticeText");
  ASSERT_TRUE(test::waitUntil([&] { return find<QFrame>("chatEngineNotice")->isVisible(); }));
  EXPECT_TRUE(text->text().startsWith(ChatInputRules::kFailedPrefix)) << text->text().toStdString();
  // The text has to be longer than the prefix, since the prefix alone would tell the user that the
  // load failed but not why.
  EXPECT_GT(text->text().size(), ChatInputRules::kFailedPrefix.size());
  EXPECT_TRUE(find<QPushButton>("chatOpenSettingsButton")->isVisible());
  EXPECT_FALSE(find<QLineEdit>("chatMessageInput")->isEnabled());
}

// The engine line under the conversation: the local model's file, or the
// inference server with its model and whether it answers; with a server
// chosen the input works without any model file.
TEST_F(ChatScreenTest, TheEngineLineSaysWhichEngineServesAndWhetherTheServerAnswers) {
  useScriptedEngine();
  open();
  auto* line = find<QLabel>("chatEngineLine");
  EXPECT_EQ(line->text(), "Engine: This computer · scripted.gguf");
  // Assistive technology reads the line too: the label's name is "Engine".
  EXPECT_EQ(line->accessibleDescription(), line->text());

  // A scripted server that gives good answers. Its address is needed again below, because the
  // engine line shows it in full.
  const QString base = test::scriptedInferenceBase("ok");
  auto settings = container.read(settingsProvider);
  // With the model path emptied, the input can only become enabled through the server. Otherwise
  // the engine set up at the start could be the reason.
  settings->setModelPath(QString());
  settings->setLanguageEngine({.useServer = true, .baseUrl = base, .model = "tiny-one"});
  // The line first appears without a result, as asking the server takes time. Waiting for the last
  // word covers that gap.
  ASSERT_TRUE(test::waitUntil([&] { return line->text().endsWith("answers"); })) << line->text().toStdString();
  EXPECT_EQ(line->text(), "Engine: Inference server " + base + " · tiny-one · ✓ answers");
  ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("chatMessageInput")->isEnabled(); }));
  EXPECT_FALSE(find<QFrame>("chatEngineNotice")->isVisible());
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-engine-server.png"));

  // Port 1 on the own machine normally has no listener, so the connection is refused straight away
  // and the test needs no time limit to run out.
  settings->setLanguageEngine({.useServer = true, .baseUrl = "http://127.0.0.1:1/v1", .model = "tiny-one"});
  ASSERT_TRUE(test::waitUntil([&] { return line->text().contains("⚠️"); })) << line->text().toStdString();
  // The server is named once, the cause after it.
  EXPECT_EQ(line->text(),
            "Engine: Inference server http://127.0.0.1:1/v1 · tiny-one · ⚠️ refused the connection (is it running?).");
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-engine-server-down.png"));
}

TEST_F(ChatScreenTest, AttachAsksForOneDocumentThroughTheFileDialogs) {
  useScriptedEngine();
  open();
  // An empty list of paths is how the scripted dialog stands for a cancelled one.
  dialogs->answers = {QStringList()};  // cancelled
  QTest::mouseClick(find<QToolButton>("chatAttachButton"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return dialogs->requests.size() == 1; }));
  EXPECT_EQ(dialogs->requests[0].kind, QStringLiteral("open"));
  for (const char* type : {"*.txt", "*.md", "*.pdf", "*.csv"})
    EXPECT_TRUE(dialogs->requests[0].filter.contains(QLatin1String(type))) << type;
  // Gives the cancelled result the chance to reach the screen, so that a session started by
  // mistake would be seen by the next check.
  QTest::qWait(0);
  EXPECT_EQ(current(), std::nullopt);  // a cancelled dialog starts nothing
}

TEST_F(ChatScreenTest, AnAttachedDocumentIsConfirmedInANewSession) {
  useScriptedEngine();
  // The scripted engine only writes answers. Taking in a document also needs an embedding model,
  // and a tiny real one is used here.
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  const QString path = test::freshDir("files") + "/notes.txt";
  {
    // The inner braces end the life of the file object, which writes out and closes the file.
    // Without them the text could still sit in a buffer when the document is read.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("The meeting moved to Thursday at ten.\n");
  }
  open();
  auto* attach = find<QToolButton>("chatAttachButton");
  bool disabledWhileAnalyzing = false;
  auto controller = container.read(chatControllerProvider);
  // The button is looked at while the work is going on, because it is enabled again by the end and
  // a later look would find nothing unusual.
  QObject::connect(controller.get(), &NotifierBase::changed, screen, [&] {
    if (controller->state().isGenerating) disabledWhileAnalyzing = !attach->isEnabled();
  });
  dialogs->answers = {QStringList{path}};
  QTest::mouseClick(attach, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil(
      [&] { return !controller->state().isGenerating && !messageModel()->hasStreamingRow(); }));
  ASSERT_EQ(messageModel()->rowCount(), 1);
  EXPECT_TRUE(disabledWhileAnalyzing);
  EXPECT_TRUE(current().has_value());
  // The confirmation is stored as a message of the role "system", so it stands alone in the new
  // session, with no question before it.
  EXPECT_EQ(messageModel()->index(0).data(MessageListModel::RoleRole).toString(), QStringLiteral("system"));
  // The model hands out the text as stored, so the Markdown stars are still in it.
  EXPECT_TRUE(messageModel()->index(0).data().toString().contains(QStringLiteral("**notes.txt**")));
  EXPECT_TRUE(attach->isEnabled());
}

TEST_F(ChatScreenTest, AFailedAttachmentLeavesNoAnalyzingBubble) {
  useScriptedEngine();
  container.read(settingsProvider)->setEmbeddingModelPath(VANTRELL_TINY_EMBED_PATH);
  const qint64 chat = session(QStringLiteral("Notes"));
  message(chat, QStringLiteral("user"), QStringLiteral("Hi"));
  open();
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 1; }));
  choose(chat);
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 1; }));

  auto controller = container.read(chatControllerProvider);
  bool analyzing = false;
  // Notes whether the bubble was there during the work. Without this, the check that it is gone
  // would also pass if it had never appeared.
  QObject::connect(controller.get(), &NotifierBase::changed, screen, [&] {
    if (controller->state().isGenerating) analyzing = messageModel()->hasStreamingRow();
  });
  dialogs->answers = {QStringList{test::freshDir("files") + "/missing.txt"}};
  QTest::mouseClick(find<QToolButton>("chatAttachButton"), Qt::LeftButton);
  // Both conditions are needed: before the work starts nothing is being generated either, and only
  // the flag tells that state from the end.
  ASSERT_TRUE(test::waitUntil([&] { return analyzing && !controller->state().isGenerating; }));
  EXPECT_FALSE(messageModel()->hasStreamingRow());
  // What remains is the user's message from before. The failure leaves no row of its own in the
  // conversation.
  EXPECT_EQ(messageModel()->rowCount(), 1);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-failed-attachment.png"));
}

// An answer streams in one chat while the user reads another: it is not
// shown there, and it is in its own chat once it ends.
TEST_F(ChatScreenTest, AnAnswerStreamingInOneChatStaysOutOfAnotherOne) {
  auto settings = container.read(settingsProvider);
  settings->setContextWindow(8192);
  // This model keeps writing until it is stopped, which leaves time to change to the other chat in
  // the middle of its answer.
  settings->setModelPath(QStringLiteral(VANTRELL_TINY_MARKER_PATH));
  const qint64 other = session(QStringLiteral("Other chat"));
  message(other, QStringLiteral("user"), QStringLiteral("An older question"));
  const qint64 asking = session(QStringLiteral("Asking chat"));
  open();
  auto* input = find<QLineEdit>("chatMessageInput");
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); })) << "the model never loaded";
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 2; }));
  choose(asking);
  auto controller = container.read(chatControllerProvider);

  QTest::keyClicks(input, QStringLiteral("Hello"));
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return !controller->state().responseText.isEmpty(); }));
  choose(other);
  // Compares the text as well as the count, because a single row could also belong to the chat
  // being left.
  ASSERT_TRUE(test::waitUntil([&] {
    return messageModel()->rowCount() == 1 &&
           messageModel()->index(0).data().toString() == QStringLiteral("An older question");
  }));
  EXPECT_FALSE(messageModel()->hasStreamingRow());
  // Changing the chat must not end the answer. Without this check the test could pass simply
  // because the generation had stopped by then.
  EXPECT_TRUE(controller->state().isGenerating);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-other-session-while-streaming.png"));

  controller->stop();
  ASSERT_TRUE(test::waitUntil([&] { return !controller->state().isGenerating; }));
  QTest::qWait(200);  // room for a stray bubble to arrive
  EXPECT_EQ(messageModel()->rowCount(), 1);
  EXPECT_FALSE(messageModel()->hasStreamingRow());

  choose(asking);
  // The part written before the stop was stored in the chat that asked, so its question and its
  // answer are found there together.
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 2 && !messageModel()->hasStreamingRow(); }));
  EXPECT_EQ(messageModel()->index(1).data(MessageListModel::RoleRole).toString(), QStringLiteral("ai"));
}

TEST_F(ChatScreenTest, CollectionSelectorAppearsWithACollectionAndSetsTheChatContext) {
  useScriptedEngine();
  open();
  auto* selector = find<QComboBox>("chatBookshelfSelector");
  EXPECT_FALSE(selector->isVisible());
  // The vector store is opened in the background, so its provider gives a future to wait for
  // instead of the store itself.
  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  KnowledgeCollection manuals;
  manuals.name = QStringLiteral("Manuals");
  manuals.colorHex = QStringLiteral("#4CAF50");
  const qint64 collection = awaitTask(store->putCollection(manuals));
  ASSERT_TRUE(test::waitUntil([&] { return selector->isVisible(); }));
  // With no collection chosen the index is -1 and not 0, and the placeholder shows. Entry 0 is the
  // choice of no context in the open list, so the entries for collections start at 1.
  EXPECT_EQ(selector->currentIndex(), -1);
  EXPECT_EQ(selector->placeholderText(), QStringLiteral("📚 No Context (Standard Chat)"));
  EXPECT_EQ(selector->itemText(0), QStringLiteral("No Context (Standard Chat)"));
  EXPECT_EQ(selector->itemText(1), QStringLiteral("Manuals"));
  selector->setFocus();
  // The first key goes from -1 to entry 0, no context, and the second to entry 1, "Manuals". One
  // key press would leave the chat without a collection.
  QTest::keyClick(selector, Qt::Key_Down);
  QTest::keyClick(selector, Qt::Key_Down);
  ASSERT_TRUE(test::waitUntil([&] { return container.read(activeChatCollectionProvider)->state() == collection; }));
}

TEST_F(ChatScreenTest, ChoosingALongConversationScrollsToItsEnd) {
  useScriptedEngine();
  const qint64 s = session(QStringLiteral("Long"));
  // Even numbers are questions and odd ones answers. Thirty rows are more than the window can show
  // at once, so there is something to scroll.
  for (int i = 0; i < 30; ++i)
    message(s, i % 2 ? QStringLiteral("ai") : QStringLiteral("user"), QStringLiteral("Message number %1").arg(i));
  open();
  ASSERT_TRUE(test::waitUntil([&] { return sessionModel()->rowCount() == 1; }));
  choose(s);
  QScrollBar* bar = messageList()->verticalScrollBar();
  // A maximum above 0 has to be part of the wait. While the list has no scroll range, value and
  // maximum are both 0, and the check below would pass without any scrolling.
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 30 && bar->maximum() > 0; }));
  EXPECT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(ChatScreenTest, EveryControlHasANameAndTakesTabFocus) {
  useScriptedEngine();
  open();
  // The object names are the ones the other tests use too. Hidden or disabled controls are checked
  // as well, because a name and a focus policy do not depend on being shown.
  for (const char* name : {"newChatButton", "chatSessionList", "chatBookshelfSelector", "chatMessageList",
                           "chatOpenSettingsButton", "chatAttachButton", "chatMessageInput", "chatDictationButton",
                           "chatSendButton"}) {
    SCOPED_TRACE(name);
    QWidget* w = find<QWidget>(name);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->accessibleName().isEmpty());
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
  }
  // Tab walks from the input field on to the dictation button and the send button.
  auto* input = find<QLineEdit>("chatMessageInput");
  // Tab passes over disabled widgets, so the input row has to be ready before the walk begins.
  ASSERT_TRUE(test::waitUntil([&] { return input->isEnabled(); }));
  input->setText(QStringLiteral("x"));
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("chatDictationButton"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("chatSendButton"));
}

TEST_F(ChatScreenTest, Screenshots) {
  useScriptedEngine();
  open();
  ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("chatMessageInput")->isEnabled(); }));
  ASSERT_TRUE(test::waitUntil([&] { return sessionList()->isVisible(); }));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-empty.png"));

  auto store = awaitTask(container.read(vectorStoreProvider)->future());
  KnowledgeCollection manuals;
  manuals.name = QStringLiteral("Manuals");
  manuals.colorHex = QStringLiteral("#4CAF50");
  // Made active from the start, so that the picture shows the selector with a collection chosen
  // and not with its placeholder.
  container.read(activeChatCollectionProvider)->set(awaitTask(store->putCollection(manuals)));

  // The date in March gives a label that stays the same in each picture. The session after it
  // takes the present time.
  session(QStringLiteral("Shopping list ideas"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
  const qint64 s = session(QStringLiteral("How do I read a CSV file in C++ quickly?"));
  message(s, QStringLiteral("user"), QStringLiteral("How do I count the lines of a file?"));
  // One answer holds bold and inline code, a fenced block, a list, a link and two sources, so that
  // a single picture covers the ways in which an answer can look.
  message(s, QStringLiteral("ai"),
          QStringLiteral("Use **`std::getline`** in a loop:\n\n```cpp\nstd::ifstream in(\"data.csv\");\n"
                         "std::string line;\nint n = 0;\nwhile (std::getline(in, line)) ++n;\n```\n\n"
                         "- Works for *any* text file\n- See [the reference](https://en.cppreference.com)\n"
                         "|||SOURCES|||[\"[manual.txt]\\nLines end with a line feed.\",\"[faq.md]\\nUse a stream.\"]"));
  message(s, QStringLiteral("system"), QStringLiteral("Fehler: Exception: Please select a model in the settings."));
  container.read(currentSessionIdProvider)->set(s);
  ASSERT_TRUE(test::waitUntil([&] { return messageModel()->rowCount() == 3; }));
  ASSERT_TRUE(test::waitUntil([&] { return find<QComboBox>("chatBookshelfSelector")->isVisible(); }));
  // Opens the sources through the model and not by a click, as the picture needs only the opened
  // state; the clicks have tests of their own.
  messageModel()->toggleSources(1);
  // A fixed pause for layout and painting to settle. There is no single condition to wait for, and
  // a picture taken too soon could show a half-finished layout.
  QTest::qWait(300);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-conversation.png"));

  // An answer still being written: plain text in the last bubble, with its Copy button.
  messageModel()->setStreaming(true, QStringLiteral("The file has **three** parts: a header, the rows and"));
  QTest::qWait(300);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-streaming.png"));
}

}  // namespace
}  // namespace vantrell
