/*
 * Downloads one file of a model kit over HTTP into a part file, resuming after breaks, and gives
 * it its final name once checked. probe() asks for size and digest, fetch() brings the bytes, and
 * finishKitFile() compares both, checks the model and renames. Each request is an Attempt that
 * send() and its reply handlers fill in; probe() and fetch() judge it after attemptEnded. The
 * reply, the pause timer and that signal are shared by all waits of an object, so only one probe()
 * or fetch() may run on it at a time.
 */
#include "kit_file_downloader.h"

#include "core/off_thread.h"
#include "platform/whole_file.h"

#include <QFileInfo>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <openssl/evp.h>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

constexpr int kMaxRedirects = 10;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The errors of a request that got no answer from its server at all.
bool neverReachedTheServer(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return true;
    default:
      return false;
  }
}

// A status that may well be gone on the next try.
bool passingStatus(int status) { return status == 408 || status == 429 || status >= 500; }

// "\"<sha256>\"" (the hub's form), W/ or bare; empty when it is no SHA-256.
QByteArray sha256From(QByteArray etag) {
  etag = etag.trimmed();
  if (etag.startsWith("W/")) etag = etag.mid(2);
  if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"')) etag = etag.mid(1, etag.size() - 2);
  static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
  // Lowercased because fileSha256() yields lowercase hex and finishKitFile() compares the two byte
  // for byte. A tag of another kind, such as one of 32 digits, becomes empty, which skips that
  // comparison.
  return hex.match(QString::fromLatin1(etag)).hasMatch() ? etag.toLower() : QByteArray();
}

// -1 stands for unknown: an absent header is empty text, which does not parse, and a negative
// number is refused as well.
qint64 numberFrom(const QByteArray& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok && n >= 0 ? n : -1;
}

QString statusText(int status, const QString& reason) {
  return reason.isEmpty() ? QString::number(status) : QString::number(status) + QLatin1Char(' ') + reason;
}

}  // namespace

// One request and the redirects it leads to, with what its final answer said.
struct KitFileDownloader::Attempt {
  QByteArray verb;
  qint64 from = 0;  // the Range start; 0 asks for the whole file
  QFile* file = nullptr;
  // Size of the whole file, not of the part this request brings; -1 switches off the size checks
  // in the handlers.
  qint64 expectedTotal = -1;
  Progress onProgress;
  // Length of the part file: it starts at from, while received starts at 0. Resuming at 400 of
  // 1,000 bytes ends with onDisk 1,000 and received 600.
  qint64 onDisk = 0;

  int hops = 0;
  QByteArray linkedEtag, linkedSize;  // kept from the redirects
  bool answered = false;              // the final answer's head is known
  int status = 0;
  QString reason;
  QUrl finalUrl;
  bool html = false;
  qint64 contentLength = -1;  // of the final answer's body
  qint64 rangeStart = -1, rangeTotal = -1;
  qint64 received = 0;  // body bytes of the final answer
  // Set once the head has passed its checks; until then body bytes are thrown away, so an error
  // page never reaches the part file.
  bool writing = false;
  bool restarted = false;  // a Range the server ignored: the part file began anew
  QString fault;           // set when the answer is known not to be the file
  QString writeError;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorString;
};

KitFileDownloader::KitFileDownloader() : KitFileDownloader(Retry()) {}

KitFileDownloader::KitFileDownloader(Retry retry) : m_retry(retry) {
  m_pause.setSingleShot(true);
  // A pause ends with the same signal as a request, so cancel() can wake either wait.
  connect(&m_pause, &QTimer::timeout, this, &KitFileDownloader::attemptEnded);
}

KitFileDownloader::~KitFileDownloader() {
  if (m_reply) m_reply->abort();
}

// The flag is set first, because abort() ends the reply through its finished handler, which must
// see it to follow no further redirect. During a pause no request is running, so the signal that
// wakes the loop is emitted by hand.
void KitFileDownloader::cancel() {
  m_cancelled = true;
  if (m_reply) m_reply->abort();
  if (m_pause.isActive()) {
    m_pause.stop();
    emit attemptEnded();
  }
}

