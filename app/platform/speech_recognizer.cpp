#include "speech_recognizer.h"

#include "speech_decoder.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "core/service_container.h"

#include <QIODevice>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrell {

namespace {

// Where the Debian model packages put their files.
const QString kModelRoot = QStringLiteral("/usr/share/pocketsphinx/model");

// Audio read from the device per turn of the event loop, and fed to the
// decoder at a time: a tenth of a second, so a stop never waits longer.
constexpr qint64 kPumpBytes = 64 * 1024;
constexpr std::size_t kSliceSamples = SpeechRecognizer::kSampleRate / 10;

QString joined(const QString& before, const QString& after) {
  if (before.isEmpty()) return after;
  if (after.isEmpty()) return before;
  return before + QLatin1Char(' ') + after;
}

}  // namespace

std::optional<SpeechModel> SpeechRecognizer::modelFor(const QString& locale) {
  // The one table from locale ids to models: folder under the model root,
  // acoustic model, language model and dictionary inside it.
  struct Entry {
    const char* locale;
    const char* folder;
    const char* acoustic;
    const char* language;
    const char* dictionary;
  };
  static constexpr Entry kModels[] = {
      {"en_US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict"},
  };
  for (const Entry& e : kModels) {
    if (locale != QLatin1String(e.locale)) continue;
    const QString folder = kModelRoot + QLatin1Char('/') + QLatin1String(e.folder) + QLatin1Char('/');
    return SpeechModel{folder + QLatin1String(e.acoustic), folder + QLatin1String(e.language),
                       folder + QLatin1String(e.dictionary)};
  }
  return std::nullopt;
}

bool SpeechRecognizer::available(const QString& locale) {
  const std::optional<SpeechModel> model = modelFor(locale);
  return model && model->isInstalled();
}

// The decoding thread: takes the recordings' audio in order from a queue and
// reports words through `report`, called on this thread.
class SpeechRecognizer::Worker {
 public:
  using Report = std::function<void(quint64 session, Event event, const QString& words)>;

  explicit Worker(Report report) : m_report(std::move(report)), m_thread([this] { run(); }) {}

  ~Worker() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }

  // The recording whose audio is still wanted (0: none); everything queued
  // for another is dropped unread.
  void setLive(quint64 session) { m_live.store(session); }

  void begin(quint64 session, std::shared_ptr<SpeechDecoder> decoder) {
    push({Command::begin, session, std::move(decoder), {}});
  }
  void audio(quint64 session, QByteArray pcm) { push({Command::audio, session, nullptr, std::move(pcm)}); }
  void end(quint64 session) { push({Command::end, session, nullptr, {}}); }

 private:
  struct Command {
    enum Kind { begin, audio, end } kind;
    quint64 session;
    std::shared_ptr<SpeechDecoder> decoder;
    QByteArray pcm;
  };

  void push(Command command) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(command));
    }
    m_wake.notify_one();
  }

  bool live(quint64 session) const { return session != 0 && m_live.load() == session; }

  void run() {
    for (;;) {
      Command command;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit) break;
        command = std::move(m_queue.front());
        m_queue.pop_front();
      }
      if (!live(command.session)) continue;
      switch (command.kind) {
        case Command::begin:
          open(command.session, std::move(command.decoder));
          break;
        case Command::audio:
          if (command.session == m_session) decode(command.pcm);
          break;
        case Command::end:
          if (command.session == m_session) close();
          break;
      }
    }
    // The decoder is released here, on the thread that used it last.
    m_decoder.reset();
  }

  void open(quint64 session, std::shared_ptr<SpeechDecoder> decoder) {
    m_session = session;
    m_decoder = std::move(decoder);
    m_kept.clear();
    m_reported.clear();
    m_wasSpeech = false;
    if (!m_decoder->begin()) close();
  }

  void decode(const QByteArray& pcm) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.constData());
    const std::size_t count = std::size_t(pcm.size()) / 2;
    for (std::size_t at = 0; at < count && live(m_session); at += kSliceSamples) {
      m_decoder->feed(samples + at, std::min(kSliceSamples, count - at));
      const bool speech = m_decoder->inSpeech();
      if (m_wasSpeech && !speech) {
        // A pause closes a phrase: its words are kept and the next phrase is
        // a new utterance, so a long dictation does not slow the search down.
        m_decoder->end();
        m_kept = joined(m_kept, m_decoder->hypothesis());
        if (!m_decoder->begin()) {
          close();
          return;
        }
      }
      m_wasSpeech = speech;
      reportIfNew(joined(m_kept, m_decoder->hypothesis()));
    }
  }

  void close() {
    if (m_decoder->inUtterance()) {
      m_decoder->end();
      reportIfNew(joined(m_kept, m_decoder->hypothesis()));
    }
    m_report(m_session, Event::finished, m_reported);
    m_session = 0;
  }

  void reportIfNew(const QString& words) {
    if (words == m_reported) return;
    m_reported = words;
    m_report(m_session, Event::words, words);
  }

  const Report m_report;

  std::mutex m_mutex;                // guards m_queue and m_quit
  std::condition_variable m_wake;
  std::deque<Command> m_queue;
  bool m_quit = false;
  std::atomic<quint64> m_live{0};

  // Used on the decoding thread only.
  quint64 m_session = 0;
  std::shared_ptr<SpeechDecoder> m_decoder;
  QString m_kept;      // words of the phrases already closed
  QString m_reported;  // the last words reported
  bool m_wasSpeech = false;

  std::thread m_thread;  // last: starts once everything above exists
};

