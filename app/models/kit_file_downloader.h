#pragma once

#include "ai/model_file_check.h"
#include "core/app_error.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Why a model file did not arrive. The kind decides what happens to the
// bytes already on disk: a cut network or a cancel keeps them for a resume,
// an answer that is not the file throws them away.
class KitDownloadError : public AppError {
 public:
  enum class Kind {
    interrupted,  // the network failed, also after every retry: the part file stays
    cancelled,    // the user stopped it: the part file stays
    missing,      // the server has no such file
    refused,      // the server answered with an error status
    notTheFile,   // what came is not the file: the part file is gone
    disk,         // the file system refused a write or a rename: the part file stays
  };

  KitDownloadError(Kind kind, const QString& message, QString unreachableHost = {})
      : AppError(message), m_kind(kind), m_host(std::move(unreachableHost)) {}

  Kind kind() const { return m_kind; }
  // The server that was never reached at all; empty when it answered.
  const QString& unreachableHost() const { return m_host; }

 private:
  Kind m_kind;
  QString m_host;
};

// What the server says about a file before it is fetched.
struct RemoteFile {
  QString name;        // the file's name in messages
  QUrl url;            // the address asked for (redirects are followed anew each time)
  qint64 size = -1;    // the announced size; -1 when the server gives none
  QByteArray sha256;   // the announced SHA-256 in lower-case hex; empty when none
};

// Fetches large files over a network that may break: into a part file that
// grows across attempts and program runs, resumed with HTTP Range from the
// bytes on disk, retried with a growing pause. Redirects are followed here,
// not by Qt, because the first answer of a hub carries the file's size and
// digest (X-Linked-Size, X-Linked-Etag) that the final one lacks.
class KitFileDownloader : public QObject {
  Q_OBJECT

 public:
  struct Retry {
    // Attempts in a row that bring no new byte before giving up.
    int tries = 6;
    // The pause before the n-th retry is base × 2^(n-1), at most maxPause.
    int basePauseMs = 1000;
    int maxPauseMs = 30000;
    // A connection that brings nothing for this long counts as broken.
    int stallTimeoutMs = 60000;
  };

  // Bytes in the part file so far and the expected total (-1 unknown).
  using Progress = std::function<void(qint64 onDisk, qint64 total)>;

  KitFileDownloader();
  explicit KitFileDownloader(Retry retry);
  ~KitFileDownloader() override;

  void setRetry(Retry retry) { m_retry = retry; }

  // Asks for the file with HEAD. Fails at once (missing, refused, a web
  // page) or after the retries when the network fails.
  QCoro::Task<RemoteFile> probe(QUrl url, QString name);

  // Brings partPath to the whole file: resumes from its bytes, restarts it
  // when the server ignores the Range, checks sizes against what was
  // announced. The part file is never renamed here; see finishKitFile.
  QCoro::Task<RemoteFile> fetch(RemoteFile remote, QString partPath, Progress onProgress = {});

  // Stops the request or the pause under way; the running probe or fetch
  // fails with Kind::cancelled, as does every later one until rearm().
  void cancel();
  void rearm() { m_cancelled = false; }

 signals:
  void attemptEnded();

 private:
  struct Attempt;
  QCoro::Task<void> run(Attempt& attempt);
  void send(Attempt& attempt, const QUrl& url);
  QCoro::Task<void> pause(int failures);

  QNetworkAccessManager m_network;
  Retry m_retry;
  bool m_cancelled = false;
  QPointer<QNetworkReply> m_reply;
  QTimer m_pause;
};

// Makes a fetched part file the model at targetPath, once it is shown to be
// the file: of the announced size, with the announced SHA-256, and passing
// the model-file check for its role. A file that fails any of these is
// deleted (Kind::notTheFile, naming the file and the reason); the target is
// only ever replaced by a checked file, in one rename.
QCoro::Task<void> finishKitFile(RemoteFile remote, QString partPath, QString targetPath, ModelRole role);

// The SHA-256 of a file in lower-case hex, read on the thread pool.
QCoro::Task<QByteArray> fileSha256(QString path);

// The part file beside a target: "<target>.part".
QString partPathFor(const QString& targetPath);

}  // namespace vantrell
