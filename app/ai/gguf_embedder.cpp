/*
 * Computes embeddings on a worker thread that holds the model, while the embedder itself only
 * posts jobs and awaits their mailboxes. initialize() loads the model into the shared slot and
 * then posts a FactsJob for the vector length and prefixes. After that, each text travels as an
 * EmbeddingJob: tokenized, cut, decoded, pooled and normalized on the worker. A dropped job closes
 * its mailbox with an error, so its caller is not left waiting.
 */
#include "gguf_embedder.h"

#include "llama_runtime.h"
#include "model_metadata.h"
#include "math_utils.h"
#include "model_worker.h"

#include "core/app_error.h"
#include "core/mailbox.h"

#include <llama.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrell {
namespace {

const QString kNotInitialized = QStringLiteral("Embedder nicht initialisiert!");

class EmbeddingJob : public WorkerJob {
 public:
  EmbeddingJob(std::string text, Mailbox<QList<float>>::Sender out) : m_text(std::move(text)), m_out(std::move(out)) {}

  void run(LlamaSession& session, const ModelWorker& /*worker*/) override {
    try {
      m_out.send(embed(session));
      m_out.close();
    } catch (...) {
      // The exception crosses threads through the mailbox and surfaces in the coroutine that
      // awaits the reply.
      m_out.close(std::current_exception());
    }
  }

  void drop() override { m_out.close(std::make_exception_ptr(AppError(kNotInitialized))); }

 private:
  std::vector<llama_token> tokenize(const llama_vocab* vocab) const {
    // Sized by a guess of at most one token per byte plus room for special tokens: 20 bytes get 28
    // slots. If that is too small, the tokenizer returns the needed count negated, and the second
    // call uses exactly that size.
    std::vector<llama_token> tokens(m_text.size() + 8);
    int n = llama_tokenize(vocab, m_text.data(), int(m_text.size()), tokens.data(), int(tokens.size()), true, false);
    if (n < 0) {
      tokens.resize(size_t(-n));
      n = llama_tokenize(vocab, m_text.data(), int(m_text.size()), tokens.data(), int(tokens.size()), true, false);
      if (n < 0) throw std::runtime_error("The text could not be tokenized.");
    }
    tokens.resize(size_t(n));
    return tokens;
  }

  QList<float> embed(LlamaSession& session) {
    if (!session.isLoaded()) throw AppError(kNotInitialized);
    LlamaRuntime::ErrorCapture capture;
    llama_context* ctx = session.context;
    // Some encoder models have no memory, hence the null check; where there is one, tokens of the
    // previous text must not influence this one.
    if (llama_memory_t memory = llama_get_memory(ctx)) llama_memory_clear(memory, true);

    std::vector<llama_token> tokens = tokenize(session.vocab);
    if (tokens.empty()) throw AppError(QStringLiteral("The text holds no tokens to embed."));
    // A text longer than the context is cut to fit; the closing separator
    // stays, since the model was trained with it at the end.
    const size_t limit = std::min<size_t>(llama_n_ctx(ctx), llama_n_batch(ctx));
    if (tokens.size() > limit) {
      const llama_token last = tokens.back();
      // With a limit of 512, a text of 600 tokens keeps its first 512, and a closing separator
      // then overwrites the last of these.
      tokens.resize(limit);
      if (last == llama_vocab_sep(session.vocab) || last == llama_vocab_eos(session.vocab)) tokens.back() = last;
    }

    const int rc = llama_decode(ctx, llama_batch_get_one(tokens.data(), int(tokens.size())));
    if (rc != 0) throw std::runtime_error(capture.text("llama_decode failed with status " + std::to_string(rc) + "."));
    // llama_batch_get_one puts the tokens into sequence 0, so the pooled vector is found there; it
    // is null when the context does no pooling.
    const float* pooled = llama_get_embeddings_seq(ctx, 0);
    if (!pooled) throw std::runtime_error(capture.text("The model gives no pooled embedding."));
    const int dimension = llama_model_n_embd(session.model);
    // The floats belong to the context and change with the next decode, so they are copied before
    // leaving the worker.
    return normalizeVector(QList<float>(pooled, pooled + dimension));
  }

