#pragma once

#include "core/provider.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QIODevice;
class QTimer;

namespace vantrell {

class SpeechDecoder;
struct SpeechModel;

// Whether dictation can run in a language now, and, when not, why.
struct SpeechReadiness {
  bool ready = false;
  QString reason;  // lower-case clause, e.g. "no speech model is installed"
};

// Offline dictation over PocketSphinx. Turns 16 kHz mono signed 16-bit PCM
// read from any QIODevice into the words recognised so far. The model loads
// and the audio is decoded on threads of its own; results arrive here, on the
// owner's thread, through queued signals. One recording at a time.
class SpeechRecognizer : public QObject {
  Q_OBJECT
 public:
  static inline const QString kNoModel = QStringLiteral("no speech model is installed");
  static inline const QString kClosed = QStringLiteral("dictation was closed");
  static constexpr int kSampleRate = 16000;

  explicit SpeechRecognizer(QObject* parent = nullptr);
  // Ends any recording and waits for the decoding thread, which is never
  // inside more than a tenth of a second of audio.
  ~SpeechRecognizer() override;

  // The installed model for a locale id such as "en_US", if there is one.
  static std::optional<SpeechModel> modelFor(const QString& locale);
  // Whether a model for the locale is installed (looks at the files).
  static bool available(const QString& locale);

  // Loads the locale's model, unless it is loaded already, and says whether
  // dictation can start in it.
  QCoro::Task<SpeechReadiness> initialize(QString locale);

  // Starts decoding what `audio` delivers (an open, readable device, kept by
  // the caller until stop() or finished()); partial words come as result()
  // while it plays, the final ones when it ends, then finished(). Ends a
  // recording under way first. False when the locale was not initialised.
  bool start(const QString& locale, QIODevice* audio);
  // Ends the recording at once: nothing of it is reported afterwards. Safe
  // at any time, also when nothing runs.
  void stop();
  // A recording was started and neither stopped nor finished.
  bool isRunning() const { return m_session != 0; }

 signals:
  // The whole text recognised since start(), each time it changes.
  void result(const QString& wordsSoFar);
  // The audio ended and its final words have been reported.
  void finished();

 private:
  class Worker;
  enum class Event { words, finished };

  void pump();
  void audioEnded();
  void send(QByteArray bytes);
  void deliver(quint64 session, Event event, const QString& words);

  std::unique_ptr<Worker> m_worker;  // the decoding thread, made on the first start
  std::shared_ptr<SpeechDecoder> m_decoder;
  QString m_decoderLocale;

  // Recording under way: its number (0: none) and its audio.
  quint64 m_session = 0;
  quint64 m_lastSession = 0;
  QPointer<QIODevice> m_audio;
  bool m_audioFinished = false;
  QByteArray m_carry;  // an odd byte waiting for its sample's other half
  QTimer* m_pump;
};

// The window's speech service, made on first use.
extern const Provider<SpeechRecognizer> speechRecognizerProvider;

}  // namespace vantrell