// Sends one request; for a redirect the finished handler calls it again with the same Attempt. The
// handlers hold that Attempt by reference, so it must live until attemptEnded.
void KitFileDownloader::send(Attempt& a, const QUrl& url) {
  QNetworkRequest request(url);
  // Redirects are followed by hand, because the X-Linked headers have to be read from the redirect
  // answers themselves.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The bytes as stored: a compressed answer would make the Range offsets
  // and the announced size meaningless.
  request.setRawHeader("Accept-Encoding", "identity");
  // Open-ended: with 400 bytes on disk it asks for "bytes=400-", everything from the 401st byte
  // on.
  if (a.from > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(a.from) + '-');
  request.setTransferTimeout(m_retry.stallTimeoutMs);
  QNetworkReply* reply = a.verb == "HEAD" ? m_network.head(request) : m_network.get(request);
  m_reply = reply;

  // Reads the answer's head once: three signals call it, and answered stops repeats. It decides
  // whether the body may be written, so it has to run before drain.
  auto onHead = [this, &a, reply] {
    if (a.answered) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) return;
    if (isRedirect(status)) {
      // The first redirect that names them wins. answered stays false, so that the finished
      // handler follows the redirect.
      if (a.linkedEtag.isEmpty()) a.linkedEtag = reply->rawHeader("X-Linked-Etag");
      if (a.linkedSize.isEmpty()) a.linkedSize = reply->rawHeader("X-Linked-Size");
      return;
    }
    a.answered = true;
    a.status = status;
    a.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    a.finalUrl = reply->url();
    a.html = reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower().startsWith(
        QStringLiteral("text/html"));
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // The length of an encoded body counts encoded bytes and says nothing of the file's size, so
    // it stays -1 then.
    if (encoding.isEmpty() || encoding == "identity") a.contentLength = numberFrom(reply->rawHeader("Content-Length"));
    // "bytes 400-999/1000" gives a rangeStart of 400 and a rangeTotal of 1000; a total of "*"
    // gives -1.
    static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = range.match(QString::fromLatin1(reply->rawHeader("Content-Range").trimmed()));
    if (m.hasMatch()) {
      a.rangeStart = m.captured(1).toLongLong();
      a.rangeTotal = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    }
    if (a.verb != "GET" || !(status == 200 || status == 206)) return;
    if (a.html) {
      a.fault = QStringLiteral("the server sent a web page instead of the file");
      reply->abort();
      return;
    }
    // Size of the whole file by this answer. For a 206 that is the total in Content-Range:
    // resuming at 400 of 1,000, its Content-Length is 600, which would not match expectedTotal.
    qint64 whole = -1;
    if (status == 206) {
      if (a.from == 0 || a.rangeStart != a.from) {
        // Not the part asked for: start the file again on the next try.
        a.file->resize(0);
        a.onDisk = 0;
        a.restarted = true;
        reply->abort();
        return;
      }
      whole = a.rangeTotal;
    } else {
      if (a.from > 0) {
        // The server ignored the Range: this body is the whole file.
        if (!a.file->resize(0)) {
          a.writeError = a.file->errorString();
          reply->abort();
          return;
        }
        a.onDisk = 0;
        a.restarted = true;
      }
      whole = a.contentLength;
    }
    if (a.expectedTotal >= 0 && whole >= 0 && whole != a.expectedTotal) {
      a.fault = QStringLiteral("the server announced %1 bytes but sends a file of %2").arg(a.expectedTotal).arg(whole);
      reply->abort();
      return;
    }
    a.writing = true;
  };
  auto drain = [this, &a, reply] {
    if (!reply->isOpen()) return;  // aborted: nothing more to read
    if (!a.writing || !a.writeError.isEmpty() || !a.fault.isEmpty()) {
      reply->skip(reply->bytesAvailable());
      return;
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    // Tested before the write, so the part file never grows past the announced size: with 900
    // bytes on disk, a chunk of 200 fails against 1,000 and none of it is written.
    if (a.expectedTotal >= 0 && a.onDisk + chunk.size() > a.expectedTotal) {
      a.fault = QStringLiteral("the server sent more than the %1 bytes it announced").arg(a.expectedTotal);
      reply->abort();
      return;
    }
    if (const std::optional<QString> error = writeAll(*a.file, chunk)) {
      a.writeError = *error;
      reply->abort();
      return;
    }
    a.received += chunk.size();
    a.onDisk += chunk.size();
    if (a.onProgress) a.onProgress(a.onDisk, a.expectedTotal);
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, onHead);
  connect(reply, &QNetworkReply::readyRead, this, [onHead, drain] {
    onHead();
    drain();
  });
  // Runs both handlers once more for a head or last bytes no earlier signal delivered. A redirect
  // that is followed emits nothing, so run() wakes once for the whole chain.
  connect(reply, &QNetworkReply::finished, this, [this, &a, reply, onHead, drain] {
    onHead();
    drain();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_cancelled && isRedirect(status) && !a.answered) {
      const QByteArray location = reply->rawHeader("Location").trimmed();
      const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
      if (++a.hops <= kMaxRedirects && !location.isEmpty() && next.isValid()) {
        send(a, next);
        return;
      }
      a.answered = true;
      a.status = status;
      a.fault = QStringLiteral("too many redirects");
    }
    a.error = reply->error();
    a.errorString = reply->errorString();
    emit attemptEnded();
  });
}

