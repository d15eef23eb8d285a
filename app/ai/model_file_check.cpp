/*
 * Judges a GGUF file before it is put to use: path and lock checks come first, then a
 * vocabulary-only load away from the caller's thread, whose metadata modelKindFrom turns into a
 * kind. That kind is compared with the one the role needs, and a mismatch is thrown as a sentence
 * naming both. The digest is independent of this and reads the raw bytes without the model
 * library.
 */
#include "model_file_check.h"

#include "llama_runtime.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "platform/process_file_locks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <llama.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace vantrell {
namespace {

// Architectures whose attention sees the whole text at once: they encode a
// text and cannot write one, whatever else their metadata says.
constexpr std::array kEncoderArchitectures = {"bert",        "modern-bert", "nomic-bert", "nomic-bert-moe",
                                              "neo-bert",    "jina-bert-v2", "jina-bert-v3", "eurobert",
                                              "t5encoder"};

// A metadata value as text; empty when the key is absent.
QString metaValue(const llama_model* model, const std::string& key) {
  std::array<char, 256> buffer{};
  const int32_t length = llama_model_meta_val_str(model, key.c_str(), buffer.data(), buffer.size());
  if (length < 0) return {};
  // The library reports the full length even when the value was cut to fit, so the length is
  // capped at what the buffer holds: a 300-byte value comes back as its first 255 bytes.
  return QString::fromUtf8(buffer.data(), std::min<int>(length, int(buffer.size()) - 1));
}

QString kindName(ModelKind kind) {
  switch (kind) {
    case ModelKind::textGeneration:
      return QStringLiteral("a text-generation model");
    case ModelKind::embedding:
      return QStringLiteral("an embedding model");
    case ModelKind::reranking:
      return QStringLiteral("a reranking model");
  }
  return {};
}

ModelKind wantedKind(ModelRole role) {
  return role == ModelRole::languageModel ? ModelKind::textGeneration : ModelKind::embedding;
}

}  // namespace

ModelKind modelKindFrom(const QString& architecture, int pooling, int causal) {
  // Asked before everything else, because a reranker may be built on an encoder: "bert" with rank
  // pooling would otherwise be taken for an embedding model further down.
  if (pooling == LLAMA_POOLING_TYPE_RANK) return ModelKind::reranking;
  // A pooled output is one vector for the whole text: what an embedder gives.
  if (pooling == LLAMA_POOLING_TYPE_MEAN || pooling == LLAMA_POOLING_TYPE_CLS || pooling == LLAMA_POOLING_TYPE_LAST)
    return ModelKind::embedding;
  // Only an explicit false decides here; -1 (key absent) goes on to the architecture list. With
  // pooling and causal both -1, "bert" becomes an embedding model and "llama" a text-generation
  // model.
  if (causal == 0) return ModelKind::embedding;
  for (const char* encoder : kEncoderArchitectures)
    if (architecture == QLatin1String(encoder)) return ModelKind::embedding;
  return ModelKind::textGeneration;
}

QCoro::Task<ModelFileFacts> checkModelFile(QString path, ModelRole role) {
  const QFileInfo info(path);
  if (!info.exists()) throw AppError(QStringLiteral("File not found: ") + path);
  if (!info.isFile()) throw AppError(QStringLiteral("Not a file: ") + path);
  // The model library opens and closes the file, which would drop a store's locks.
  if (ProcessFileLocks::heldOn(path)) throw AppError(ProcessFileLocks::refusalText(path));
  QCoro::Task<ModelFileFacts> checking = offThread([file = path.toStdString()] {
    LlamaRuntime::ensureInitialized();
    // Errors are captured per thread, so this has to be created inside the lambda, on the thread
    // that loads, and before the load starts.
    LlamaRuntime::ErrorCapture capture;
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    params.n_gpu_layers = 0;
    std::unique_ptr<llama_model, decltype(&llama_model_free)> model(llama_model_load_from_file(file.c_str(), params),
                                                                    &llama_model_free);
    if (!model) throw std::runtime_error(capture.text("Failed to load model from file: " + file));
    const QString architecture = metaValue(model.get(), "general.architecture");
    const std::string prefix = architecture.toStdString() + ".";
    bool ok = false;
    int pooling = metaValue(model.get(), prefix + "pooling_type").toInt(&ok);
    // An absent or non-numeric value makes toInt give 0, which is also a value a file can store;
    // -1 keeps the two apart.
    if (!ok) pooling = -1;
    const QString causalText = metaValue(model.get(), prefix + "attention.causal");
    const int causal = causalText == QLatin1String("false") ? 0 : causalText == QLatin1String("true") ? 1 : -1;
    // From the metadata: a model loaded for its vocabulary only has no sizes.
    const int length = metaValue(model.get(), prefix + "embedding_length").toInt();
    // Only the presence of the template is kept, not the pointer, since the model is freed when
    // the lambda returns.
    const bool ownTemplate = llama_model_chat_template(model.get(), nullptr) != nullptr;
    return ModelFileFacts{modelKindFrom(architecture, pooling, causal), length, ownTemplate};
  });
  const ModelFileFacts facts = co_await std::move(checking);
  if (facts.kind != wantedKind(role))
    throw AppError(
        QStringLiteral("%1 is %2, not %3.").arg(info.fileName(), kindName(facts.kind), kindName(wantedKind(role))));
  co_return facts;
}

QCoro::Task<QByteArray> modelFileDigest(QString path) {
  QCoro::Task<QByteArray> hashing = offThread([path] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 read = file.read(block.data(), block.size());
      if (read < 0) throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
      if (read == 0) break;
      // A read may return less than the full 1 MiB block, typically at the end of the file, so
      // only the bytes just read are hashed; the rest of the block is stale or uninitialised.
      hash.addData(QByteArrayView(block.constData(), read));
    }
    return hash.result();
  });
  co_return co_await std::move(hashing);
}

}  // namespace vantrell
