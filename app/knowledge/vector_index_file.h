#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace vantrell {

class VectorIndex;

// The saved copy of a knowledge base's vector index: chunks.hnsw in the
// store's folder, and beside it chunks.hnsw.check, which vouches for it. The
// check file names the database the index was written for (its store uid,
// followed by "/" and the generation of its vectors once they were ever all
// replaced by another embedding model's) and a digest of the index file's
// bytes, each on a line of its own that starts with what it is ("store", then
// the digest's algorithm):
//
//   store 0f8c2b1e-...
//   sha1 3f786850e387550fdab836ed7e6dc881de23001b
//
// An index file that the check file does not vouch for, in every line, is
// never loaded: a damaged or half-written file, one of another database (a
// replaced or re-created file whose ids start over) or of its replaced
// vectors, or one whose check file is of another format (an older version's,
// say). The store then rebuilds the index from its SQLite file, which is the
// truth.
//
// Saves take a kernel lock on chunks.hnsw.lock (see RunnerLock) so that two
// processes never save at once.
//
// The digest only tells damaged or stale bytes, not an attacker's: whoever can
// write the index file can write the database too.
class VectorIndexFile {
 public:
  static constexpr const char* kIndexFileName = "chunks.hnsw";
  static constexpr const char* kCheckFileName = "chunks.hnsw.check";

  explicit VectorIndexFile(const QString& directory);

  const QString& indexPath() const { return m_indexPath; }

  // The saved index when the check file vouches for it as the index of the
  // database with this store uid and it holds vectors of `dimension` values;
  // null otherwise (either file missing, unreadable or not matching).
  std::unique_ptr<VectorIndex> load(const QString& storeUid, int dimension) const;

  // Writes the index and its check file so that a crash at any point leaves
  // either both new files, the old pair, or an index without a check file
  // (which is rebuilt); never a pair that is trusted wrongly. Throws on an
  // I/O error.
  void save(const VectorIndex& index, const QString& storeUid) const;

 private:
  // The hex digest of the whole file, read in a stream. Throws when the file
  // cannot be read.
  static QByteArray digestOf(const QString& path);
  static QByteArray checkText(const QString& storeUid, const QByteArray& digest);

  QString m_indexPath;
  QString m_checkPath;
};

}  // namespace vantrell
