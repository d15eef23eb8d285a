#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrell {

// The files of one installed speech model: acoustic model folder, language
// model and pronunciation dictionary.
struct SpeechModel {
  QString acousticModel;
  QString languageModel;
  QString dictionary;

  // Whether every file is present (a model whose package is not installed is not).
  bool isInstalled() const;
};

// One PocketSphinx decoder over a loaded model. Not thread-safe: one thread
// at a time feeds it; that thread may be any thread.
class SpeechDecoder {
 public:
  // Loads the model (takes a moment: call it off the UI thread). Throws
  // AppError when the files are missing or the library refuses them.
  static std::unique_ptr<SpeechDecoder> load(const SpeechModel& model);
  ~SpeechDecoder();
  SpeechDecoder(const SpeechDecoder&) = delete;
  SpeechDecoder& operator=(const SpeechDecoder&) = delete;

  // One utterance: begin, feed 16 kHz mono samples, end. A new utterance
  // may begin after end. begin() is false when the library refuses to start.
  bool begin();
  void feed(const std::int16_t* samples, std::size_t count);
  void end();
  bool inUtterance() const { return m_inUtterance; }

  // Whether the last samples fed held speech (the decoder's own voice detection).
  bool inSpeech() const;
  // The best words of the utterance so far (after end: its final words),
  // separated by single spaces; empty when nothing was recognised.
  QString hypothesis() const;

 private:
  struct Handle;
  explicit SpeechDecoder(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> m_handle;
  bool m_inUtterance = false;
};

}  // namespace vantrell
