// Generation speed of GgufTextEngine against a bare llama.cpp decode loop on
// the same model (default the ~100M-parameter one; pass another GGUF file),
// threads (VANTRELL_LLAMA_THREADS, else every physical core), context and
// sampler, in the same run. The bare loop runs twice: with a thread pool kept
// for the context, as llama-server keeps one, and without, where llama.cpp
// starts its threads anew for every decode. The bare loop samples with
// llama.cpp's plain chain (repeat penalty over the whole vocabulary, then
// greedy); the engine keeps the best few first and picks the same tokens, which
// on a small model is a visible share of each token. Prints tokens per second,
// time to first token/piece, and the ratios.

#include "ai/gguf_text_engine.h"
#include "ai/llama_runtime.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <llama.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

using namespace vantrell;

namespace {

constexpr int kContext = 192;  // generation runs until the context is full
constexpr int kRounds = 3;
const char* const kPrompt = "Write a long story about a lighthouse keeper";

// Figures of one run. firstMs is in milliseconds from the start of the clock, and tokensPerSecond
// covers only the time after the first token or piece.
struct Figures {
  double tokensPerSecond = 0;
  double firstMs = 0;
  int tokens = 0;
};

// One context for all runs, emptied before each, as the engine keeps its
// own: a context made anew per run would pay for touching fresh cache pages
// in every run, which the engine does only once.
struct BareContext {
  llama_context* ctx = nullptr;
  ggml_threadpool* pool = nullptr;

  BareContext(llama_model* model, bool pooled) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = kContext;
    params.n_threads = params.n_threads_batch = LlamaRuntime::inferenceThreads();
    params.no_perf = true;
    ctx = llama_init_from_model(model, params);
    pool = pooled ? LlamaRuntime::newThreadpool(params.n_threads) : nullptr;
    if (pool) llama_attach_threadpool(ctx, pool, nullptr);
  }
  ~BareContext() {
    llama_free(ctx);
    LlamaRuntime::freeThreadpool(pool);
  }
  BareContext(const BareContext&) = delete;
  BareContext& operator=(const BareContext&) = delete;
};

Figures bareLoopHere(llama_model* model, llama_context* ctx, const std::string& prompt) {
  llama_memory_clear(llama_get_memory(ctx), true);
  const llama_vocab* vocab = llama_model_get_vocab(model);
  const int nCtx = int(llama_n_ctx(ctx));

  QElapsedTimer clock;
  clock.start();
  std::vector<llama_token> tokens(prompt.size() + 16);
  tokens.resize(llama_tokenize(vocab, prompt.data(), int(prompt.size()), tokens.data(), int(tokens.size()), true, true));
  llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
  llama_sampler_chain_add(chain, llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), 64, 1.1f, 0, 0));
  llama_sampler_chain_add(chain, llama_sampler_init_greedy());
  for (llama_token t : tokens) llama_sampler_accept(chain, t);

  llama_decode(ctx, llama_batch_get_one(tokens.data(), int(tokens.size())));
  Figures f;
  qint64 firstNs = 0;
  int position = int(tokens.size());
  std::string text;
  for (;;) {
    llama_token t = llama_sampler_sample(chain, ctx, -1);
    ++f.tokens;
    if (f.tokens == 1) firstNs = clock.nsecsElapsed();
    if (llama_vocab_is_eog(vocab, t)) break;
    char buf[128];
    const int n = llama_token_to_piece(vocab, t, buf, sizeof buf, 0, true);
    if (n > 0) text.append(buf, size_t(n));
    if (position >= nCtx) break;
    llama_decode(ctx, llama_batch_get_one(&t, 1));
    ++position;
  }
  const qint64 endNs = clock.nsecsElapsed();
  f.firstMs = double(firstNs) / 1e6;
  f.tokensPerSecond = (f.tokens - 1) / (double(endNs - firstNs) / 1e9);
  llama_sampler_free(chain);
  return f;
}

// On a thread of its own, like the engine's worker: the main thread of a Qt
// program is not where either loop should be measured.
Figures bareLoop(llama_model* model, BareContext& context, const std::string& prompt) {
  return bench::onThread([&] { return bareLoopHere(model, context.ctx, prompt); });
}

