#pragma once

#include "platform/audio_input.h"

namespace vantrell {

// Records dictation from the desktop's default microphone through Qt
// Multimedia, in the speech service's format (16 kHz mono signed 16-bit).
class MicrophoneInput : public AudioInput {
 public:
  static inline const QString kNoDevice = QStringLiteral("no microphone (audio input device) was found");
  static inline const QString kNoFormat = QStringLiteral("the microphone cannot record 16 kHz mono audio");
  static inline const QString kNotOpened = QStringLiteral("the microphone could not be opened");

  std::unique_ptr<AudioCapture> open() override;
};

}  // namespace vantrell
