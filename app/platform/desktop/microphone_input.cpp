/*
 * Opens the default microphone and hands back a running capture whose device yields the samples.
 * Each obstacle ends open() with its own error, so a returned capture has started. Destroying the
 * capture stops the recording.
 */
#include "microphone_input.h"

#include "core/app_error.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace vantrell {

namespace {

class MicrophoneCapture : public AudioCapture {
 public:
  MicrophoneCapture(std::unique_ptr<QAudioSource> source, QIODevice* device)
      : m_source(std::move(source)), m_device(device) {}
  ~MicrophoneCapture() override { m_source->stop(); }

  QIODevice* device() override { return m_device; }

 private:
  std::unique_ptr<QAudioSource> m_source;
  QIODevice* m_device;  // owned by m_source
};

}  // namespace

std::unique_ptr<AudioCapture> MicrophoneInput::open() {
  const QAudioDevice microphone = QMediaDevices::defaultAudioInput();
  if (microphone.isNull()) throw AppError(kNoDevice);
  QAudioFormat format;
  format.setSampleRate(16000);
  format.setChannelCount(1);
  // Two bytes per sample, so one second of sound is 32,000 bytes.
  format.setSampleFormat(QAudioFormat::Int16);
  if (!microphone.isFormatSupported(format)) throw AppError(kNoFormat);
  auto source = std::make_unique<QAudioSource>(microphone, format);
  QIODevice* device = source->start();
  if (!device || source->error() != QAudio::NoError) throw AppError(kNotOpened);
  // Moving the unique_ptr leaves the QAudioSource itself in place, so the device pointer stays
  // valid until the capture is destroyed.
  return std::make_unique<MicrophoneCapture>(std::move(source), device);
}

}  // namespace vantrell
