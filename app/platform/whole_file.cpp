#include "whole_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace vantrell {
namespace {

bool isValidUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

// Where the first malformed sequence of bytes starts. The decoder tells that
// there is one, not where: a pass in blocks finds the block where it shows,
// then the start is the longest well-formed stretch before it, measured from
// a sequence boundary so that each test decodes only a few bytes.
qsizetype malformedOffset(const QByteArray& bytes) {
  constexpr qsizetype kBlock = 4096;
  QStringDecoder stream(QStringDecoder::Utf8);
  qsizetype blockStart = 0;
  for (; blockStart < bytes.size(); blockStart += kBlock) {
    const QString piece = stream.decode(QByteArrayView(bytes).sliced(blockStart, qMin(kBlock, bytes.size() - blockStart)));
    if (stream.hasError()) break;
  }
  // No error while streaming: the text ends inside a sequence.
  const qsizetype end = qMin(blockStart + kBlock, bytes.size());
  // Bytes before the decoder's pending tail (at most three) belong to whole
  // sequences, so any byte there that is not a continuation byte starts one.
  qsizetype boundary = qMax<qsizetype>(0, qMin(blockStart, bytes.size()) - 3);
  while (boundary > 0 && (static_cast<unsigned char>(bytes[boundary]) & 0xC0) == 0x80) --boundary;
  for (qsizetype j = end; j > boundary; --j)
    if (isValidUtf8(QByteArrayView(bytes).sliced(boundary, j - boundary))) return j;
  return boundary;
}

}  // namespace

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
    const QString failed = QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString());
    file.cancelWriting();
    return failed;
  }
  if (!file.commit()) return QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString());
  return std::nullopt;
}

Utf8FileRead readUtf8File(const QString& path, std::optional<qint64> maxBytes) {
  Utf8FileRead read;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    read.problem = Utf8FileRead::Problem::cannotOpen;
    read.errorString = file.errorString();
    return read;
  }
  if (maxBytes && file.size() > *maxBytes) {
    read.problem = Utf8FileRead::Problem::tooLarge;
    return read;
  }
  // One byte past the limit as well: some special files report size 0.
  const QByteArray bytes = maxBytes ? file.read(*maxBytes + 1) : file.readAll();
  if (file.error() != QFileDevice::NoError) {
    read.problem = Utf8FileRead::Problem::cannotRead;
    read.errorString = file.errorString();
    return read;
  }
  if (maxBytes && bytes.size() > *maxBytes) {
    read.problem = Utf8FileRead::Problem::tooLarge;
    return read;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  read.text = decoder.decode(bytes);
  if (decoder.hasError()) {
    read.problem = Utf8FileRead::Problem::malformed;
    read.malformedAt = malformedOffset(bytes);
  }
  return read;
}

}  // namespace vantrell
