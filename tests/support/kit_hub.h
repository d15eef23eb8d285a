#pragma once

#include "test_files.h"

#include "models/kit_file_downloader.h"
#include "models/setup_download_notifier.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// What the tests of the model-kit download share, whatever serves the files
// (a loopback server, the misbehaving hub mirror): where the speed kit's two
// files lie at a hub and the names they get here, the tiny models to serve,
// retries without pauses, the models folder.
namespace vantrell::test::kit_hub {

inline const QString kLlmPath =
    QStringLiteral("/QuantFactory/Nemotron-Mini-4B-Instruct-GGUF/resolve/main/Nemotron-Mini-4B-Instruct.Q4_K_M.gguf");
inline const QString kEmbedderPath =
    QStringLiteral("/ggml-org/bge-small-en-v1.5-Q8_0-GGUF/resolve/main/bge-small-en-v1.5-q8_0.gguf");
inline const QString kLlmName = QStringLiteral("nemotron-mini-4b-instruct.gguf");
inline const QString kEmbedderName = QStringLiteral("bge-small-en-v1.5.gguf");

// The tiny generated models: real GGUF files, so that what arrives passes
// (or, cut short, fails) the same model-file check a real download meets.
inline const QByteArray& tinyLlm() {
  static const QByteArray b = readFile(VANTRELL_TINY_LLAMA_PATH);
  return b;
}
inline const QByteArray& tinyEmbedder() {
  static const QByteArray b = readFile(VANTRELL_TINY_EMBED_PATH);
  return b;
}

// Retries as they are, only without the pauses a real network wants.
inline KitFileDownloader::Retry quickRetry() {
  KitFileDownloader::Retry r;
  r.basePauseMs = 1;
  r.maxPauseMs = 4;
  return r;
}

inline QString modelsFolder() { return SetupDownloadNotifier::modelsFolder(); }
// The files in the models folder, by name.
inline QStringList modelFiles() { return QDir(modelsFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
// No models folder, as on a fresh install.
inline void removeModelsFolder() { QDir(modelsFolder()).removeRecursively(); }

}  // namespace vantrell::test::kit_hub
