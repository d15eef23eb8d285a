#include "gguf_text_engine.h"

#include "llama_runtime.h"
#include "model_worker.h"
#include "piece_assembler.h"

#include "core/app_error.h"
#include "core/mailbox.h"

#include <llama.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrell {
namespace {

const QString kNotInitialized = QStringLiteral("Modell nicht initialisiert!");
// Used twice, and both must agree: as the window of the penalty sampler and as the number of
// prompt tokens generate() feeds into it.
constexpr int kPenaltyLastN = 64;

struct SamplerDeleter {
  // Freeing a chain also frees the samplers added to it, so makeSampler keeps no handles to them.
  void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text) {
  // Template markers in the prompt must become the model's special tokens.
  std::vector<llama_token> tokens(text.size() + 16);
  int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), true, true);
  // A negative result is the needed size: a 100-byte prompt gets room for 116 tokens, and -130
  // leads to a second call with room for 130.
  if (n < 0) {
    tokens.resize(size_t(-n));
    n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), true, true);
    if (n < 0) throw std::runtime_error("The prompt could not be tokenized.");
  }
  tokens.resize(size_t(n));
  return tokens;
}

// Appends raw bytes, because one token may hold only part of a UTF-8 character. Special tokens are
// rendered as text too, so a stop marker that the model emits as a special token still reaches the
// PieceAssembler.
void appendPiece(const llama_vocab* vocab, llama_token token, std::string& out) {
  char buffer[128];
  int n = llama_token_to_piece(vocab, token, buffer, sizeof buffer, 0, true);
  if (n >= 0) {
    out.append(buffer, size_t(n));
    return;
  }
  std::string big(size_t(-n), '\0');
  n = llama_token_to_piece(vocab, token, big.data(), int(big.size()), 0, true);
  if (n > 0) out.append(big.data(), size_t(n));
}

SamplerPtr makeSampler(const StreamOptions& o, int vocabSize) {
  llama_sampler_chain_params chainParams = llama_sampler_chain_default_params();
  chainParams.no_perf = true;
  SamplerPtr chain(llama_sampler_chain_init(chainParams));
  // The penalty only lowers the scores of at most kPenaltyLastN tokens, so what
  // the later samplers keep lies within the best keep + kPenaltyLastN before it.
  // Cutting to those first spares a pass over the whole vocabulary per token
  // and picks exactly the same tokens.
  const int keep = o.temperature <= 0 ? 1 : o.topK;
  if (keep > 0 && keep + kPenaltyLastN < vocabSize)
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(keep + kPenaltyLastN));
  llama_sampler_chain_add(chain.get(),
                          llama_sampler_init_penalties(vocabSize, kPenaltyLastN, float(o.repeatPenalty), 0.0f, 0.0f));
  if (o.temperature <= 0) {
    llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
  } else {
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(o.topK));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(float(o.topP), 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(float(o.temperature)));
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seed = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
  }
  return chain;
}

// One generation on the worker. Pieces go to the stream's mailbox as they
// are assembled; the mailbox is closed at the end, with an error on failure.
class GenerationJob : public WorkerJob {
 public:
  GenerationJob(std::string prompt, QStringList stopMarkers, StreamOptions options, Mailbox<QString>::Sender out,
                std::shared_ptr<std::atomic<qint64>> tokenCounter)
      : m_prompt(std::move(prompt)),
        m_stopMarkers(std::move(stopMarkers)),
        m_options(std::move(options)),
        m_out(std::move(out)),
        m_tokenCounter(std::move(tokenCounter)) {}

  // Only failures close the mailbox here; generate() closes it itself on each path that returns
  // normally.
  void run(LlamaSession& session, const ModelWorker& worker) override {
    try {
      generate(session, worker);
    } catch (...) {
      m_out.close(std::current_exception());
    }
  }

  // A stream stopped before its turn came ends as an answer without text.
  void drop() override {
    if (isCancelled()) m_out.close();
    else m_out.close(std::make_exception_ptr(AppError(kNotInitialized)));
  }

 private:
  // Ends a generation that shouldStop() interrupted: a consumer that left
  // needs no answer; one whose model was disposed must not mistake the
  // partial answer for a complete one.
  void endInterrupted(const ModelWorker& worker) {
    // Cancellation wins when both hold, so a consumer that left causes no error even if the model
    // is being unloaded.
    if (!isCancelled() && worker.stopRequested())
      m_out.close(std::make_exception_ptr(AppError(QStringLiteral("The model was unloaded during the generation."))));
    else
      m_out.close();
  }

