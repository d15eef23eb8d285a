#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

// What a GGUF file holds, as far as choosing it in the settings goes: a model
// that writes text, one that turns text into vectors, or one that scores a
// text against a query (a reranker, which is neither).
enum class ModelKind { textGeneration, embedding, reranking };

// The role a file is chosen for.
enum class ModelRole { languageModel, embeddingModel };

// What the check learnt from the file's metadata.
struct ModelFileFacts {
  ModelKind kind = ModelKind::textGeneration;
  // The length of the vectors (embedding) or hidden states the model gives.
  int embeddingLength = 0;
  // The file carries a chat template of its own (tokenizer.chat_template).
  bool hasChatTemplate = false;
};

// Whether a chosen GGUF file will load and can serve in the role, asked
// without loading its weights: llama.cpp reads the header, the metadata, the
// vocabulary and the table of tensors, and checks that every tensor lies
// inside the file. That catches a file that is missing, is no GGUF at all, or
// was cut short, within a moment even for a model of many gigabytes. Then the
// metadata tells what kind of model it is (architecture, pooling type,
// attention), and a model of the wrong kind is refused with a sentence that
// says so. Runs on the thread pool.
//
// Fails with the text the engine's own load would give for the same file, or
// with "<file> is a text-generation model, not an embedding model." and the
// like.
QCoro::Task<ModelFileFacts> checkModelFile(QString path, ModelRole role);

// The kind of model that metadata describes: `pooling` is the file's
// "<architecture>.pooling_type" (-1 when absent), `causal` its
// "<architecture>.attention.causal" (-1 absent, 0 false, 1 true).
ModelKind modelKindFrom(const QString& architecture, int pooling, int causal);

// A digest of the whole file's bytes, read in a stream on the thread pool:
// two files with equal sizes and digests hold the same model. Fails when the
// file cannot be read.
QCoro::Task<QByteArray> modelFileDigest(QString path);

}  // namespace vantrell
