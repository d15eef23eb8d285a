// The chat input row's dictation button on a real speech service and model,
// with a recording espeak-ng makes at test time standing in for the
// microphone, and the scripted engine as the loaded model.

#include "await_task.h"
#include "recorded_audio_input.h"
#include "scripted_engine.h"
#include "scripted_file_dialogs.h"
#include "spoken_audio.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/app_error.h"
#include "platform/audio_input.h"
#include "platform/desktop/microphone_input.h"
#include "platform/preferences_store.h"
#include "platform/speech_recognizer.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "ui/chat/chat_screen.h"
#include "ui/common/bottom_notice.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrell {
namespace {

// The tests look for "the weather" and "weather" in the recognised text, so a new sentence means
// changing those checks too.
const QString kSpoken = QStringLiteral("the weather is nice today");

const QByteArray& recording() {
  // Made on first use and then shared by the tests, so the speech is synthesised once. The closing
  // silence has to stay last: one test subtracts its size from the end to find where to hold the
  // recording back.
  static const QByteArray pcm = test::silencePcm16k() + test::spokenPcm16k(kSpoken) + test::silencePcm16k();
  return pcm;
}

// The tests steer the microphone through audio and read its opened and playing counts. open()
// fills in screen, button and input, which are null before it; useScriptedEngine() may come before
// or after it.
class ChatDictationButtonTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    test::removeAppStore();
    prepare(test::ScreenLook::fonts);
    // This message comes into play when pcm is empty; with a recording set, the input plays it.
    audio->failure = MicrophoneInput::kNoDevice;
    // Preset before a screen exists, so that the chat screen finds this input and not a real
    // microphone.
    container.preset<AudioInput>(audioInputProvider, audio);
  }

  void useScriptedEngine() {
    container.read(settingsProvider)->setModelPath(QStringLiteral("/models/scripted.gguf"));
    test::presetEngine(container, std::make_shared<test::ScriptedEngine>());
  }

  void open() {
    screen = new ChatScreen(container, &window);
    showScreen(screen, {1200, 760});
    // An ASSERT that fails inside showScreen() returns from that function only, so the failure has
    // to be asked for before going on.
    if (HasFatalFailure()) return;
    button = screen->findChild<QToolButton*>(QStringLiteral("chatDictationButton"));
    input = screen->findChild<QLineEdit*>(QStringLiteral("chatMessageInput"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(input, nullptr);
  }

  // What the button shows: its glyph, and whether the drawn glyph is red.
  bool showsListening() { return button->text() == QString(QChar(0xE029)); }
  bool drawnRed() {
    const QImage image = button->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // One pixel is enough. A light grey such as 210, 210, 210 passes the limit for red but
        // fails those for green and blue.
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 110 && c.blue() < 110) return true;
      }
    return false;
  }

  // Empty while no notice is up, so it can be polled before one appears.
  QString noticeText() {
    BottomNotice* notice = BottomNotice::current(screen);
    return notice ? notice->text() : QString();
  }

  // A new one for each test, as googletest builds the fixture anew, so the counts start afresh.
  std::shared_ptr<test::RecordedAudioInput> audio = std::make_shared<test::RecordedAudioInput>();
  ChatScreen* screen = nullptr;
  QToolButton* button = nullptr;
  QLineEdit* input = nullptr;
};

TEST_F(ChatDictationButtonTest, TheButtonSitsBetweenTextAndSendAndWaitsForAnEngineThatCanSend) {
  audio->pcm = recording();
  open();  // no model chosen: nothing can be sent
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  // Something that must not happen cannot be waited for, so a wrongly started recording gets 50 ms
  // to show itself.
  test::letTimePass(50);
  EXPECT_EQ(audio->opened, 0);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Dictation"));
  EXPECT_EQ(button->text(), QString(QChar(0xE02A)));  // the microphone outline, grey
  EXPECT_FALSE(drawnRed());

  useScriptedEngine();
  ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
  const auto* send = screen->findChild<QToolButton*>(QStringLiteral("chatSendButton"));
  // Compares with the field's last column: a field at x 100 and 200 wide ends at 299, so a button
  // at 300 is the first that passes.
  EXPECT_GT(button->x(), input->x() + input->width() - 1);
  EXPECT_LT(button->x(), send->x());
}