  // Returns false when the decode was interrupted (and the stream ended).
  bool decode(llama_context* ctx, llama_token* tokens, int count, const ModelWorker& worker,
              const LlamaRuntime::ErrorCapture& capture) {
    // The batch carries no positions, so llama.cpp continues after the tokens already in the
    // context, and it computes logits for the last token only.
    const int rc = llama_decode(ctx, llama_batch_get_one(tokens, count));
    if (rc == 0) return true;
    // Status 2 means the decode was aborted. Any other failure while a stop is pending is treated
    // as an interruption as well.
    if (rc == 2 || worker.shouldStop()) {
      endInterrupted(worker);
      return false;
    }
    throw std::runtime_error(capture.text("llama_decode failed with status " + std::to_string(rc) + "."));
  }

  void generate(LlamaSession& session, const ModelWorker& worker) {
    if (!session.isLoaded()) throw AppError(kNotInitialized);
    LlamaRuntime::ErrorCapture capture;
    llama_context* ctx = session.context;
    const llama_vocab* vocab = session.vocab;
    // No state of an earlier conversation may leak into this one.
    llama_memory_clear(llama_get_memory(ctx), true);

    std::vector<llama_token> tokens = tokenize(vocab, m_prompt);
    const int contextSize = int(llama_n_ctx(ctx));
    if (tokens.empty()) throw AppError(QStringLiteral("The prompt holds no tokens."));
    // A prompt that exactly fills the context is refused too: with 4096 tokens of context, 4095
    // pass and 4096 do not.
    if (int(tokens.size()) >= contextSize)
      throw AppError(QStringLiteral("The prompt is %1 tokens long; the context window holds %2 tokens.")
                         .arg(tokens.size())
                         .arg(contextSize));

    SamplerPtr sampler = makeSampler(m_options, llama_vocab_n_tokens(vocab));
    // The repeat penalty looks at the last tokens of the context, the prompt's included.
    const size_t penaltyFrom = tokens.size() > size_t(kPenaltyLastN) ? tokens.size() - kPenaltyLastN : 0;
    // With a prompt of 100 tokens, tokens 36 to 99 are fed in; a prompt of 64 or fewer is fed in
    // whole.
    for (size_t i = penaltyFrom; i < tokens.size(); ++i) llama_sampler_accept(sampler.get(), tokens[i]);

    const int batchSize = int(llama_n_batch(ctx));
    // A prompt of 1200 tokens with a batch size of 512 is decoded as 512, 512 and 176. Stop
    // requests are checked between batches, so a long prompt can be interrupted.
    for (int start = 0; start < int(tokens.size()); start += batchSize) {
      if (worker.shouldStop()) return endInterrupted(worker);
      const int count = std::min(batchSize, int(tokens.size()) - start);
      if (!decode(ctx, tokens.data() + start, count, worker, capture)) return;
    }

    PieceAssembler pieces(m_stopMarkers);
    // Counts the tokens held by the context; it grows only after a successful decode.
    int position = int(tokens.size());
    std::string bytes;
    for (int generated = 0; generated < GgufTextEngine::kMaxNewTokens; ++generated) {
      if (worker.shouldStop()) return endInterrupted(worker);
      // Index -1 reads the logits of the last decoded token. The call also accepts the chosen
      // token into the chain, so the penalty window moves on without a separate accept.
      llama_token token = llama_sampler_sample(sampler.get(), ctx, -1);
      // Counted before the end check, so an end-of-generation token is included. Relaxed order is
      // enough, as no other data depends on the counter.
      m_tokenCounter->fetch_add(1, std::memory_order_relaxed);
      if (llama_vocab_is_eog(vocab, token)) break;

      bytes.clear();
      appendPiece(vocab, token, bytes);
      const PieceAssembler::Step step = pieces.addToken(bytes);
      // Returns without finish(), so text the assembler may still hold back is not sent after a
      // stop marker.
      if (step.outcome == PieceAssembler::Outcome::Stop) return m_out.close();
      if (step.outcome == PieceAssembler::Outcome::Deliver) m_out.send(step.piece);

      const bool last = generated + 1 == GgufTextEngine::kMaxNewTokens;
      // The newest token is already delivered and needs decoding only if another one follows. With
      // a context of 4096 and a prompt of 4000, 96 new tokens are decoded and a 97th is still
      // delivered before the loop ends.
      if (last || position >= contextSize) break;  // the context is full
      if (!decode(ctx, &token, 1, worker, capture)) return;
      ++position;
    }
    // Reached at the end of generation, at the token limit or with a full context; text still held
    // back is delivered before closing.
    const PieceAssembler::Step rest = pieces.finish();
    if (rest.outcome == PieceAssembler::Outcome::Deliver) m_out.send(rest.piece);
    m_out.close();
  }

