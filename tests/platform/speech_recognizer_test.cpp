// Dictation's speech service on the real PocketSphinx decoder and US-English
// model, fed speech that espeak-ng says at test time.

#include "await_task.h"
#include "recorded_audio_input.h"
#include "spoken_audio.h"
#include "test_env.h"
#include "wait_until.h"

#include "platform/speech_decoder.h"
#include "platform/speech_recognizer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vantrell {
namespace {

using test::awaitTask;

const QByteArray& utterance() {
  static const QByteArray pcm =
      test::silencePcm16k() + test::spokenPcm16k(QStringLiteral("the weather is nice today")) + test::silencePcm16k();
  return pcm;
}

// Long enough that decoding it is still going a while after its first words.
QByteArray longDictation() {
  QByteArray pcm;
  for (int i = 0; i < 8; ++i) pcm += utterance();
  return pcm;
}

int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// A stream such as a microphone's: sequential, fills a piece at a time from
// the event loop, and ends by closing.
class TrickleDevice : public QIODevice {
 public:
  explicit TrickleDevice(QByteArray all) : m_rest(std::move(all)) {
    open(QIODevice::ReadOnly);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      if (m_rest.isEmpty()) {
        m_timer.stop();
        close();
        return;
      }
      // Odd sizes: a sample may be split between two deliveries.
      m_ready += m_rest.left(3201);
      m_rest.remove(0, 3201);
      emit readyRead();
    });
    m_timer.start(1);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_ready.size() + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min<qint64>(max, m_ready.size());
    memcpy(data, m_ready.constData(), size_t(n));
    m_ready.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray m_rest;
  QByteArray m_ready;
  QTimer m_timer;
};

// What one recording reported.
struct Heard {
  QStringList results;
  bool finished = false;
  bool allOnTheMainThread = true;
};

void listen(SpeechRecognizer& speech, Heard& heard) {
  QObject::connect(&speech, &SpeechRecognizer::result, &speech, [&heard](const QString& words) {
    heard.results.append(words);
    heard.allOnTheMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  QObject::connect(&speech, &SpeechRecognizer::finished, &speech, [&heard] { heard.finished = true; });
}

TEST(SpeechRecognizerTest, OnlyLocalesWithAnInstalledModelAreAvailable) {
  EXPECT_TRUE(SpeechRecognizer::available(QStringLiteral("en_US")));
  SpeechRecognizer speech;
  for (const char* locale : {"de_DE", "fr_FR", "", "en-US"}) {
    SCOPED_TRACE(locale);
    EXPECT_FALSE(SpeechRecognizer::available(QLatin1String(locale)));
    const SpeechReadiness readiness = awaitTask(speech.initialize(QLatin1String(locale)));
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.reason, SpeechRecognizer::kNoModel);
    QBuffer audio;
    audio.setData(utterance());
    audio.open(QIODevice::ReadOnly);
    EXPECT_FALSE(speech.start(QLatin1String(locale), &audio));
  }
  // Files that are not there make no model either.
  const QString missing = test::freshDir() + QStringLiteral("/none");
  EXPECT_FALSE((SpeechModel{missing, missing + ".lm.bin", missing + ".dict"}.isInstalled()));
  EXPECT_THROW(SpeechDecoder::load(SpeechModel{missing, missing + ".lm.bin", missing + ".dict"}), AppError);
}

TEST(SpeechRecognizerTest, RecognisesSpeechFromAnyDeviceAndReportsTheWordsOnItsOwnThread) {
  const QString path = test::freshDir() + QStringLiteral("/utterance.raw");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(utterance());
  }
  SpeechRecognizer speech;
  ASSERT_TRUE(awaitTask(speech.initialize(QStringLiteral("en_US"))).ready);
  for (const char* kind : {"buffer", "file", "stream"}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<QIODevice> audio;
    if (kind == std::string("buffer")) {
      auto buffer = std::make_unique<QBuffer>();
      buffer->setData(utterance());
      buffer->open(QIODevice::ReadOnly);
      audio = std::move(buffer);
    } else if (kind == std::string("file")) {
      audio = std::make_unique<QFile>(path);
      ASSERT_TRUE(audio->open(QIODevice::ReadOnly));
    } else {
      audio = std::make_unique<TrickleDevice>(utterance());
    }
    Heard heard;
    listen(speech, heard);
    ASSERT_TRUE(speech.start(QStringLiteral("en_US"), audio.get()));
    EXPECT_TRUE(speech.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return heard.finished; }));
    EXPECT_FALSE(speech.isRunning());
    EXPECT_GT(heard.results.size(), 1);  // words while it plays, not only at the end
    ASSERT_FALSE(heard.results.isEmpty());
    // The synthetic voice is no clear speaker for this model, but its first
    // words come through; audio read in a wrong format gives none of them.
    EXPECT_TRUE(heard.results.last().startsWith(QStringLiteral("the weather"))) << heard.results.last().toStdString();
    EXPECT_TRUE(heard.allOnTheMainThread);
    speech.disconnect(&speech);
  }
}

