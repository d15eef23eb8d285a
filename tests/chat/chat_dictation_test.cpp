// The chat input's dictation holder on the real speech service and model,
// with a recording espeak-ng makes at test time for the microphone.

#include "recorded_audio_input.h"
#include "spoken_audio.h"
#include "test_env.h"
#include "wait_until.h"

#include "chat/chat_dictation.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/audio_input.h"
#include "platform/preferences_store.h"
#include "platform/speech_recognizer.h"
#include "settings/settings_providers.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

// Presses the dictation button in code and checks how the dictation holder, the shared speech
// service and the audio input start and stop together. The audio input plays prepared samples and
// counts how often it was opened and how many recordings are playing, which shows whether a press
// or a closing holder really reached it.
class ChatDictationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container.preset(settingsPreferencesProvider,
                     std::make_shared<PreferencesStore>(test::freshDir() + "/preferences.ini"));
    // Silence on both sides sets the sentence apart from the start and the end of the recording.
    audio->pcm = test::silencePcm16k() + test::spokenPcm16k(QStringLiteral("the weather is nice today")) +
                 test::silencePcm16k();
    container.preset<AudioInput>(audioInputProvider, audio);
  }

  ServiceContainer container;
  std::shared_ptr<test::RecordedAudioInput> audio = std::make_shared<test::RecordedAudioInput>();
};

TEST_F(ChatDictationTest, ListensFromTheFirstPressUntilTheNextEvenWhenTheRecordingRunsOut) {
  ChatDictation dictation(container);
  QSignalSpy words(&dictation, &ChatDictation::recognised);
  // The second press comes while the model still loads for the first.
  dictation.press();
  // This press neither cancels the pending start nor opens the input again, hence the single
  // opening below.
  dictation.press();
  ASSERT_TRUE(test::waitUntil([&] { return dictation.listening(); }));
  EXPECT_EQ(audio->opened, 1);

  auto speech = container.read(speechRecognizerProvider);
  // The service stops by itself once the samples run out, yet the holder keeps listening until the
  // next press.
  ASSERT_TRUE(test::waitUntil([&] { return !speech->isRunning(); }));
  EXPECT_TRUE(dictation.listening());
  ASSERT_FALSE(words.isEmpty());
  EXPECT_TRUE(words.last().at(0).toString().startsWith(QStringLiteral("the weather")));

  dictation.press();
  EXPECT_FALSE(dictation.listening());
  EXPECT_EQ(audio->playing, 0);
}

TEST_F(ChatDictationTest, ClosedWhileListeningItStopsTheSharedServiceAndTheRecording) {
  auto speech = container.read(speechRecognizerProvider);
  {
    ChatDictation dictation(container);
    dictation.press();
    ASSERT_TRUE(test::waitUntil([&] { return dictation.listening(); }));
    EXPECT_TRUE(speech->isRunning());
  }
  // Leaving the block destroyed the holder, which alone must stop the service.
  EXPECT_FALSE(speech->isRunning());
  EXPECT_EQ(audio->playing, 0);

  // Closed while the model loads: nothing starts once it has loaded.
  auto fresh = std::make_shared<SpeechRecognizer>();
  container.preset(speechRecognizerProvider, fresh);
  {
    ChatDictation dictation(container);
    dictation.press();
  }
  // Waits for the abandoned load to end; checking earlier would prove nothing.
  ASSERT_TRUE(test::waitUntil([] { return detachedTasksRunning() == 0; }));
  EXPECT_FALSE(fresh->isRunning());
  // Still the one opening from the first half.
  EXPECT_EQ(audio->opened, 1);
}

}  // namespace
}  // namespace vantrell
