#include "model_file_check.h"

#include "llama_runtime.h"
#include "model_metadata.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "platform/process_file_locks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <ggml.h>
#include <gguf.h>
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

// The number of weights in the file's table of tensors, read without their
// data. A model loaded for its vocabulary only has no tensors to count.
qint64 countParameters(const std::string& file) {
  ggml_context* shapes = nullptr;
  gguf_init_params params{/*no_alloc=*/true, &shapes};
  gguf_context* gguf = gguf_init_from_file(file.c_str(), params);
  if (!gguf) return 0;
  qint64 count = 0;
  for (int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i)
    if (const ggml_tensor* tensor = ggml_get_tensor(shapes, gguf_get_tensor_name(gguf, i)))
      count += ggml_nelements(tensor);
  gguf_free(gguf);
  if (shapes) ggml_free(shapes);
  return count;
}

// The names after "tokenizer.chat_template." of the file's named templates.
QStringList namedTemplates(const llama_model* model) {
  static const QString prefix = QStringLiteral("tokenizer.chat_template.");
  QStringList names;
  std::array<char, 256> key{};
  for (int32_t i = 0; i < llama_model_meta_count(model); ++i) {
    const int32_t length = llama_model_meta_key_by_index(model, i, key.data(), key.size());
    if (length < 0) continue;
    const QString text = QString::fromUtf8(key.data(), std::min<int>(length, int(key.size()) - 1));
    if (text.startsWith(prefix) && text.size() > prefix.size()) names.append(text.mid(prefix.size()));
  }
  return names;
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
  if (pooling == LLAMA_POOLING_TYPE_RANK) return ModelKind::reranking;
  // A pooled output is one vector for the whole text: what an embedder gives.
  if (pooling == LLAMA_POOLING_TYPE_MEAN || pooling == LLAMA_POOLING_TYPE_CLS || pooling == LLAMA_POOLING_TYPE_LAST)
    return ModelKind::embedding;
  if (causal == 0) return ModelKind::embedding;
  for (const char* encoder : kEncoderArchitectures)
    if (architecture == QLatin1String(encoder)) return ModelKind::embedding;
  return ModelKind::textGeneration;
}

QCoro::Task<ModelFileFacts> readModelFile(QString path) {
  const QFileInfo info(path);
  if (!info.exists()) throw AppError(QStringLiteral("File not found: ") + path);
  if (!info.isFile()) throw AppError(QStringLiteral("Not a file: ") + path);
  // The model library opens and closes the file, which would drop a store's locks.
  if (ProcessFileLocks::heldOn(path)) throw AppError(ProcessFileLocks::refusalText(path));
  QCoro::Task<ModelFileFacts> checking = offThread([file = path.toStdString()] {
    LlamaRuntime::ensureInitialized();
    LlamaRuntime::ErrorCapture capture;
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    params.n_gpu_layers = 0;
    std::unique_ptr<llama_model, decltype(&llama_model_free)> model(llama_model_load_from_file(file.c_str(), params),
                                                                    &llama_model_free);
    if (!model) throw std::runtime_error(capture.text("Failed to load model from file: " + file));
    ModelFileFacts facts;
    facts.architecture = modelMetaValue(model.get(), "general.architecture");
    facts.name = modelMetaValue(model.get(), "general.name");
    facts.basename = modelMetaValue(model.get(), "general.basename");
    const std::string prefix = facts.architecture.toStdString() + ".";
    bool ok = false;
    int pooling = modelMetaValue(model.get(), prefix + "pooling_type").toInt(&ok);
    if (!ok) pooling = -1;
    const QString causalText = modelMetaValue(model.get(), prefix + "attention.causal");
    const int causal = causalText == QLatin1String("false") ? 0 : causalText == QLatin1String("true") ? 1 : -1;
    facts.kind = modelKindFrom(facts.architecture, pooling, causal);
    // From the metadata: a model loaded for its vocabulary only has no sizes.
    facts.embeddingLength = modelMetaValue(model.get(), prefix + "embedding_length").toInt();
    facts.contextLength = modelMetaValue(model.get(), prefix + "context_length").toInt();
    facts.parameterCount = countParameters(file);
    facts.hasChatTemplate = llama_model_chat_template(model.get(), nullptr) != nullptr;
    facts.namedChatTemplates = namedTemplates(model.get());
    if (facts.kind == ModelKind::embedding)
      facts.prefixes = embeddingPrefixesFor(facts.architecture, modelNames(model.get()));
    return facts;
  });
  co_return co_await std::move(checking);
}

QCoro::Task<ModelFileFacts> checkModelFile(QString path, ModelRole role) {
  QCoro::Task<ModelFileFacts> reading = readModelFile(path);
  const ModelFileFacts facts = co_await std::move(reading);
  if (facts.kind != wantedKind(role))
    throw AppError(QStringLiteral("%1 is %2, not %3.")
                       .arg(QFileInfo(path).fileName(), kindName(facts.kind), kindName(wantedKind(role))));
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
      hash.addData(QByteArrayView(block.constData(), read));
    }
    return hash.result();
  });
  co_return co_await std::move(hashing);
}

}  // namespace vantrell
