#include "file_downloader.h"

#include "host_unreachable_error.h"
#include "whole_file.h"

#include "core/app_error.h"

#include <QNetworkReply>
#include <QSaveFile>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

qint64 expectedTotal(const QNetworkReply& reply) {
  const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
  if (encoding == "gzip" || encoding == "deflate" || encoding == "compress") return -1;
  const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
  return length.isValid() ? length.toLongLong() : -1;
}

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

}  // namespace

FileDownloader::FileDownloader() = default;
FileDownloader::~FileDownloader() = default;

QCoro::Task<void> FileDownloader::download(QUrl url, QString targetPath, Progress onProgress) {
  if (!url.isValid() || url.scheme().isEmpty()) throw AppError(QStringLiteral("Invalid download address: ") + url.toString());

  // Not committed on any failure below: the temporary file is removed then.
  // Unbuffered: a write the disk refuses fails at once, with its reason.
  QSaveFile file(targetPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw AppError(QStringLiteral("Cannot write ") + targetPath + QStringLiteral(": ") + file.errorString());

  QNetworkRequest request(url);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(m_network.get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  qint64 received = 0;
  qint64 total = -1;
  bool sawBody = false;
  QString writeError;
  auto drain = [&] {
    QNetworkReply* r = reply.get();
    if (!writeError.isEmpty() || r->bytesAvailable() <= 0) return;
    // An error page is no part of the file, nor progress towards it.
    if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
      r->readAll();
      return;
    }
    if (!sawBody) {
      sawBody = true;
      total = expectedTotal(*r);
    }
    const QByteArray chunk = r->readAll();
    if (const std::optional<QString> error = writeAll(file, chunk)) {
      writeError = *error;
      r->abort();
      return;
    }
    received += chunk.size();
    if (onProgress) onProgress(received, total);
  };
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);

  if (!reply->isFinished()) {
    auto finished = qCoro(reply.get(), &QNetworkReply::finished);
    co_await std::move(finished);
  }
  drain();

  if (!writeError.isEmpty()) throw AppError(QStringLiteral("Cannot write ") + targetPath + QStringLiteral(": ") + writeError);
  // Whoever reads the error must be able to tell which address failed and
  // what its server said, to mend a mirror or a catalog entry.
  const QString address = url.toDisplayString();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 400) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    throw AppError(QStringLiteral("The server answered %1%2 for %3")
                       .arg(status)
                       .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason, address));
  }
  if (reply->error() != QNetworkReply::NoError) {
    const QString message = reply->errorString() + QStringLiteral(" (") + address + QLatin1Char(')');
    if (neverReachedTheServer(reply->error())) throw HostUnreachableError(url.host(), message);
    throw AppError(message);
  }
  // A peer that closes early without the network layer noticing still does
  // not pass for a complete file.
  if (total >= 0 && received != total)
    throw AppError(QStringLiteral("The download of %1 ended after %2 of %3 bytes.").arg(address).arg(received).arg(total));
  if (const std::optional<QString> error = commitWhole(file, received))
    throw AppError(QStringLiteral("Cannot write ") + targetPath + QStringLiteral(": ") + *error);
}

}  // namespace vantrell
