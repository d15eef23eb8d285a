/*
 * Wraps the PocketSphinx C API in an owning object. load() checks the files, builds the library's
 * configuration and decoder, and hands them over in a Handle; callers then repeat begin(), feed()
 * and end(), reading inSpeech() and hypothesis() in between. m_inUtterance tracks whether an
 * utterance is open and guards the calls that need one.
 */
#include "speech_decoder.h"

#include "core/app_error.h"

#include <QFileInfo>

#include <pocketsphinx.h>

namespace vantrell {

bool SpeechModel::isInstalled() const {
  return QFileInfo(acousticModel).isDir() && QFileInfo(languageModel).isFile() && QFileInfo(dictionary).isFile();
}

struct SpeechDecoder::Handle {
  ps_decoder_t* decoder = nullptr;
  ~Handle() {
    if (decoder) ps_free(decoder);
  }
};

std::unique_ptr<SpeechDecoder> SpeechDecoder::load(const SpeechModel& model) {
  if (!model.isInstalled()) throw AppError(QStringLiteral("no speech model is installed"));
  // These byte arrays must outlive the cmd_ln_init() call, which gets bare pointers into them.
  const QByteArray hmm = QFile::encodeName(model.acousticModel);
  const QByteArray lm = QFile::encodeName(model.languageModel);
  const QByteArray dict = QFile::encodeName(model.dictionary);
  // The library logs every setting and each utterance's search statistics;
  // none of it is of use to the user, and its errors surface as failed calls.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                 dict.constData(), "-logfn", "/dev/null", nullptr);
  if (!config) throw AppError(QStringLiteral("the speech model's settings were refused"));
  auto handle = std::make_unique<Handle>();
  handle->decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!handle->decoder) throw AppError(QStringLiteral("the speech model could not be loaded"));
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(std::move(handle)));
}

SpeechDecoder::SpeechDecoder(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}

SpeechDecoder::~SpeechDecoder() {
  // Runs before m_handle is destroyed, so the decoder still exists here.
  if (m_inUtterance) ps_end_utt(m_handle->decoder);
}

bool SpeechDecoder::begin() {
  // The library refuses to start an utterance inside another, so an open one is ended first.
  if (m_inUtterance) end();
  m_inUtterance = ps_start_utt(m_handle->decoder) >= 0;
  return m_inUtterance;
}

void SpeechDecoder::feed(const std::int16_t* samples, std::size_t count) {
  if (!m_inUtterance || count == 0) return;
  // The two FALSE flags mean that the search runs during this call and that the samples are only
  // part of the utterance.
  ps_process_raw(m_handle->decoder, samples, count, FALSE, FALSE);
}

void SpeechDecoder::end() {
  if (!m_inUtterance) return;
  ps_end_utt(m_handle->decoder);
  m_inUtterance = false;
}

bool SpeechDecoder::inSpeech() const { return m_inUtterance && ps_get_in_speech(m_handle->decoder); }

QString SpeechDecoder::hypothesis() const {
  int32 score = 0;
  // The text belongs to the decoder, so it is copied into a QString; null means no words yet.
  const char* words = ps_get_hyp(m_handle->decoder, &score);
  return words ? QString::fromUtf8(words).simplified() : QString();
}

}  // namespace vantrell
