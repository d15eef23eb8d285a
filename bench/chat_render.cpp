// The conversations page with a long session and a long answer, offscreen in
// a 1200 × 760 window. Prints
// - opening a stored session of 200 messages (Markdown, code blocks, answers
//   with sources) up to its first paint, worst of several openings; goal
//   < 150 ms;
// - streaming a 4 000-piece answer, one piece every 2 ms, from an engine
//   that paces itself like a fast model: the longest stall of the event loop
//   (goal < 30 ms) and the share of the wall time the main thread spent
//   working (goal < 20 %);
// - the final Markdown render of a 20 kB answer (import, styling and layout
//   at the bubble's width), worst of several; goal < 50 ms.

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "chat/chat_controller.h"
#include "chat/chat_providers.h"
#include "chat/message_role.h"
#include "core/service_container.h"
#include "core/value_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/message_delegate.h"
#include "ui/chat/message_list_model.h"
#include "ui/common/bubble_document.h"

#include "screen_bench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kMessages = 200;
constexpr int kOpenings = 8;
constexpr int kPieces = 4000;
constexpr int kPieceMs = 2;
constexpr int kRenders = 10;

// An engine that yields its pieces at a fixed pace, as a fast model would.
class PacedEngine : public LocalAIEngine {
 public:
  QStringList pieces;
  QCoro::Task<void> initialize(QString, int) override { co_return; }
  QCoro::AsyncGenerator<QString> generateStream(QString, PromptFormat, StreamOptions) override {
    return paced(pieces);
  }
  QCoro::Task<QString> generateText(QString, PromptFormat, double, TextOptions) override { co_return QString(); }
  QCoro::Task<void> dispose() override { co_return; }

 private:
  static QCoro::AsyncGenerator<QString> paced(QStringList pieces) {
    for (QString piece : pieces) {
      QTimer tick;
      tick.setTimerType(Qt::PreciseTimer);
      tick.setSingleShot(true);
      tick.start(kPieceMs);
      auto waiting = qCoro(tick).waitForTimeout();
      co_await std::move(waiting);
      co_yield piece;
    }
  }
};

QCoro::Task<std::shared_ptr<LocalAIEngine>> loaded(std::shared_ptr<LocalAIEngine> engine) { co_return engine; }

// The i-th stored message of the long session: questions, and answers with
// lists, code blocks and, every fifth, sources.
QString storedText(int i, bool answer) {
  if (!answer) return QStringLiteral("Question %1: how do I read a **CSV** file and keep only the `name` column?").arg(i);
  QString text = QStringLiteral("Here is one way, step by step:\n\n1. Open the file.\n2. Read the header.\n"
                                "3. Keep the `name` field.\n\n```python\nimport csv\nwith open('people.csv') as f:\n"
                                "    for row in csv.DictReader(f):\n        print(row['name'])\n```\n\n"
                                "The *DictReader* maps each row to the header's names; see "
                                "[the docs](https://docs.python.org/3/library/csv.html).");
  if (i % 5 == 0)
    text += QStringLiteral("|||SOURCES|||[\"people.csv, line 1: name,age\",\"manual.md: Reading CSV files with the "
                           "standard library.\",\"notes.txt: keep only what you need\"]");
  return text;
}