TEST_F(ChatDictationButtonTest, RecognisedWordsReplaceTypedTextWhileTheRedMicListensUntilASecondPress) {
  audio->pcm = recording();
  useScriptedEngine();
  open();
  ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
  QTest::keyClicks(input, QStringLiteral("typed before"));

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return showsListening(); }));
  EXPECT_TRUE(drawnRed());
  ASSERT_TRUE(test::waitUntil([&] { return input->text() != QStringLiteral("typed before"); }));
  // The recording runs out; the words are whole and the button still listens.
  auto speech = container.read(speechRecognizerProvider);
  ASSERT_TRUE(test::waitUntil([&] { return !speech->isRunning(); }));
  // Starting with the spoken words shows that the typed text was replaced and not added to.
  EXPECT_TRUE(input->text().startsWith(QStringLiteral("the weather"))) << input->text().toStdString();
  EXPECT_TRUE(showsListening());
  ASSERT_TRUE(window.grab().save(VANTRELL_SCREENSHOT_DIR "/chat-dictation.png"));
  EXPECT_EQ(audio->playing, 1);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(showsListening());
  EXPECT_FALSE(drawnRed());
  EXPECT_EQ(audio->playing, 0);  // the recording is closed
  input->setText(QStringLiteral("my own words"));
  // Gives a late result 300 ms to overwrite the text if the second press had not cut it off.
  test::letTimePass(300);
  EXPECT_EQ(input->text(), QStringLiteral("my own words"));  // nothing more arrives

  // A third press listens again, from an empty start.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return showsListening(); }));
  ASSERT_TRUE(test::waitUntil([&] { return input->text().contains(QStringLiteral("weather")); }));
  ASSERT_TRUE(test::waitUntil([&] { return !speech->isRunning(); }));
  // Had the words of the first round been carried over, "weather" would be there twice.
  EXPECT_EQ(input->text().count(QStringLiteral("weather")), 1) << input->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  // Presses one and three open the input, two and four close it.
  EXPECT_EQ(audio->opened, 2);
}

TEST_F(ChatDictationButtonTest, SentWordsDoNotComeBackWhileDictationGoesOn) {
  audio->pcm = recording();
  // The microphone has not heard the closing silence yet: the recording is
  // still going on when the words are sent, however fast it is decoded.
  audio->holdFrom = recording().size() - test::silencePcm16k().size();
  useScriptedEngine();
  open();
  ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !input->text().isEmpty(); }));
  auto speech = container.read(speechRecognizerProvider);
  // If recognition were already over, nothing could bring the words back and the rest of the test
  // would prove nothing.
  ASSERT_TRUE(speech->isRunning());  // more of the recording is on its way
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_TRUE(input->text().isEmpty());
  // Lets the closing silence through, so recognition finishes after the words were sent. Whatever
  // it still delivers must not put them back into the field.
  audio->playRest();
  ASSERT_TRUE(test::waitUntil([&] { return !speech->isRunning(); }));
  test::letTimePass(50);
  EXPECT_TRUE(input->text().isEmpty()) << input->text().toStdString();
  EXPECT_TRUE(showsListening());
}

TEST_F(ChatDictationButtonTest, WhyDictationCannotStartIsNoticedAndNothingListens) {
  struct Case {
    const char* name;
    QString language;
    QByteArray pcm;
    QString notice;
  };
  const QList<Case> cases = {
      {"a language without an installed model", QStringLiteral("de_DE"), recording(),
       QStringLiteral("Dictation is not available for de_DE: no speech model is installed.")},
      {"a machine without a microphone", QStringLiteral("en_US"), QByteArray(),
       QStringLiteral("Dictation could not start: no microphone (audio input device) was found.")},
  };
  useScriptedEngine();
  open();
  ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set while the screen is already open, so the language has to be looked up when the button is
    // pressed.
    container.read(settingsProvider)->setSttLanguage(c.language);
    audio->pcm = c.pcm;
    // A successful start replaces the text, a failed one must leave it alone.
    input->setText(QStringLiteral("kept"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The two notices differ, so the one left from the first case cannot satisfy the wait in the
    // second.
    ASSERT_TRUE(test::waitUntil([&] { return noticeText() == c.notice; })) << noticeText().toStdString();
    EXPECT_FALSE(showsListening());
    EXPECT_EQ(audio->playing, 0);
    EXPECT_EQ(input->text(), QStringLiteral("kept"));
  }
  EXPECT_EQ(audio->opened, 1);  // only where a model exists is the microphone asked for
}

TEST(MicrophoneInputTest, AMachineWithoutAnAudioInputDeviceSaysSo) {
  // Never records: where a device exists, the test has nothing to show.
  if (!QMediaDevices::audioInputs().isEmpty()) GTEST_SKIP() << "this machine has an audio input device";
  MicrophoneInput microphone;
  try {
    microphone.open();
    ADD_FAILURE() << "opened a recording without a device";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), MicrophoneInput::kNoDevice);
  }
}

}  // namespace
}  // namespace vantrell
