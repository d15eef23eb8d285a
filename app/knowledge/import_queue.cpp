/*
 * Imports dropped files one at a time: add() sorts out the paths and starts the coroutine run(),
 * which takes files from m_queue until it is empty. While run() is going, m_running makes further
 * add() calls only append, so one loop serves them all, and its target stays the bookshelf chosen
 * at the start. m_job is set only during an import; the progress methods and cancel() work through
 * it.
 */
#include "import_queue.h"

#include "knowledge_controller.h"
#include "knowledge_providers.h"
#include "collection_pick.h"
#include "text_extraction.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"

#include <QFileInfo>
#include <QPointer>

namespace vantrell {

ImportQueue::ImportQueue(ServiceContainer& services, RecipeAsker askRecipe, ApplyToAllAsker askApplyToAll,
                         QObject* parent)
    : NotifierBase(parent),
      m_services(services), m_askRecipe(std::move(askRecipe)), m_askApplyToAll(std::move(askApplyToAll)) {}

ImportQueue::~ImportQueue() {
  // run() may still be suspended in the import; it holds the job itself, so the flag set here
  // reaches it after the queue is gone.
  if (m_job) m_job->cancel();
}

QString ImportQueue::whyNotImportable(const QString& path) {
  const QFileInfo info(path);
  // Folders are told apart first, so one named notes.pdf gets the folder message.
  if (info.isDir()) return QStringLiteral("%1 is a folder; drop the files in it instead.").arg(info.fileName());
  if (!isImportableFile(path))
    return QStringLiteral("%1 cannot be imported: only %2 files can.").arg(info.fileName(), importableKindsText());
  return {};
}

QString ImportQueue::progressText() const {
  if (!m_job) return {};
  QString text = ImportJob::describe(m_job->state());
  if (!m_queue.isEmpty()) text += QStringLiteral("  (%1 more waiting)").arg(m_queue.size());
  return text;
}

double ImportQueue::progressShare() const { return m_job ? ImportJob::share(m_job->state()) : 0.0; }

void ImportQueue::cancel() {
  m_queue.clear();
  // Only sets a flag: m_job stays until the import stops and run() resets it.
  if (m_job) m_job->cancel();
  emit changed();
}

void ImportQueue::add(const QStringList& paths) {
  QStringList refused;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QString why = whyNotImportable(path);
    if (why.isEmpty())
      m_queue.append(path);
    else
      refused.append(why);
  }
  if (!refused.isEmpty()) emit notice({refused.join(QLatin1Char('\n')), true, 6000});
  // A running loop picks up what was just appended; starting a second one would import two files
  // at once.
  if (m_queue.isEmpty() || m_running) {
    emit changed();
    return;
  }
  QList<qint64> listed;
  for (const KnowledgeCollection& collection : m_services.read(collectionsStreamProvider)->rows())
    listed.append(collection.id);
  const std::optional<qint64> target =
      pickedElseFirst(m_services.read(selectedCollectionIdProvider)->state(), listed);
  if (!target) {
    // Emptied, or these files would go along with the next drop.
    m_queue.clear();
    emit notice({kNoCollectionNotice, true});
    return;
  }
  // run() sets m_running before its first suspension, thus before add() returns.
  detach(run(*target), this);
}

QCoro::Task<void> ImportQueue::run(qint64 target) {
  // Everything the loop needs after a co_await is held here: the page that
  // owns the queue may close while a file is being imported.
  QPointer<ImportQueue> self(this);
  auto controller = m_services.read(knowledgeControllerProvider);
  m_running = true;
  std::optional<RagRecipe> forAll;
  bool askedForAll = false;
  while (self && !m_queue.isEmpty()) {
    const QString path = m_queue.takeFirst();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    std::optional<RagRecipe> recipe = forAll;
    if (!recipe) {
      auto asking = m_askRecipe(name);
      recipe = co_await std::move(asking);
      if (!self) co_return;
      if (!recipe) continue;  // this file is skipped, the others still come
      // With three files dropped, the first recipe leads to one question about the remaining 2;
      // after a no, each of them is asked for its own recipe.
      if (!askedForAll && !m_queue.isEmpty()) {
        askedForAll = true;
        auto all = m_askApplyToAll(int(m_queue.size()));
        const bool yes = co_await std::move(all);
        if (!self) co_return;
        if (yes) forAll = recipe;
      }
    }
    auto job = std::make_shared<ImportJob>(name);
    m_job = job;
    connect(job.get(), &NotifierBase::changed, this, &NotifierBase::changed);
    emit changed();
    try {
      auto importing = controller->importDocument(path, *recipe, target, job);
      co_await std::move(importing);
    } catch (const ImportCancelled&) {
      if (self) emit notice({kCancelledNotice});
    } catch (const std::exception& e) {
      // Without a word the user could only guess why the document is missing.
      if (self) emit notice({kImportFailedPrefix + name + QStringLiteral(": ") + errorText(e), true, 6000});
    }
    if (!self) co_return;
    m_job.reset();
    emit changed();
  }
  if (self) m_running = false;
}

}  // namespace vantrell
