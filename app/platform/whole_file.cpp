#include "whole_file.h"

#include "process_file_locks.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The replacement stands in for the old file. QSaveFile copies only the
// read/write/execute bits and leaves the new file to whoever writes it, so a
// file saved by root would change hands and a setgid file would lose the bit.
void takeOverOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Giving a file away needs privileges; without them the group alone may
    // still be kept (one we belong to), and otherwise the writer owns it.
    const bool kept = ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    Q_UNUSED(kept)
  }
  // After the owner: a change of owner clears the setuid and setgid bits.
  ::fchmod(fd, old.st_mode & 07777);
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct InPlaceWrite {
  bool opened = false;
  std::optional<QString> error;
};

// Overwrites the existing file itself: its inode, owner, mode and hard links
// stay, but a crash in the middle leaves it torn.
InPlaceWrite writeInPlace(const QString& path, const QByteArray& data) {
  // No O_CREAT: never create a file the folder would not let us make. No
  // O_TRUNC: the old content stays until the new one is sure of its room.
  int fd;
  do {
    fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  const auto failed = [fd](int error) {
    ::close(fd);
    return InPlaceWrite{true, systemReason(error)};
  };
  // The room is taken before a byte changes: on a full disk the old content
  // then stays whole instead of being cut off where the space ran out.
  if (!data.isEmpty()) {
    if (const int error = ::posix_fallocate(fd, 0, data.size()); error != 0) return failed(error);
  }
  for (qsizetype done = 0; done < data.size();) {
    const ssize_t n = ::pwrite(fd, data.constData() + done, std::size_t(data.size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return failed(EIO);
    done += n;
  }
  if (::ftruncate(fd, data.size()) != 0) return failed(errno);
  if (::fsync(fd) != 0) return failed(errno);
  if (::close(fd) != 0 && errno != EINTR) return {true, systemReason(errno)};
  return {true, std::nullopt};
}

}  // namespace

std::optional<QString> writeAll(QFileDevice& file, QByteArrayView data) {
  for (qsizetype done = 0; done < data.size();) {
    const qint64 n = file.write(data.data() + done, data.size() - done);
    if (n < 0) return file.errorString();
    // Nothing written and nothing said: no reason to expect more next time.
    if (n == 0) return systemReason(EIO);
    done += n;
  }
  return std::nullopt;
}

std::optional<QString> commitWhole(QSaveFile& file, qint64 size) {
  const auto failed = [&file](const QString& reason) {
    // The destructor, or a commit() after this, removes the temporary file.
    file.cancelWriting();
    return reason;
  };
  if (!file.flush()) return failed(file.errorString());
  struct stat written {};
  if (::fstat(file.handle(), &written) != 0) return failed(systemReason(errno));
  if (written.st_size != size)
    return failed(QStringLiteral("only %1 of %2 bytes were written").arg(qint64(written.st_size)).arg(size));
  // The file system may still refuse blocks it only promised (delayed
  // allocation, a network file system): the sync is where it says so.
  if (::fsync(file.handle()) != 0) return failed(systemReason(errno));
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& data, WholeFileFallback fallback) {
  const auto failure = [&path](const QString& reason) {
    return QStringLiteral("Cannot write file '%1': %2").arg(path, reason);
  };
  // Replaced, the store would go on in a file nobody sees; written in place,
  // the descriptor closed after it would drop the store's locks.
  if (ProcessFileLocks::heldOn(path)) return failure(ProcessFileLocks::refusalText(path));
  // stat follows links, as QSaveFile does: the file behind a link is replaced.
  struct stat existing {};
  const bool exists = ::stat(QFile::encodeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
  QSaveFile file(path);
  // Unbuffered: a failed write shows at the write, with its reason.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const QString reason = file.errorString();
    if (exists && fallback == WholeFileFallback::inPlace) {
      const InPlaceWrite written = writeInPlace(path, data);
      // The file could not be opened either: the first reason is the one
      // that tells why nothing was written.
      if (written.opened) return written.error ? std::optional(failure(*written.error)) : std::nullopt;
    }
    return failure(reason);
  }
  if (exists) takeOverOwnerAndMode(file.handle(), existing);
  if (const std::optional<QString> error = writeAll(file, data)) {
    file.cancelWriting();
    return failure(*error);
  }
  if (const std::optional<QString> error = commitWhole(file, data.size())) return failure(*error);
  return std::nullopt;
}

Utf8FileRead readUtf8File(const QString& path, std::optional<qint64> maxBytes) {
  Utf8FileRead read;
  // Closing a descriptor of a store's file would drop the store's locks.
  if (ProcessFileLocks::heldOn(path)) {
    read.problem = Utf8FileRead::Problem::cannotOpen;
    read.errorString = ProcessFileLocks::refusalText(path);
    return read;
  }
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
