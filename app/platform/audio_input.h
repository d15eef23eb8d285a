#pragma once

#include "core/provider.h"

#include <memory>

class QIODevice;

namespace vantrell {

// One recording under way; it ends when this object is destroyed.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // The recorded audio as it arrives: 16 kHz mono signed 16-bit PCM in the
  // machine's byte order. Owned by the capture.
  virtual QIODevice* device() = 0;
};

// Where dictation's audio comes from. A seam: a window records from the
// microphone, tests play a recording.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Starts a recording. Throws AppError saying why when there is nothing to
  // record from.
  virtual std::unique_ptr<AudioCapture> open() = 0;
};

// The window's audio input; preset by start-up (tests preset their own).
extern const Provider<AudioInput> audioInputProvider;

}  // namespace vantrell