QCoro::Task<void> KitFileDownloader::run(Attempt& attempt) {
  // The wait is created before the request is sent, so that an end that comes early is not missed.
  auto ended = qCoro(this, &KitFileDownloader::attemptEnded);
  send(attempt, attempt.finalUrl);
  co_await std::move(ended);
}

QCoro::Task<void> KitFileDownloader::pause(int failures) {
  // Doubles with every failure in a row up to maxPauseMs: a base of 500 ms gives 500, 1,000,
  // 2,000. The shift is done in 64 bits and stops at 20, so many failures cannot overflow it.
  const qint64 wait = std::min<qint64>(qint64(m_retry.basePauseMs) << std::min(failures - 1, 20), m_retry.maxPauseMs);
  auto ended = qCoro(this, &KitFileDownloader::attemptEnded);
  m_pause.start(int(wait));
  co_await std::move(ended);
}

// Asks with HEAD, so nothing of the file is loaded. Definite answers come first: missing, refused
// or wrong ones throw at once and a usable one returns. What is left, a passing status or no
// answer, is tried again until the tries are used up. Arguments are taken by value because the
// coroutine may outlive the caller's temporaries.
QCoro::Task<RemoteFile> KitFileDownloader::probe(QUrl url, QString name) {
  const QString address = url.toDisplayString();
  for (int failures = 0;;) {
    if (m_cancelled) throw KitDownloadError(KitDownloadError::Kind::cancelled, QStringLiteral("Cancelled"));
    Attempt a;
    a.verb = "HEAD";
    a.finalUrl = url;
    co_await run(a);
    if (m_cancelled) throw KitDownloadError(KitDownloadError::Kind::cancelled, QStringLiteral("Cancelled"));
    if (a.answered && (a.status == 404 || a.status == 410))
      throw KitDownloadError(KitDownloadError::Kind::missing,
                             QStringLiteral("%1 is not at the server: it answered %2 for %3")
                                 .arg(name, statusText(a.status, a.reason), address));
    // Some servers take no HEAD; the GET will tell.
    const bool noHead = a.answered && (a.status == 405 || a.status == 501);
    // The hub's own answer (the redirect) told size and digest; a content
    // server that takes no HEAD on its signed address changes nothing.
    const bool linked = !a.linkedSize.isEmpty() || !a.linkedEtag.isEmpty();
    if (a.answered && linked && a.status >= 400 && a.status != 404 && a.status != 410)
      co_return RemoteFile{name, url, numberFrom(a.linkedSize), sha256From(a.linkedEtag)};
    if (a.answered && !noHead && a.status >= 400 && !passingStatus(a.status))
      throw KitDownloadError(KitDownloadError::Kind::refused, QStringLiteral("The server answered %1 for %2")
                                                                  .arg(statusText(a.status, a.reason), address));
    if (!a.fault.isEmpty())
      throw KitDownloadError(KitDownloadError::Kind::notTheFile, name + QStringLiteral(": ") + a.fault);
    if (a.answered && !noHead && a.status < 300 && a.html)
      throw KitDownloadError(KitDownloadError::Kind::notTheFile,
                             QStringLiteral("%1: the server answers with a web page instead of the file (%2)").arg(name, address));
    if (a.answered && (noHead || a.status < 300)) {
      RemoteFile remote{name, url, -1, sha256From(a.linkedEtag)};
      remote.size = numberFrom(a.linkedSize);
      // Without HEAD support the Content-Length belongs to the error answer, so the size stays
      // unknown and fetch() learns it from the GET.
      if (remote.size < 0 && !noHead) remote.size = a.contentLength;
      co_return remote;
    }
    if (++failures >= m_retry.tries) {
      if (a.answered)
        throw KitDownloadError(KitDownloadError::Kind::refused, QStringLiteral("The server answered %1 for %2")
                                                                    .arg(statusText(a.status, a.reason), address));
      const QString message = a.errorString + QStringLiteral(" (") + address + QLatin1Char(')');
      throw KitDownloadError(KitDownloadError::Kind::interrupted, message,
                             neverReachedTheServer(a.error) ? url.host() : QString());
    }
    co_await pause(failures);
    if (m_cancelled) throw KitDownloadError(KitDownloadError::Kind::cancelled, QStringLiteral("Cancelled"));
  }
}

