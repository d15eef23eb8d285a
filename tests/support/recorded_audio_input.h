#pragma once

#include "core/app_error.h"
#include "platform/audio_input.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstring>
#include <memory>

namespace vantrell::test {

// Audio as a microphone delivers it: what has been heard so far, more later,
// and an end only when the recording ends.
class LiveAudioStream : public QIODevice {
 public:
  explicit LiveAudioStream(QByteArray heard) : m_pending(std::move(heard)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  void hear(const QByteArray& more) {
    m_pending += more;
    emit readyRead();
  }
  void end() {
    m_ended = true;
    emit readChannelFinished();
  }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return m_ended && m_pending.isEmpty(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (m_pending.isEmpty()) return m_ended ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, m_pending.size());
    std::memcpy(data, m_pending.constData(), size_t(n));
    m_pending.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray m_pending;
  bool m_ended = false;
};

// Plays a recording where a window records from its microphone; with no
// recording it fails as a machine without a microphone does, with `failure`.
class RecordedAudioInput : public AudioInput {
 public:
  class Playback : public AudioCapture {
   public:
    Playback(const QByteArray& pcm, qsizetype holdFrom, int& live, Playback*& last) : m_live(live), m_last(last) {
      if (holdFrom >= 0) {
        m_stream = std::make_unique<LiveAudioStream>(pcm.left(holdFrom));
        m_held = pcm.mid(holdFrom);
      } else {
        m_buffer.setData(pcm);
        m_buffer.open(QIODevice::ReadOnly);
      }
      ++m_live;
      m_last = this;
    }
    ~Playback() override {
      m_stream.reset();
      --m_live;
      if (m_last == this) m_last = nullptr;
    }
    QIODevice* device() override { return m_stream ? static_cast<QIODevice*>(m_stream.get()) : &m_buffer; }

    // The part of a held recording not heard yet, then its end.
    void playRest() {
      if (!m_stream) return;
      m_stream->hear(m_held);
      m_held.clear();
      m_stream->end();
    }

   private:
    QBuffer m_buffer;
    std::unique_ptr<LiveAudioStream> m_stream;
    QByteArray m_held;
    int& m_live;
    Playback*& m_last;
  };

  std::unique_ptr<AudioCapture> open() override {
    ++opened;
    if (pcm.isEmpty()) throw AppError(failure);
    return std::make_unique<Playback>(pcm, holdFrom, playing, m_last);
  }

  // Plays the rest of the last recording opened with holdFrom, if it still plays.
  void playRest() {
    if (m_last) m_last->playRest();
  }

  QByteArray pcm;
  // From this byte on the recording is held back until playRest(): it plays
  // as a live stream that has not heard the rest yet. -1: all of it at once.
  qsizetype holdFrom = -1;
  QString failure = QStringLiteral("no microphone was found");
  int opened = 0;
  int playing = 0;  // recordings open now

 private:
  Playback* m_last = nullptr;  // the recording opened last, while it is open
};

}  // namespace vantrell::test