SpeechRecognizer::SpeechRecognizer(QObject* parent) : QObject(parent), m_pump(new QTimer(this)) {
  m_pump->setSingleShot(true);
  m_pump->setInterval(0);
  connect(m_pump, &QTimer::timeout, this, &SpeechRecognizer::pump);
}

SpeechRecognizer::~SpeechRecognizer() {
  stop();
  m_worker.reset();
}

QCoro::Task<SpeechReadiness> SpeechRecognizer::initialize(QString locale) {
  const std::optional<SpeechModel> model = modelFor(locale);
  if (!model) co_return SpeechReadiness{false, kNoModel};
  if (m_decoder && m_decoderLocale == locale) co_return SpeechReadiness{true, {}};

  QPointer<SpeechRecognizer> self(this);
  auto loading = offThread([model = *model] { return std::shared_ptr<SpeechDecoder>(SpeechDecoder::load(model)); });
  std::shared_ptr<SpeechDecoder> decoder;
  QString failure;
  try {
    decoder = co_await std::move(loading);
  } catch (const AppError& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return SpeechReadiness{false, kClosed};
  if (!decoder) co_return SpeechReadiness{false, failure};
  // Two loads of the same locale may overlap; the first to arrive is kept.
  if (!m_decoder || m_decoderLocale != locale) {
    m_decoder = std::move(decoder);
    m_decoderLocale = locale;
  }
  co_return SpeechReadiness{true, {}};
}

bool SpeechRecognizer::start(const QString& locale, QIODevice* audio) {
  stop();
  if (!m_decoder || m_decoderLocale != locale || !audio || !audio->isReadable()) return false;
  if (!m_worker) {
    m_worker = std::make_unique<Worker>([this](quint64 session, Event event, const QString& words) {
      // Runs on the decoding thread, which ends before this object does.
      QMetaObject::invokeMethod(
          this, [this, session, event, words] { deliver(session, event, words); }, Qt::QueuedConnection);
    });
  }
  m_session = ++m_lastSession;
  m_audio = audio;
  m_audioFinished = false;
  m_carry.clear();
  m_worker->setLive(m_session);
  m_worker->begin(m_session, m_decoder);
  connect(audio, &QIODevice::readyRead, this, &SpeechRecognizer::pump);
  connect(audio, &QIODevice::readChannelFinished, this, [this] {
    m_audioFinished = true;
    pump();
  });
  connect(audio, &QIODevice::aboutToClose, this, &SpeechRecognizer::audioEnded);
  connect(audio, &QObject::destroyed, this, &SpeechRecognizer::audioEnded);
  m_pump->start();
  return true;
}

void SpeechRecognizer::stop() {
  if (!m_session) return;
  if (m_audio) m_audio->disconnect(this);
  m_audio = nullptr;
  m_pump->stop();
  m_session = 0;
  if (m_worker) m_worker->setLive(0);
}

void SpeechRecognizer::pump() {
  if (!m_session || !m_audio) return;
  if (!m_audio->isOpen()) {
    audioEnded();
    return;
  }
  send(m_audio->read(kPumpBytes));
  // Devices that hold their data (files, buffers) are read a piece per turn
  // of the event loop until their end; streams deliver as they go.
  if (m_audio->bytesAvailable() > 0) {
    m_pump->start();
    return;
  }
  if (m_audio->isSequential() ? m_audioFinished : m_audio->atEnd()) audioEnded();
}

void SpeechRecognizer::audioEnded() {
  if (!m_session) return;
  if (m_audio) {
    if (m_audio->isOpen()) send(m_audio->readAll());
    m_audio->disconnect(this);
  }
  m_audio = nullptr;
  m_pump->stop();
  m_worker->end(m_session);
}

void SpeechRecognizer::send(QByteArray bytes) {
  if (bytes.isEmpty()) return;
  if (!m_carry.isEmpty()) {
    bytes.prepend(m_carry);
    m_carry.clear();
  }
  if (bytes.size() % 2) {
    m_carry = bytes.right(1);
    bytes.chop(1);
  }
  if (!bytes.isEmpty()) m_worker->audio(m_session, std::move(bytes));
}

void SpeechRecognizer::deliver(quint64 session, Event event, const QString& words) {
  if (session != m_session) return;  // a recording stopped or replaced since
  if (event == Event::words) {
    emit result(words);
    return;
  }
  m_session = 0;
  emit finished();
}

const Provider<SpeechRecognizer> speechRecognizerProvider(
    "speechRecognizerProvider", [](Ref&) { return std::make_shared<SpeechRecognizer>(); });

}  // namespace vantrell
