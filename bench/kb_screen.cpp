// The knowledge-base page with a large bookshelf, offscreen in a 1100 × 720
// window. Prints
// - showing a bookshelf of 5 000 documents: from choosing it to the first
//   paint of its list, worst of several; goal < 200 ms;
// - typing in the search field: from each keystroke to the list showing the
//   narrowed rows, worst keystroke; goal < 30 ms;
// - the retrieval tuner's result list taking 50 hits: from the results to
//   their first paint; goal < 50 ms.
// Usage: kb_screen [DOCUMENTS]   (default 5000)

#include "core/service_container.h"
#include "core/value_notifier.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/vector_store.h"
#include "ui/common/card_list.h"
#include "ui/knowledge/knowledge_base_screen.h"
#include "ui/theme/theme.h"

#include "screen_bench.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

// Opens the store and then hands it on as the task's result, which is the form the entry is
// started with. The parameter is a shared pointer held by the coroutine, so the store stays alive
// while it opens.
QCoro::Task<std::shared_ptr<VectorStore>> opened(std::shared_ptr<VectorStore> store) {
  auto opening = store->open();
  co_await std::move(opening);
  co_return store;
}

}  // namespace

int main(int argc, char** argv) {
  ScreenBench bench(argc, argv, Onboarding::behind);
  const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 5000;
  ServiceContainer& container = bench.container;
  const QString& dir = bench.dir;
  auto entry = std::make_shared<AsyncEntry<VectorStore>>(AsyncEntry<VectorStore>::Release{});
  entry->start(opened(std::make_shared<VectorStore>(dir + "/kb")));
  container.preset(vectorStoreProvider, entry);
  auto store = awaitOrExit(entry->future());

  const qint64 big = awaitOrExit(store->putCollection({0, "Big", "", "#BB86FC"}));
  const qint64 small = awaitOrExit(store->putCollection({0, "Small", "", "#03DAC6"}));
  const QDateTime now = QDateTime::currentDateTime();
  const QStringList words = {"pump", "valve", "filter", "manual", "report", "invoice", "letter", "notes"};
  QElapsedTimer filling;
  filling.start();
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("%1-%2-%3.pdf").arg(words[i % words.size()]).arg(words[(i / 8) % words.size()]).arg(i);
    awaitOrExit(store->putDocument({0, name, now.addSecs(-i), 0, big, 0}, {}));
  }
  awaitOrExit(store->putDocument({0, "one.txt", now, 0, small, 0}, {}));
  std::printf("bookshelf of %d documents made in %.1f s\n", count, msSince(filling) / 1e3);

  QWidget window;
  window.resize(1100, 720);
  auto* screen = new KnowledgeBaseScreen(container, &window);
  screen->setGeometry(window.rect());
  window.show();
  QCoreApplication::processEvents();
  auto* list = screen->findChild<QListView*>(QStringLiteral("kbDocuments"));
  PaintCounter counter;
  list->viewport()->installEventFilter(&counter);
  auto selected = container.read(selectedCollectionIdProvider);

  // --- showing the big shelf, from choosing it to the first paint of its list
  std::vector<double> shows;
  for (int i = 0; i < 6; ++i) {
    selected->set(small);
    QElapsedTimer wait;
    wait.start();
    while (list->model()->rowCount() != 1 && wait.elapsed() < 10000) QCoreApplication::processEvents();
    const int before = counter.paints;
    QElapsedTimer t;
    t.start();
    selected->set(big);
    while ((list->model()->rowCount() != count || counter.paints == before || !list->isVisible()) &&
           t.elapsed() < 10000)
      QCoreApplication::processEvents();
    shows.push_back(msSince(t));
  }
  const double showWorst = worst(shows);
  std::printf("show a bookshelf of %d documents (6 times, to the first paint): median %.1f ms, worst %.1f ms; "
              "goal < 200 ms: %s\n",
              count, median(shows), showWorst, verdict(showWorst < 200.0));

  // --- typing in the search field, one keystroke at a time
  auto* search = screen->findChild<QLineEdit*>(QStringLiteral("kbSearchField"));
  const QString typed = QStringLiteral("valve-pump");
  std::vector<double> keys;
  for (int i = 1; i <= typed.size(); ++i) {
    const QString text = typed.left(i);
    const int rowsBefore = list->model()->rowCount();
    const int before = counter.paints;
    const auto earlier = container.read(documentsStreamProvider);
    QElapsedTimer t;
    t.start();
    search->setText(text);
    // Done when the list of this text has arrived and is shown: painted
    // when its rows differ from what was shown.
    while (t.elapsed() < 5000) {
      QCoreApplication::processEvents();
      auto live = container.read(documentsStreamProvider);
      if (live != earlier && live->state().hasValue() && list->model()->rowCount() == live->rows().size() &&
          (list->model()->rowCount() == rowsBefore || counter.paints != before))
        break;
    }
    keys.push_back(msSince(t));
  }
  const double keyWorst = worst(keys);
  std::printf("search keystrokes (%lld, down to %d rows): median %.1f ms, worst %.1f ms; goal < 30 ms: %s\n",
              static_cast<long long>(keys.size()), list->model()->rowCount(), median(keys), keyWorst,
              verdict(keyWorst < 30.0));

  // --- the tuner's result list taking 50 hits
  QListView results;
  results.resize(700, 600);
  CardListModel model;
  results.setModel(&model);
  results.setItemDelegate(new CardDelegate(&model, &results));
  results.show();
  PaintCounter resultPaints;
  results.viewport()->installEventFilter(&resultPaints);
  QCoreApplication::processEvents();
  std::vector<double> hitTimes;
  for (int round = 0; round < 6; ++round) {
    QList<Card> cards;
    for (int i = 0; i < 50; ++i) {
      Card card;
      card.background = Theme::field;
      card.lines.append({.left = {{.text = QStringLiteral("manual-%1.pdf").arg(i), .pixelSize = 12, .bold = true}},
                         .right = {{.text = QStringLiteral("Distanz: 0.%1").arg(100 + i), .pixelSize = 12}}});
      card.lines.append({.left = {{.text = QStringLiteral("The pump needs new valves every spring. ").repeated(6 + round)}},
                         .spaceAbove = 8});
      card.accessibleText = QStringLiteral("hit %1 of round %2").arg(i).arg(round);
      cards.append(card);
    }
    const int before = resultPaints.paints;
    QElapsedTimer t;
    t.start();
    model.setCards(cards);
    hitTimes.push_back(untilPainted(resultPaints, before, t, 5000));
  }
  const double hitWorst = worst(hitTimes);
  std::printf("tuner shows 50 hits (6 times, to the first paint): median %.1f ms, worst %.1f ms; goal < 50 ms: %s\n",
              median(hitTimes), hitWorst, verdict(hitWorst < 50.0));
  return 0;
}
