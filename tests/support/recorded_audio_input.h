#pragma once

#include "core/app_error.h"
#include "platform/audio_input.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <memory>

namespace vantrell::test {

// Plays a recording where a window records from its microphone; with no
// recording it fails as a machine without a microphone does, with `failure`.
class RecordedAudioInput : public AudioInput {
 public:
  class Playback : public AudioCapture {
   public:
    Playback(const QByteArray& pcm, int& live) : m_live(live) {
      m_buffer.setData(pcm);
      m_buffer.open(QIODevice::ReadOnly);
      ++m_live;
    }
    ~Playback() override { --m_live; }
    QIODevice* device() override { return &m_buffer; }

   private:
    QBuffer m_buffer;
    int& m_live;
  };

  std::unique_ptr<AudioCapture> open() override {
    ++opened;
    if (pcm.isEmpty()) throw AppError(failure);
    return std::make_unique<Playback>(pcm, playing);
  }

  QByteArray pcm;
  QString failure = QStringLiteral("no microphone was found");
  int opened = 0;
  int playing = 0;  // recordings open now
};

}  // namespace vantrell::test
