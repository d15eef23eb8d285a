/*
 * Defines the audio input's provider, which carries the message for a missing preset.
 */
#include "audio_input.h"

#include "core/service_container.h"

namespace vantrell {

const Provider<AudioInput> audioInputProvider = Provider<AudioInput>::presetOnly(
    "audioInputProvider", QStringLiteral("Dictation needs a window's microphone; none was supplied."));

}  // namespace vantrell
