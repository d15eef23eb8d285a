#pragma once

#include "import_job.h"
#include "rag_recipe.h"

#include "core/notifier.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// The knowledge page's imports: the files waiting, the one under way and the
// bookshelf they go to. Files are imported one after the other, each through
// the recipe step; the first recipe of a batch may serve the files after it.
// What the user is to be told comes out as notice(); changed() follows every
// step, so that a progress line can be redrawn.
class ImportQueue : public NotifierBase {
  Q_OBJECT
 public:
  static inline const QString kCancelledNotice = QStringLiteral("Import cancelled.");
  static inline const QString kNoCollectionNotice =
      QStringLiteral("Create a bookshelf first, then drop the files again.");
  static inline const QString kImportFailedPrefix = QStringLiteral("The import failed: ");

  struct Notice {
    QString text;
    bool error = false;
    int durationMs = 4000;
    friend bool operator==(const Notice&, const Notice&) = default;
  };

  // How a file is to be cleaned and cut; nothing when the user skips it.
  using RecipeAsker = std::function<QCoro::Task<std::optional<RagRecipe>>(QString fileName)>;
  // Asked once per batch of several files, after its first recipe: whether
  // that recipe is to serve the remaining files.
  using ApplyToAllAsker = std::function<QCoro::Task<bool>(int remaining)>;

  ImportQueue(ServiceContainer& services, RecipeAsker askRecipe, ApplyToAllAsker askApplyToAll,
              QObject* parent = nullptr);
  // An import under way finishes for nobody: it is called off.
  ~ImportQueue() override;

  void setRecipeAsker(RecipeAsker asker) { m_askRecipe = std::move(asker); }
  void setApplyToAllAsker(ApplyToAllAsker asker) { m_askApplyToAll = std::move(asker); }

  // Queues the importable files among paths (one notice names all that are
  // left out, the rest still come) and starts the queue unless it runs. The
  // target is the bookshelf selected on the knowledge page, else the first.
  void add(const QStringList& paths);
  // Empties the queue and calls the file under way off.
  void cancel();

  bool isRunning() const { return m_running; }
  int waiting() const { return int(m_queue.size()); }
  // The file under way, if any.
  const std::shared_ptr<ImportJob>& job() const { return m_job; }
  // The progress line of the file under way with the files still waiting
  // ("...  (2 more waiting)"), and its share done from 0 to 1.
  QString progressText() const;
  double progressShare() const;

  // Why a path given to the import is left out ("" when it is not).
  static QString whyNotImportable(const QString& path);

 signals:
  void notice(const vantrell::ImportQueue::Notice& notice);

 private:
  QCoro::Task<void> run(qint64 target);

  ServiceContainer& m_services;
  RecipeAsker m_askRecipe;
  ApplyToAllAsker m_askApplyToAll;
  QStringList m_queue;
  bool m_running = false;
  std::shared_ptr<ImportJob> m_job;
};

}  // namespace vantrell
