#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Downloads a URL to a file with progress. The body goes into a temporary
// file beside the target and replaces the target only once it is complete, so
// a failed or cut-off download leaves the old file (or none) and no fragment.
class FileDownloader {
 public:
  // Bytes written so far and the expected total, or -1 when the response
  // gives no length or is compressed (its length is not the body's then).
  using Progress = std::function<void(qint64 received, qint64 total)>;

  FileDownloader();
  ~FileDownloader();

  // One GET without extra headers. The target's folder must exist. Fails with
  // the network's or the file system's error text; a HostUnreachableError
  // when the server was never reached.
  QCoro::Task<void> download(QUrl url, QString targetPath, Progress onProgress = {});

 private:
  QNetworkAccessManager m_network;
};

}  // namespace vantrell