  std::string m_text;
  Mailbox<QList<float>>::Sender m_out;
};

// What the embedder learns of the loaded model once, on the worker, which owns it.
struct LoadedModelFacts {
  int embeddingLength = 0;
  EmbeddingPrefixes prefixes;
};

class FactsJob : public WorkerJob {
 public:
  explicit FactsJob(Mailbox<LoadedModelFacts>::Sender out) : m_out(std::move(out)) {}

  void run(LlamaSession& session, const ModelWorker& /*worker*/) override {
    if (!session.model) {
      drop();
      return;
    }
    const QString architecture = modelMetaValue(session.model, "general.architecture");
    m_out.send({llama_model_n_embd(session.model), embeddingPrefixesFor(architecture, modelNames(session.model))});
    m_out.close();
  }

  void drop() override { m_out.close(std::make_exception_ptr(AppError(kNotInitialized))); }

 private:
  Mailbox<LoadedModelFacts>::Sender m_out;
};

}  // namespace

GgufEmbedder::GgufEmbedder() : m_slot(std::make_shared<Slot>()) {}

GgufEmbedder::~GgufEmbedder() {
  if (auto worker = std::move(m_slot->worker)) worker->requestStop();
  m_slot->ready = false;
}

bool GgufEmbedder::isLoaded() const { return m_slot->ready; }

QCoro::Task<void> GgufEmbedder::initialize(QString modelPath) {
  llama_context_params params = llama_context_default_params();
  params.n_ctx = kContextTokens;
  // An encoder sees the whole text in one pass: batch and micro-batch must hold it.
  params.n_batch = kContextTokens;
  params.n_ubatch = kContextTokens;
  params.n_seq_max = 1;
  params.embeddings = true;
  // Cleared before the load, so that a second initialize() does not show the former model's facts
  // while the new ones are pending.
  m_embeddingLength = 0;
  m_prefixes = {};
  QCoro::Task<void> load = loadIntoSlot(m_slot, QStringLiteral("vantrell-embed"), modelPath, params);
  co_await std::move(load);
  // Known once here, so that callers can check it against the knowledge base
  // without a round trip to the worker.
  const std::shared_ptr<ModelWorker> worker = m_slot->worker;
  // The slot can change while the load is awaited, so the worker is checked again.
  if (!worker) throw AppError(kNotInitialized);
  Mailbox<LoadedModelFacts> reply;
  worker->post(std::make_shared<FactsJob>(reply.sender()));
  const std::optional<LoadedModelFacts> facts = co_await reply.next();
  if (!facts) throw AppError(kNotInitialized);
  m_embeddingLength = facts->embeddingLength;
  m_prefixes = facts->prefixes;
}

QCoro::Task<QList<float>> GgufEmbedder::generateEmbedding(QString text) {
  // The local shared_ptr keeps the worker object alive across the await, even if the slot lets go
  // of it.
  const std::shared_ptr<ModelWorker> worker = m_slot->ready ? m_slot->worker : nullptr;
  if (!worker) throw AppError(kNotInitialized);
  Mailbox<QList<float>> reply;
  worker->post(std::make_shared<EmbeddingJob>(text.toStdString(), reply.sender()));
  std::optional<QList<float>> vector = co_await reply.next();
  if (!vector) throw AppError(kNotInitialized);
  co_return std::move(*vector);
}

// For a model named e5-base, the question "Wetter" is embedded as "query: Wetter". The prefix
// counts toward the context limit.
QCoro::Task<QList<float>> GgufEmbedder::generateEmbedding(QString text, EmbeddingRole role) {
  // Not a coroutine: the prefix is read now, from the model loaded now.
  return generateEmbedding(prefixes().forRole(role) + text);
}

QCoro::Task<void> GgufEmbedder::dispose() { return unloadSlot(m_slot); }

}  // namespace vantrell