// About 20 kB of a long answer: headings, paragraphs, lists, code.
QString longAnswer() {
  QString text;
  int section = 0;
  while (text.size() < 20000) {
    ++section;
    text += QStringLiteral("## Section %1\n\nThis part explains **step %1** of the task in some detail, with "
                           "`inline code`, *emphasis* and a [link](https://example.org/%1). It goes on for a while "
                           "so that the paragraph wraps over several lines in the bubble.\n\n- first point\n- second "
                           "point with `code`\n- third point\n\n```cpp\nfor (int i = 0; i < %1; ++i) {\n  work(i);\n}\n```\n\n")
                .arg(section);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ScreenBench bench(argc, argv, Onboarding::behind);
  ServiceContainer& container = bench.container;
  auto db = bench.presetStore();
  container.read(settingsProvider)->setModelPath(QStringLiteral("/models/paced.gguf"));
  auto engine = std::make_shared<PacedEngine>();
  auto entry = std::make_shared<AsyncEntry<LocalAIEngine>>(AsyncEntry<LocalAIEngine>::Release{});
  entry->start(loaded(engine));
  container.preset(aiEngineProvider, entry);

  // Two long sessions, so that every opening builds the whole list anew.
  std::vector<qint64> sessions;
  for (int s = 0; s < 2; ++s) {
    ChatSessionsCompanion session;
    session.title = QStringLiteral("Long session %1").arg(s + 1);
    session.createdAt = QDateTime::currentDateTime();
    sessions.push_back(awaitOrExit(db->insertSession(session)));
    for (int i = 0; i < kMessages; ++i) {
      ChatMessagesCompanion row;
      row.sessionId = sessions.back();
      row.role = i % 2 ? kAiRole : kUserRole;
      row.textContent = storedText(i, i % 2 == 1);
      awaitOrExit(db->insertMessage(row));
    }
  }

  QWidget window;
  window.resize(1200, 760);
  auto* screen = new ChatScreen(container, &window);
  screen->setGeometry(window.rect());
  window.show();
  QCoreApplication::processEvents();
  auto* list = screen->findChild<QListView*>(QStringLiteral("chatMessageList"));
  auto* model = static_cast<MessageListModel*>(list->model());
  PaintCounter counter;
  list->viewport()->installEventFilter(&counter);
  auto current = container.read(currentSessionIdProvider);

  // --- opening a long session, up to the first paint of its list
  std::vector<double> openings;
  for (int i = 0; i < kOpenings; ++i) {
    const qint64 id = sessions[static_cast<size_t>(i % 2)];
    const int before = counter.paints;
    QElapsedTimer t;
    t.start();
    current->set(id);
    while ((model->rowCount() != kMessages || counter.paints == before) && t.elapsed() < 5000)
      QCoreApplication::processEvents();
    openings.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  const double openWorst = worst(openings);
  std::printf("open a session of %d stored messages (%d openings, to the first paint): median %.1f ms, worst %.1f ms; "
              "goal < 150 ms: %s\n",
              kMessages, kOpenings, median(openings), openWorst, verdict(openWorst < 150.0));

  // --- streaming a long answer into the open session
  for (int i = 0; i < kPieces; ++i)
    engine->pieces.append(i % 25 == 24 ? QStringLiteral("\n\n") : QStringLiteral("word%1 ").arg(i % 10));
  auto controller = container.read(chatControllerProvider);
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(5);
  QElapsedTimer sinceTick;
  double worstGap = 0;
  double worstAt = 0;
  QElapsedTimer streaming;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 5.0;
    if (gap > worstGap) {
      worstGap = gap;
      worstAt = static_cast<double>(streaming.elapsed()) / 1e3;
    }
    sinceTick.restart();
  });
  auto* input = screen->findChild<QLineEdit*>(QStringLiteral("chatMessageInput"));
  QTest::keyClicks(input, QStringLiteral("Write a long answer"));
  const double cpuBefore = threadCpuMs();
  streaming.start();
  sinceTick.start();
  probe.start();
  QTest::keyClick(input, Qt::Key_Return);
  while (!controller->state().isGenerating && streaming.elapsed() < 5000) QCoreApplication::processEvents();
  if (!controller->state().isGenerating) {
    std::fprintf(stderr, "the answer never started\n");
    return 1;
  }
  while ((controller->state().isGenerating || model->hasStreamingRow()) && streaming.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  probe.stop();
  const double wallMs = static_cast<double>(streaming.nsecsElapsed()) / 1e6;
  const double share = (threadCpuMs() - cpuBefore) / wallMs;
  std::printf("stream %d pieces at one per %d ms: %.1f s; longest event-loop stall %.1f ms at %.1f s (goal < 30 ms: "
              "%s); main thread busy %.1f %% of the time (goal < 20 %%: %s)\n",
              kPieces, kPieceMs, wallMs / 1e3, worstGap, worstAt, verdict(worstGap < 30.0), share * 100.0,
              verdict(share < 0.20));

  // --- the final Markdown render of a long answer
  const QString answer = longAnswer();
  // The text width of a full-width answer bubble (its inner padding taken off).
  const int width = MessageDelegate::bubbleWidthLimit(list) - 28;
  std::vector<double> renders;
  for (int i = 0; i < kRenders; ++i) {
    QElapsedTimer t;
    t.start();
    auto doc = BubbleDocument::markdown(answer, false);
    doc->setTextWidth(width);
    (void)doc->size();
    renders.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  const double renderWorst = worst(renders);
  std::printf("final render of a %.1f kB answer at %d px: median %.1f ms, worst %.1f ms; goal < 50 ms: %s\n",
              answer.size() / 1000.0, width, median(renders), renderWorst, verdict(renderWorst < 50.0));
  return 0;
}
