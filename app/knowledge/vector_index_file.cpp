#include "vector_index_file.h"

#include "vector_index.h"

#include "platform/runner_lock.h"
#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

namespace vantrell {
namespace {

// The whole index file (up to ~1.6 GB) is digested at every start and every
// save, so speed counts: in Qt 6.4 SHA-1 runs faster than MD5, and it tells
// damaged bytes as well as any.
constexpr auto kDigest = QCryptographicHash::Sha1;
constexpr const char* kDigestName = "sha1";
// How long a save waits for another process's save of the same index; that
// one takes as long as writing and digesting the file (seconds at most).
constexpr int kLockWaitMs = 60000;

QByteArray storeLine(const QString& storeUid) { return "store " + storeUid.toUtf8() + '\n'; }

}  // namespace

VectorIndexFile::VectorIndexFile(const QString& directory)
    : m_indexPath(directory + QLatin1Char('/') + QLatin1String(kIndexFileName)),
      m_checkPath(directory + QLatin1Char('/') + QLatin1String(kCheckFileName)) {}

QByteArray VectorIndexFile::digestOf(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(kDigest);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError)
    throw std::runtime_error("Cannot read the vector index file.");
  return hash.result().toHex();
}

QByteArray VectorIndexFile::checkText(const QString& storeUid, const QByteArray& digest) {
  return storeLine(storeUid) + kDigestName + ' ' + digest + '\n';
}

std::unique_ptr<VectorIndex> VectorIndexFile::load(const QString& storeUid, int dimension) const {
  QFile check(m_checkPath);
  if (!QFileInfo::exists(m_indexPath) || !check.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray vouched = check.readAll();
  // Another database's index is refused before its bytes are read.
  if (!vouched.startsWith(storeLine(storeUid))) return nullptr;
  try {
    if (vouched != checkText(storeUid, digestOf(m_indexPath))) return nullptr;
    return VectorIndex::load(m_indexPath, dimension);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void VectorIndexFile::save(const VectorIndex& index, const QString& storeUid) const {
  // Another process (the app, the CLI) may save the same store's index at
  // this moment: one at a time, or the two would write into each other's
  // temporary file and pair one's index with the other's check file. A
  // kernel lock: it ends with the process that held it, however that ended,
  // and one held by a live process is never taken over, however long its
  // save of a large index takes.
  const RunnerLock lock = RunnerLock::claimWithin(m_indexPath + QStringLiteral(".lock"), kLockWaitMs);
  if (!lock.isHeld()) throw std::runtime_error("Could not lock the vector index file.");
  // Written beside, then moved over the old file. Until the new index is
  // whole on disk the old pair stays as it was (a full disk leaves it
  // usable); then the check file is removed before the index is replaced
  // and written last, so a crash in between leaves an index that is
  // rebuilt, never one that is trusted wrongly.
  const QString temp = m_indexPath + QStringLiteral(".tmp");
  QByteArray digest;
  try {
    index.save(temp);
    digest = digestOf(temp);
  } catch (...) {
    QFile::remove(temp);
    throw;
  }
  QFile::remove(m_checkPath);
  QFile::remove(m_indexPath);
  if (!QFile::rename(temp, m_indexPath)) throw std::runtime_error("Could not replace the vector index file.");
  if (const std::optional<QString> error = writeWholeFile(m_checkPath, checkText(storeUid, digest)))
    throw std::runtime_error(error->toStdString());
}

}  // namespace vantrell
