#include "await_task.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "platform/desktop/qt_file_dialogs.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/card_list.h"
#include "ui/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace vantrell {
namespace {

using test::awaitTask;

QList<BottomNotice*> noticesOf(QWidget& window) {
  return window.findChildren<BottomNotice*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST(BottomNoticeTest, SitsAtTheBottomOfTheWindowReplacesTheShownOneAndGoesByItself) {
  test::prepareScreens(test::ScreenLook::fonts);
  QWidget window;  // on the theme's background, as a screen shows it
  window.setAutoFillBackground(true);
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, Theme::background);
  window.setPalette(dark);
  window.resize(800, 600);
  auto* screen = new QWidget(&window);  // any widget of the window finds its notice
  window.show();

  BottomNotice* first = BottomNotice::post(screen, QStringLiteral("Workflow importiert!"),
                                           {.kind = BottomNotice::Kind::success, .durationMs = 60000});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parentWidget(), &window);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->geometry().bottom(), window.height() - 1);
  EXPECT_EQ(first->width(), window.width());
  // A screen reader reads the message itself, not a fixed word.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name), QStringLiteral("Workflow importiert!"));
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/notice-bar.png"));

  BottomNotice* second = BottomNotice::post(&window, QStringLiteral("Log copied to clipboard!"),
                                            {.durationMs = 100, .floating = true});
  EXPECT_EQ(second, first);
  EXPECT_EQ(noticesOf(window).size(), 1);
  EXPECT_EQ(second->text(), QStringLiteral("Log copied to clipboard!"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name),
            QStringLiteral("Log copied to clipboard!"));
  EXPECT_EQ(second->kind(), BottomNotice::Kind::plain);
  // Floating: inset from the edges, and it follows the window's size.
  EXPECT_LT(second->geometry().bottom(), window.height() - 1);
  EXPECT_LT(second->width(), window.width());
  window.resize(1000, 700);
  EXPECT_EQ(second->geometry().left(), window.width() - 1 - second->geometry().right());  // centred
  EXPECT_LT(second->geometry().bottom(), 700);
  EXPECT_GT(second->geometry().top(), 600);
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/notice-floating.png"));

  EXPECT_TRUE(test::waitUntil([&] { return !second->isVisible(); }));
  EXPECT_EQ(BottomNotice::post(nullptr, QStringLiteral("nobody")), nullptr);
}

// Answers the next file dialog that opens on window: chooses the path, or cancels.
void answerNextDialog(QWidget& window, std::optional<QString> path) {
  QTimer::singleShot(0, &window, [&window, path] {
    QFileDialog* dialog = nullptr;
    const bool shown = test::waitUntil([&] {
      dialog = window.findChild<QFileDialog*>();
      return dialog && dialog->isVisible();
    });
    if (!shown) return;
    if (!path) {
      dialog->reject();
      return;
    }
    dialog->selectFile(*path);
    QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's own button does
  });
}

TEST(QtFileDialogsTest, AnswerWhatTheUserChoseAndNothingWhenCancelled) {
  QWidget window;
  window.show();
  auto dialogs = std::make_shared<QtFileDialogs>(&window);
  const QString dir = test::freshDir(QStringLiteral("dialogs"));
  const QString target = dir + QStringLiteral("/export.json");

  answerNextDialog(window, target);
  EXPECT_EQ(awaitTask(dialogs->saveFile(QStringLiteral("Export"), QStringLiteral("flow.json"), QString())), target);

  QFile(target).open(QIODevice::WriteOnly);
  answerNextDialog(window, target);
  EXPECT_EQ(awaitTask(dialogs->openFile(QStringLiteral("Import"), QStringLiteral("JSON files (*.json)"))), target);

  answerNextDialog(window, std::nullopt);
  EXPECT_EQ(awaitTask(dialogs->openFile(QStringLiteral("Import"), QString())), QString());
  answerNextDialog(window, std::nullopt);
  EXPECT_TRUE(awaitTask(dialogs->openFiles(QStringLiteral("Import"), QString())).isEmpty());
}

// A new card list: rows kept and perhaps more at the end insert only the new
// ones and redraw exactly the kept rows whose look changed; other rows reset.
TEST(CardListModelTest, KeptRowsRedrawWhenTheirLookChangesAndOnlyOtherRowsReset) {
  const auto card = [](const QString& text, QColor background = Qt::black) {
    Card c;
    c.accessibleText = text;
    c.background = background;
    c.lines.append({.left = {{.text = text}}});
    return c;
  };
  struct Step {
    const char* what;
    QList<Card> next;
    int inserted, changedFirst, changedLast;  // -1: none
    bool reset;
  };
  const QList<Card> start{card("a"), card("b"), card("c")};
  const QList<Step> steps{
      {"nothing changed", start, -1, -1, -1, false},
      {"the middle row's look changed", {card("a"), card("b", Qt::red), card("c")}, -1, 1, 1, false},
      {"a row more, the first one's look changed", {card("a", Qt::red), card("b"), card("c"), card("d")}, 3, 0, 0,
       false},
      {"a row more, nothing else", {card("a"), card("b"), card("c"), card("d")}, 3, -1, -1, false},
      {"another text in a kept row", {card("a"), card("x"), card("c")}, -1, -1, -1, true},
      {"a row fewer", {card("a"), card("b")}, -1, -1, -1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    CardListModel model;
    model.setCards(start);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setCards(step.next);
    EXPECT_EQ(reset.size(), step.reset ? 1 : 0);
    ASSERT_EQ(inserted.size(), step.inserted >= 0 ? 1 : 0);
    if (step.inserted >= 0) EXPECT_EQ(inserted[0][1].toInt(), step.inserted);
    ASSERT_EQ(changed.size(), step.changedFirst >= 0 ? 1 : 0);
    if (step.changedFirst >= 0) {
      EXPECT_EQ(changed[0][0].toModelIndex().row(), step.changedFirst);
      EXPECT_EQ(changed[0][1].toModelIndex().row(), step.changedLast);
    }
    ASSERT_EQ(model.rowCount(), step.next.size());
    for (int i = 0; i < model.rowCount(); ++i) EXPECT_TRUE(model.card(i) == step.next[i]);
  }
}

}  // namespace
}  // namespace vantrell