// Loops over GET requests, each for the bytes the part file still lacks, and returns remote with
// its size filled in where an answer told it. Only lengths are checked; the digest is left to
// finishKitFile().
QCoro::Task<RemoteFile> KitFileDownloader::fetch(RemoteFile remote, QString partPath, Progress onProgress) {
  // A cancel between requests (during a check between files, say) holds.
  using Kind = KitDownloadError::Kind;
  const QString address = remote.url.toDisplayString();
  // Removes the part file too, as its bytes are not to be resumed. The other errors thrown here
  // leave it for the next run.
  auto notTheFile = [&](const QString& why) {
    QFile::remove(partPath);
    return KitDownloadError(Kind::notTheFile, remote.name + QStringLiteral(": ") + why);
  };
  // The most bytes a try has ended with. Starting from 400, a try that ends at 700 resets the
  // failures; the next, ending at 700 again, counts as the first failure.
  qint64 best = QFileInfo(partPath).size();
  for (int failures = 0;;) {
    if (m_cancelled) throw KitDownloadError(Kind::cancelled, QStringLiteral("Cancelled"));
    QFile file(partPath);
    // Unbuffered: a write the disk refuses fails at once, with its reason.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
      throw KitDownloadError(Kind::disk, QStringLiteral("Cannot write ") + partPath + QStringLiteral(": ") + file.errorString());
    qint64 onDisk = file.size();
    if (remote.size >= 0 && onDisk > remote.size) {
      // Longer than the file can be: not a piece of it.
      file.resize(0);
      onDisk = 0;
    }
    if (remote.size >= 0 && onDisk == remote.size) co_return remote;
    if (onProgress) onProgress(onDisk, remote.size);

    Attempt a;
    a.verb = "GET";
    a.finalUrl = remote.url;
    a.from = onDisk;
    a.file = &file;
    a.expectedTotal = remote.size;
    a.onProgress = onProgress;
    a.onDisk = onDisk;
    co_await run(a);
    file.close();

    // Looked at before the reply's own error: the handlers and cancel() end a request with
    // abort(), which leaves an error on the reply that would otherwise pass for a broken
    // connection.
    if (!a.writeError.isEmpty())
      throw KitDownloadError(Kind::disk, QStringLiteral("Cannot write ") + partPath + QStringLiteral(": ") + a.writeError);
    if (m_cancelled) throw KitDownloadError(Kind::cancelled, QStringLiteral("Cancelled"));
    if (!a.fault.isEmpty()) throw notTheFile(a.fault);
    if (a.answered && (a.status == 404 || a.status == 410))
      throw KitDownloadError(Kind::missing, QStringLiteral("%1 is not at the server: it answered %2 for %3")
                                                .arg(remote.name, statusText(a.status, a.reason), address));
    if (a.answered && a.status == 416) {
      if (remote.size >= 0 && a.from == remote.size) co_return remote;
      throw notTheFile(QStringLiteral("the server's copy ends after %1 of the %2 bytes announced")
                           .arg(a.from)
                           .arg(remote.size));
    }
    if (a.answered && a.status >= 400 && !passingStatus(a.status))
      throw KitDownloadError(Kind::refused, QStringLiteral("The server answered %1 for %2")
                                                .arg(statusText(a.status, a.reason), address));
    // The size the whole answer gives, when the first one did not.
    if (remote.size < 0 && a.writing)
      remote.size = a.status == 206 ? a.rangeTotal : a.contentLength;
    // Measured by received, since Content-Length covers only the part this request asked for. When
    // no length was given, an end without error has to do.
    const bool complete = a.writing && a.error == QNetworkReply::NoError &&
                          (a.contentLength < 0 || a.received == a.contentLength);
    if (complete && remote.size < 0) co_return remote;  // all there is to know
    if (complete && a.onDisk == remote.size) co_return remote;
    // A cut connection, a passing server error, a short answer: try again
    // from the bytes on disk. Only tries that bring nothing count.
    if (a.onDisk > best) {
      best = a.onDisk;
      failures = 0;
    } else if (++failures >= m_retry.tries) {
      const QString why = a.error != QNetworkReply::NoError ? a.errorString
                          : a.answered ? QStringLiteral("the server answered %1").arg(statusText(a.status, a.reason))
                                       : QStringLiteral("the connection ended early");
      throw KitDownloadError(Kind::interrupted,
                             QStringLiteral("The download of %1 broke off after %2 bytes: %3 (%4)")
                                 .arg(remote.name)
                                 .arg(a.onDisk)
                                 .arg(why, address),
                             !a.answered && neverReachedTheServer(a.error) ? remote.url.host() : QString());
    }
    // The file began anew, so progress is measured from its new length: with best at 700 and a
    // restart that reached 300, the next try counts as progress from 301 on.
    if (a.restarted) best = a.onDisk;
    if (failures > 0) co_await pause(failures);
  }
}

