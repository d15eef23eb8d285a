#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class AudioCapture;
class ServiceContainer;
class SpeechRecognizer;

// The chat input's dictation: whether it listens, what a press of its button
// does, and the words it hands to the text field. Listening ends only by a
// second press; a recording that runs out leaves the flag as it is.
class ChatDictation : public QObject {
  Q_OBJECT
 public:
  static inline const QString kUnavailablePrefix = QStringLiteral("Dictation is not available for ");
  static inline const QString kCannotStartPrefix = QStringLiteral("Dictation could not start: ");

  // "Dictation is not available for de_DE: no speech model is installed."
  static QString unavailableNotice(const QString& locale, const QString& reason);

  // Reads the settings, the speech service and the audio input from the
  // container when a press needs them.
  explicit ChatDictation(ServiceContainer& services, QObject* parent = nullptr);
  ~ChatDictation() override;

  bool listening() const { return m_listening; }

  // The dictation button: stops when listening; otherwise readies the speech
  // service for the language in the settings and listens, or says why it
  // cannot. A press while the model still loads for the one before is not a
  // second start.
  void press();

  // The input text was sent: the words so far went with it. Listening goes
  // on, and what is said from now on no longer brings them back.
  void startOver();

 signals:
  void listeningChanged(bool listening);
  // The whole text recognised so far: it replaces the input text.
  void recognised(const QString& wordsSoFar);
  // Why dictation did not start, for a notice.
  void notice(const QString& text);

 private:
  QCoro::Task<void> begin();
  SpeechRecognizer& speech();
  void setListening(bool listening);

  ServiceContainer& m_services;
  std::shared_ptr<SpeechRecognizer> m_speech;
  std::unique_ptr<AudioCapture> m_capture;  // the recording while listening
  QString m_locale;                          // its language
  bool m_listening = false;
  bool m_starting = false;
};

}  // namespace vantrell