QCoro::Task<Figures> streamOnce(GgufTextEngine& engine) {
  // The engine's counter runs on across runs, so the tokens of this run are the difference between
  // two readings. The pieces of the stream are not counted.
  const qint64 before = engine.generatedTokenCount();
  QElapsedTimer clock;
  qint64 firstNs = 0;
  clock.start();
  auto stream = engine.generateStream(QString::fromUtf8(kPrompt), PromptFormat::chatML,
                                      {.temperature = 0, .repeatPenalty = 1.1});
  // Both begin() and the increment suspend until the stream has something to give. A firstNs of 0
  // means that no piece has come yet.
  for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
    if (firstNs == 0) firstNs = clock.nsecsElapsed();
  const qint64 endNs = clock.nsecsElapsed();
  Figures f;
  f.tokens = int(engine.generatedTokenCount() - before);
  f.firstMs = double(firstNs) / 1e6;
  f.tokensPerSecond = (f.tokens - 1) / (double(endNs - firstNs) / 1e9);
  co_return f;
}

Figures engineRun(GgufTextEngine& engine) { return bench::awaitOrExit(streamOnce(engine)); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  LlamaRuntime::ensureInitialized();
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VANTRELL_BENCH_LLAMA_PATH);
  // The bare loop gets the same text the engine renders from the template.
  const std::string prompt = PromptFormatter::format(QString::fromUtf8(kPrompt), {}, PromptFormat::chatML).toStdString();

  llama_model_params mp = llama_model_default_params();
  mp.n_gpu_layers = 999;
  llama_model* model = llama_model_load_from_file(path.toUtf8().constData(), mp);
  if (!model) {
    std::fprintf(stderr, "cannot load %s (make it with: cmake --build build --target bench_models)\n",
                 qPrintable(path));
    return 1;
  }
  GgufTextEngine engine;
  bench::awaitOrExit(engine.initialize(path, kContext));

  // Freed before the model they refer to.
  auto pooled = std::make_unique<BareContext>(model, true);
  auto unpooledContext = std::make_unique<BareContext>(model, false);
  bareLoop(model, *pooled, prompt);  // warm-up: caches and thread pools
  bareLoop(model, *unpooledContext, prompt);
  engineRun(engine);
  std::vector<Figures> bare, unpooled, ours;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so drifts in machine load hit all three
    bare.push_back(bareLoop(model, *pooled, prompt));
    unpooled.push_back(bareLoop(model, *unpooledContext, prompt));
    ours.push_back(engineRun(engine));
  }
  const auto best = [](const std::vector<Figures>& runs) {
    Figures b = runs.front();
    for (const Figures& f : runs) {
      b.tokensPerSecond = std::max(b.tokensPerSecond, f.tokensPerSecond);
      b.firstMs = std::min(b.firstMs, f.firstMs);
    }
    return b;
  };
  // The best run hides how far a busy machine drags the others down, which
  // is what too many threads do.
  const auto slowest = [](const std::vector<Figures>& runs) {
    double rate = runs.front().tokensPerSecond;
    for (const Figures& f : runs) rate = std::min(rate, f.tokensPerSecond);
    return rate;
  };
  const Figures b = best(bare), u = best(unpooled), o = best(ours);
  std::printf("generation: %s, %d threads, context %d, greedy + repeat penalty, %d tokens per run, best of %d\n",
              qPrintable(path), LlamaRuntime::inferenceThreads(), kContext, b.tokens, kRounds);
  std::printf("  bare llama.cpp loop : %8.2f tokens/s (slowest run %.2f), first token after %8.2f ms\n",
              b.tokensPerSecond, slowest(bare), b.firstMs);
  std::printf("  same, threads per decode: %8.2f tokens/s (slowest run %.2f), first token after %8.2f ms\n",
              u.tokensPerSecond, slowest(unpooled), u.firstMs);
  std::printf("  GgufTextEngine      : %8.2f tokens/s (slowest run %.2f), first piece after %8.2f ms (%d tokens)\n",
              o.tokensPerSecond, slowest(ours), o.firstMs, o.tokens);
  std::printf("  ratio tokens/s      : %8.3f (goal >= 0.97)\n", o.tokensPerSecond / b.tokensPerSecond);
  std::printf("  first piece - first token: %+.2f ms (goal <= 5 ms)\n", o.firstMs - b.firstMs);
  bench::awaitOrExit(engine.dispose());
  pooled.reset();
  unpooledContext.reset();
  llama_model_free(model);
  return 0;
}