QCoro::Task<QByteArray> fileSha256(QString path) {
  QCoro::Task<QByteArray> hashing = offThread([path] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // OpenSSL's SHA-256 uses the processor's hash instructions, about ten
    // times Qt's own on a model of gigabytes.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
      throw AppError(QStringLiteral("SHA-256 is not available"));
    // Blocks of 4 MiB keep the memory use the same whatever the file's size.
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 read = file.read(block.data(), block.size());
      if (read < 0) throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
      if (read == 0) break;
      EVP_DigestUpdate(context.get(), block.constData(), std::size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
  });
  co_return co_await std::move(hashing);
}

// The checks run from cheap to costly: size, digest, then the model itself. A part that fails one
// is removed, so the next fetch() starts from nothing, while a failed sync or rename leaves it in
// place. A file already at targetPath stays until every check has passed.
QCoro::Task<void> finishKitFile(RemoteFile remote, QString partPath, QString targetPath, ModelRole role) {
  using Kind = KitDownloadError::Kind;
  auto reject = [&](const QString& why) {
    QFile::remove(partPath);
    return KitDownloadError(Kind::notTheFile, remote.name + QStringLiteral(": ") + why);
  };
  const qint64 size = QFileInfo(partPath).size();
  if (remote.size >= 0 && size != remote.size)
    throw reject(QStringLiteral("%1 bytes arrived, the server announced %2").arg(size).arg(remote.size));
  if (!remote.sha256.isEmpty()) {
    QCoro::Task<QByteArray> hashing = fileSha256(partPath);
    const QByteArray digest = co_await std::move(hashing);
    if (digest != remote.sha256)
      throw reject(QStringLiteral("the SHA-256 of what arrived (%1) is not the one the server announced (%2)")
                       .arg(QString::fromLatin1(digest), QString::fromLatin1(remote.sha256)));
  }
  std::optional<QString> unusable;
  // An exception from checkModelFile() is kept as text and thrown again through reject(), so the
  // part is removed and the caller sees notTheFile, as for the other checks.
  try {
    QCoro::Task<ModelFileFacts> checking = checkModelFile(partPath, role);
    co_await std::move(checking);
  } catch (const std::exception& e) {
    const auto* app = dynamic_cast<const AppError*>(&e);
    unusable = app ? app->message() : QString::fromUtf8(e.what());
  }
  if (unusable) throw reject(QStringLiteral("not a usable model file: ") + *unusable);

  // On disk before it takes the name: a crash right after the rename must
  // not leave a target whose last blocks never arrived.
  QFile file(partPath);
  // ReadWrite opens the file without emptying it, and fsync() also covers what earlier descriptors
  // wrote.
  if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0)
    throw KitDownloadError(Kind::disk, QStringLiteral("Cannot write ") + partPath + QStringLiteral(": ") + file.errorString());
  file.close();
  // rename() replaces an existing target in one step, so a reader finds the old file or the new
  // one, never a mixture.
  if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(targetPath).constData()) != 0)
    throw KitDownloadError(Kind::disk, QStringLiteral("Cannot rename %1 to %2: %3")
                                           .arg(partPath, targetPath, QString::fromLocal8Bit(std::strerror(errno))));
}

// Beside the target, so the rename stays within one directory: "a.bin" is loaded as "a.bin.part".
QString partPathFor(const QString& targetPath) { return targetPath + QStringLiteral(".part"); }

}  // namespace vantrell