  std::string m_prompt;
  QStringList m_stopMarkers;
  StreamOptions m_options;
  Mailbox<QString>::Sender m_out;
  std::shared_ptr<std::atomic<qint64>> m_tokenCounter;
};

// A consumer that stops listening destroys the generator's frame, and with it
// this guard: the job stops before its next token, or never starts.
struct CancelOnExit {
  std::shared_ptr<WorkerJob> job;
  ~CancelOnExit() { job->cancel(); }
};

QCoro::AsyncGenerator<QString> stream(std::shared_ptr<GgufTextEngine::Slot> slot, QString prompt,
                                      PromptFormat format, StreamOptions options) {
  const std::shared_ptr<ModelWorker> worker = slot->ready ? slot->worker : nullptr;
  if (!worker) throw AppError(kNotInitialized);
  const PromptRenderer renderer(format, slot->promptTemplate);
  const RenderedPrompt rendered = renderer.render(prompt, options.history);
  if (rendered.use == TemplateUse::templateFailed && options.onTemplateFallback)
    options.onTemplateFallback(rendered.failure);
  // Kept out of the job: the stop refers to the job, not the other way round.
  const std::shared_ptr<GenerationStop> stop = std::move(options.stop);
  options.onTemplateFallback = nullptr;
  Mailbox<QString> pieces;
  auto job = std::make_shared<GenerationJob>(rendered.text.toStdString(), rendered.stopMarkers, std::move(options),
                                             pieces.sender(), slot->generatedTokens);
  CancelOnExit cancel{job};
  // A cancelled job ends its stream normally: the pieces sent so far are the answer.
  if (stop) {
    stop->onRequest([weak = std::weak_ptr<WorkerJob>(job)] {
      if (auto running = weak.lock()) running->cancel();
    });
  }
  worker->post(job);
  while (std::optional<QString> piece = co_await pieces.next()) co_yield std::move(*piece);
}

// Runs `call` on the worker with the loaded session and hands its result (or
// its exception) back to the awaiting coroutine.
template <typename T>
class SessionCall : public WorkerJob {
 public:
  using Call = std::function<T(LlamaSession&)>;
  SessionCall(Call call, typename Mailbox<T>::Sender out) : m_call(std::move(call)), m_out(std::move(out)) {}

  void run(LlamaSession& session, const ModelWorker&) override {
    try {
      if (!session.isLoaded()) throw AppError(kNotInitialized);
      m_out.send(m_call(session));
      m_out.close();
    } catch (...) {
      m_out.close(std::current_exception());
    }
  }
  void drop() override { m_out.close(std::make_exception_ptr(AppError(kNotInitialized))); }

 private:
  Call m_call;
  typename Mailbox<T>::Sender m_out;
};

template <typename T>
QCoro::Task<T> onSession(std::shared_ptr<GgufTextEngine::Slot> slot, typename SessionCall<T>::Call call) {
  const std::shared_ptr<ModelWorker> worker = slot->ready ? slot->worker : nullptr;
  if (!worker) throw AppError(kNotInitialized);
  Mailbox<T> result;
  worker->post(std::make_shared<SessionCall<T>>(std::move(call), result.sender()));
  std::optional<T> value = co_await result.next();
  if (!value) throw AppError(kNotInitialized);
  co_return std::move(*value);
}

int tokenCount(const LlamaSession& session, const QString& text) {
  return int(tokenize(session.vocab, text.toStdString()).size());
}

std::string tokenText(const llama_vocab* vocab, llama_token token) {
  if (token == LLAMA_TOKEN_NULL) return {};
  std::string text;
  appendPiece(vocab, token, text);
  return text;
}

