/*
 * Turns presses of one button into a dictation run and passes the recognised words on by signal. A
 * press while idle starts a coroutine that waits for the recogniser to be ready, opens the
 * recording, starts recognition on it and only then raises the listening flag. That flag decides
 * what the next press does and whether incoming words are forwarded. Where recognition is stopped,
 * this comes before the recording it reads is released.
 */
#include "chat_dictation.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "platform/audio_input.h"
#include "platform/speech_recognizer.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QPointer>

namespace vantrell {

QString ChatDictation::unavailableNotice(const QString& locale, const QString& reason) {
  return kUnavailablePrefix + locale + QStringLiteral(": ") + reason + QLatin1Char('.');
}

ChatDictation::ChatDictation(ServiceContainer& services, QObject* parent) : QObject(parent), m_services(services) {}

ChatDictation::~ChatDictation() {
  // The service outlives this object: its recording ends before ours does.
  if (m_listening) m_speech->stop();
}

SpeechRecognizer& ChatDictation::speech() {
  // Connected once, on first use, so that later presses do not deliver each result twice.
  if (!m_speech) {
    m_speech = m_services.read(speechRecognizerProvider);
    connect(m_speech.get(), &SpeechRecognizer::result, this, [this](const QString& words) {
      if (m_listening) emit recognised(words);
    });
  }
  return *m_speech;
}

void ChatDictation::press() {
  if (m_listening) {
    speech().stop();
    m_capture.reset();
    setListening(false);
    return;
  }
  if (m_starting) return;
  detach(begin(), this);
}

QCoro::Task<void> ChatDictation::begin() {
  m_starting = true;
  QPointer<ChatDictation> self(this);
  const QString locale = m_services.read(settingsProvider)->state().sttLanguage;
  auto preparing = speech().initialize(locale);
  const SpeechReadiness readiness = co_await std::move(preparing);
  // The object may be destroyed during the wait, so no member is touched before this check.
  if (!self) co_return;
  m_starting = false;
  if (!readiness.ready) {
    emit notice(unavailableNotice(locale, readiness.reason));
    co_return;
  }
  try {
    m_capture = m_services.read(audioInputProvider)->open();
  } catch (const AppError& e) {
    emit notice(kCannotStartPrefix + e.message() + QLatin1Char('.'));
    co_return;
  }
  if (!speech().start(locale, m_capture->device())) {
    m_capture.reset();
    emit notice(kCannotStartPrefix + QStringLiteral("the recording could not be read."));
    co_return;
  }
  // Kept for startOver(), which goes on in this language even if the setting has changed since.
  m_locale = locale;
  setListening(true);
}

void ChatDictation::startOver() {
  if (!m_listening) return;
  // A new recognition over the same recording: its words start empty.
  speech().stop();
  if (!speech().start(m_locale, m_capture->device())) {
    m_capture.reset();
    setListening(false);
  }
}

void ChatDictation::setListening(bool listening) {
  if (m_listening == listening) return;
  m_listening = listening;
  emit listeningChanged(listening);
}

}  // namespace vantrell
