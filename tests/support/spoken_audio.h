#pragma once

#include "wait_until.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vantrell::test {

// `text` spoken by espeak-ng, as the speech service takes it: 16 kHz mono
// signed 16-bit PCM. espeak-ng writes 22 050 Hz WAV only; a linear resampler
// is plenty for speech. Throws when espeak-ng is missing or says nothing.
inline QByteArray spokenPcm16k(const QString& text, int wordsPerMinute = 140) {
  QProcess speak;
  speak.start(QStringLiteral("espeak-ng"),
              {QStringLiteral("--stdout"), QStringLiteral("-s"), QString::number(wordsPerMinute), text});
  if (!speak.waitForFinished(kHangGuardMs) || speak.exitStatus() != QProcess::NormalExit || speak.exitCode() != 0)
    throw std::runtime_error("espeak-ng could not speak (is it installed? scripts/setup lists it)");
  const QByteArray wav = speak.readAllStandardOutput();

  // RIFF: the format chunk names rate and sample format, the data chunk
  // follows (its length is unknown when written to a pipe: take the rest).
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
    throw std::runtime_error("espeak-ng wrote no WAV");
  int rate = 0, channels = 0, bits = 0;
  QByteArray pcm;
  for (qsizetype at = 12; at + 8 <= wav.size();) {
    const QByteArray id = wav.mid(at, 4);
    const quint32 length = qFromLittleEndian<quint32>(wav.constData() + at + 4);
    if (id == "fmt ") {
      channels = qFromLittleEndian<quint16>(wav.constData() + at + 10);
      rate = int(qFromLittleEndian<quint32>(wav.constData() + at + 12));
      bits = qFromLittleEndian<quint16>(wav.constData() + at + 22);
    } else if (id == "data") {
      pcm = wav.mid(at + 8);
      break;
    }
    at += 8 + qsizetype(length) + (length % 2);
  }
  if (rate <= 0 || channels != 1 || bits != 16 || pcm.size() < 2)
    throw std::runtime_error("espeak-ng wrote an unexpected WAV");

  const std::size_t inCount = std::size_t(pcm.size()) / 2;
  std::vector<std::int16_t> in(inCount);
  for (std::size_t i = 0; i < inCount; ++i) in[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
  const std::size_t outCount = std::size_t(double(inCount) * 16000 / rate);
  QByteArray out(qsizetype(outCount * 2), Qt::Uninitialized);
  auto* samples = reinterpret_cast<std::int16_t*>(out.data());
  for (std::size_t i = 0; i < outCount; ++i) {
    const double position = double(i) * rate / 16000;
    const std::size_t left = std::min(std::size_t(position), inCount - 1);
    const std::size_t right = std::min(left + 1, inCount - 1);
    const double share = position - double(left);
    samples[i] = std::int16_t(in[left] * (1 - share) + in[right] * share);
  }
  return out;
}

// Half a second of silence in the same format, to pad or join utterances.
inline QByteArray silencePcm16k(int milliseconds = 500) { return QByteArray(16 * milliseconds * 2, '\0'); }

}  // namespace vantrell::test