// What the loaded model says about its own prompt template.
ModelPromptTemplate readPromptTemplate(const LlamaSession& session) {
  ModelPromptTemplate t;
  if (const char* source = llama_model_chat_template(session.model, nullptr)) t.source = source;
  const llama_vocab* vocab = session.vocab;
  t.bosText = tokenText(vocab, llama_vocab_bos(vocab));
  t.eosText = tokenText(vocab, llama_vocab_eos(vocab));
  t.addsBos = llama_vocab_get_add_bos(vocab);
  t.addsEos = llama_vocab_get_add_eos(vocab);
  // The end of a turn in the model's own template is one of these tokens;
  // as text they end an answer that spells one out piece by piece.
  const int n = llama_vocab_n_tokens(vocab);
  for (llama_token token = 0; token < n; ++token) {
    if (!llama_vocab_is_eog(vocab, token)) continue;
    const QString text = QString::fromStdString(tokenText(vocab, token));
    if (!text.trimmed().isEmpty() && !t.endMarkers.contains(text)) t.endMarkers.append(text);
  }
  return t;
}

}  // namespace

GgufTextEngine::GgufTextEngine() : m_slot(std::make_shared<Slot>()) {}

GgufTextEngine::~GgufTextEngine() {
  // Joined here, on the owning thread, after the token in progress.
  if (auto worker = std::move(m_slot->worker)) worker->requestStop();
  // Streams that were created but not yet iterated still share the slot and see from this that the
  // model is gone.
  m_slot->ready = false;
}

bool GgufTextEngine::isLoaded() const { return m_slot->ready; }

qint64 GgufTextEngine::generatedTokenCount() const { return m_slot->generatedTokens->load(); }

QCoro::Task<void> GgufTextEngine::initialize(QString modelPath, int contextWindow) {
  llama_context_params params = llama_context_default_params();
  params.n_ctx = uint32_t(contextWindow);
  params.n_seq_max = 1;
  std::shared_ptr<Slot> slot = m_slot;
  slot->promptTemplate = nullptr;
  QCoro::Task<void> load = loadIntoSlot(slot, QStringLiteral("vantrell-llm"), modelPath, params);
  co_await std::move(load);
  QCoro::Task<ModelPromptTemplate> reading = onSession<ModelPromptTemplate>(slot, &readPromptTemplate);
  ModelPromptTemplate promptTemplate = co_await std::move(reading);
  slot->promptTemplate = std::make_shared<const ModelPromptTemplate>(std::move(promptTemplate));
}

RenderedPrompt GgufTextEngine::renderPrompt(const QString& prompt, PromptFormat format,
                                            const QList<PromptTurn>& history) const {
  const PromptRenderer renderer(format, m_slot->promptTemplate);
  return renderer.render(prompt, history);
}

bool GgufTextEngine::hasOwnTemplate() const { return m_slot->promptTemplate && m_slot->promptTemplate->present(); }

// Not a coroutine itself: it only copies the slot pointer into a suspended generator, so no member
// is used later.
QCoro::AsyncGenerator<QString> GgufTextEngine::generateStream(QString prompt, PromptFormat format,
                                                              StreamOptions options) {
  return stream(m_slot, std::move(prompt), format, std::move(options));
}

QCoro::Task<FittedPrompt> GgufTextEngine::fitPrompt(PromptParts parts, PromptFormat format) {
  // On the worker: the tokenizer belongs to the loaded model, and a long
  // history is counted without holding up the window.
  return onSession<FittedPrompt>(m_slot, [parts = std::move(parts), format,
                                          model = m_slot->promptTemplate](LlamaSession& session) {
    const auto count = [&session](const QString& text) { return tokenCount(session, text); };
    // Its own renderer: a compiled template serves one thread.
    const PromptRenderer renderer(format, model);
    return PromptBudget::fit(parts, renderer, int(llama_n_ctx(session.context)), count);
  });
}

QCoro::Task<int> GgufTextEngine::countTokens(QString text) {
  return onSession<int>(m_slot, [text = std::move(text)](LlamaSession& session) { return tokenCount(session, text); });
}

QCoro::Task<void> GgufTextEngine::dispose() {
  // Only the slot is touched after the first suspension: the engine object
  // may be gone by then (a container release does not wait for this).
  return unloadSlot(m_slot);
}

}  // namespace vantrell