TEST(SpeechRecognizerTest, StopMidUtteranceReportsNothingMoreAndTheNextRecordingStartsClean) {
  SpeechRecognizer speech;
  ASSERT_TRUE(awaitTask(speech.initialize(QStringLiteral("en_US"))).ready);
  // A live recording that has got into its second utterance: the rest comes
  // only after the stop, so the stop is mid-recording however fast the
  // decoder is.
  const QByteArray recording = longDictation();
  const qsizetype heardBefore = utterance().size() * 3 / 2;
  test::LiveAudioStream live(recording.left(heardBefore));
  Heard first;
  listen(speech, first);
  ASSERT_TRUE(speech.start(QStringLiteral("en_US"), &live));
  ASSERT_TRUE(test::waitUntil([&] { return !first.results.isEmpty(); }));
  speech.stop();
  speech.stop();  // twice is harmless
  EXPECT_FALSE(speech.isRunning());
  const qsizetype heardBeforeStop = first.results.size();
  live.hear(recording.mid(heardBefore));
  live.end();
  test::letTimePass(500);
  EXPECT_EQ(first.results.size(), heardBeforeStop);
  EXPECT_FALSE(first.finished);
  speech.disconnect(&speech);

  // The decoder of the stopped recording is reused: it starts from nothing.
  QBuffer shortAudio;
  shortAudio.setData(utterance());
  shortAudio.open(QIODevice::ReadOnly);
  Heard second;
  listen(speech, second);
  ASSERT_TRUE(speech.start(QStringLiteral("en_US"), &shortAudio));
  ASSERT_TRUE(test::waitUntil([&] { return second.finished; }));
  ASSERT_FALSE(second.results.isEmpty());
  EXPECT_FALSE(second.results.last().isEmpty());
}

TEST(SpeechRecognizerTest, DestroyedMidDecodeOrMidLoadItLeavesNoThreadBehind) {
  {
    // Destroyed while the model loads: the load's answer says so.
    auto speech = std::make_unique<SpeechRecognizer>();
    auto loading = speech->initialize(QStringLiteral("en_US"));
    speech.reset();
    const SpeechReadiness readiness = awaitTask(std::move(loading));
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.reason, SpeechRecognizer::kClosed);
  }

  auto speech = std::make_unique<SpeechRecognizer>();
  ASSERT_TRUE(awaitTask(speech->initialize(QStringLiteral("en_US"))).ready);
  const int before = threadCount();
  QBuffer audio;
  audio.setData(longDictation());
  audio.open(QIODevice::ReadOnly);
  Heard heard;
  listen(*speech, heard);
  ASSERT_TRUE(speech->start(QStringLiteral("en_US"), &audio));
  ASSERT_TRUE(test::waitUntil([&] { return !heard.results.isEmpty(); }));
  EXPECT_EQ(threadCount(), before + 1);  // the decoding thread
  speech.reset();
  // Joined, the thread is done; the system takes a moment longer to let it go.
  EXPECT_TRUE(test::waitUntil([&] { return threadCount() <= before; })) << threadCount() << " threads, " << before
                                                                        << " before";
  test::letTimePass(100);  // results already queued for the gone service go nowhere
}

}  // namespace
}  // namespace vantrell
