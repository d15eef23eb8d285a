// Embedding throughput of GgufEmbedder against a bare llama.cpp loop on the
// tiny embedding model: 1 000 chunks of about 200 words, one after the other,
// as an import embeds them. A third run packs several chunks into one decode
// (one sequence each) to see whether batching would pay, and checks that it
// gives the same vectors.

#include "ai/gguf_embedder.h"
#include "ai/llama_runtime.h"
#include "ai/math_utils.h"

#include "await_task.h"  // runs a task to its end outside a coroutine
#include "bench_support.h"

#include <QCoreApplication>

#include <llama.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

// Both the token cap in tokenize() and the context and batch sizes below use this one value, so a
// capped chunk fits into a single decode. Giving one of them its own number would break that.
constexpr int kContext = GgufEmbedder::kContextTokens;

// Joins randomly picked words with single spaces and closes each chunk with a full stop. Word
// count is exact, token count is not, since the vocabulary may split a word into several tokens.
std::vector<std::string> makeChunks(int count, int words) {
  static const char* const kWords[] = {
      "the",     "river",   "bank",   "of",       "a",         "model",   "ledger",  "quarterly", "report",
      "invoice", "shipped", "north",  "customer", "agreement", "between", "parties", "shall",     "within",
      "thirty",  "days",    "notice", "engine",   "pump",      "valve",   "sensor",  "reading",   "above",
      "normal",  "range",   "and",    "service",  "interval",  "for",     "each",    "unit",      "is"};
  // The fixed seed gives the same chunks on each run of a build, so figures from two runs can be
  // compared.
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::vector<std::string> chunks;
  chunks.reserve(size_t(count));
  for (int c = 0; c < count; ++c) {
    std::string text;
    for (int w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += kWords[pick(random)];
    }
    text += '.';
    chunks.push_back(std::move(text));
  }
  return chunks;
}

// Returns at most kContext tokens and drops the tail of a longer text. The buffer starts at one
// token per byte plus a few spare places for the special tokens that the first flag asks for.
std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text) {
  std::vector<llama_token> tokens(text.size() + 8);
  const int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), true, false);
  // llama_tokenize reports a buffer that is too small as a negative count; the clamp turns that
  // into an empty list instead of a huge size.
  tokens.resize(size_t(std::max(n, 0)));
  if (tokens.size() > size_t(kContext)) tokens.resize(size_t(kContext));
  return tokens;
}

// The caller owns the context and frees it with llama_free.
llama_context* makeContext(llama_model* model) {
  llama_context_params p = llama_context_default_params();
  // The physical batch is as large as the context, so the tokens of one chunk are never split over
  // several passes before their embedding is pooled.
  p.n_ctx = p.n_batch = p.n_ubatch = kContext;
  p.n_seq_max = 1;
  p.embeddings = true;
  p.n_threads = p.n_threads_batch = LlamaRuntime::physicalCores();
  p.no_perf = true;
  return llama_init_from_model(model, p);
}

// A sequence's pooled embedding scaled to unit length as the embedder does it.
std::vector<float> unitLength(const float* v, int dim) {
  // The range is copied, because v points into memory of the context that a later decode may
  // overwrite.
  const QList<float> u = normalizeVector(QList<float>(v, v + dim));
  return {u.begin(), u.end()};
}

// One chunk per decode, exactly the work the embedder's worker does.
std::vector<std::vector<float>> bareLoop(llama_model* model, const std::vector<std::string>& chunks) {
  // Creating and freeing the context happens inside the call, so its cost counts towards the
  // measured rate.
  llama_context* ctx = makeContext(model);
  const llama_vocab* vocab = llama_model_get_vocab(model);
  const int dim = llama_model_n_embd(model);
  std::vector<std::vector<float>> out;
  for (const std::string& chunk : chunks) {
    // Each chunk is sequence 0 again, so what the previous one left has to go first. A model
    // without such memory yields null here and needs no clearing.
    if (llama_memory_t memory = llama_get_memory(ctx)) llama_memory_clear(memory, true);
    std::vector<llama_token> tokens = tokenize(vocab, chunk);
    // The batch only borrows the token array, which therefore has to outlive the decode.
    llama_decode(ctx, llama_batch_get_one(tokens.data(), int(tokens.size())));
    out.push_back(unitLength(llama_get_embeddings_seq(ctx, 0), dim));
  }
  llama_free(ctx);
  return out;
}

// Consecutive chunks packed into one decode, one sequence each, while their
// tokens fit the embedder's context (so the compute buffer stays that of one
// chunk) and at most kMaxSequences per decode.
constexpr int kMaxSequences = 8;
// Fills a batch greedily, decodes it, then reads one vector per sequence. With short chunks, 20 of
// them go out as 8, 8 and 4, which makes 3 decodes and an average of 6.67.
std::vector<std::vector<float>> packedLoop(llama_model* model, const std::vector<std::string>& chunks,
                                           double* averagePerDecode) {
  llama_context_params p = llama_context_default_params();
  p.n_ctx = p.n_batch = p.n_ubatch = kContext;
  p.n_seq_max = kMaxSequences;
  // Sequences share the whole context. Otherwise it would be divided evenly among kMaxSequences,
  // and a chunk longer than an eighth of it would not fit.
  p.kv_unified = true;
  p.embeddings = true;
  p.n_threads = p.n_threads_batch = LlamaRuntime::physicalCores();
  p.no_perf = true;
  llama_context* ctx = llama_init_from_model(model, p);
  const llama_vocab* vocab = llama_model_get_vocab(model);
  const int dim = llama_model_n_embd(model);
  // Room for kContext tokens with one sequence id each; the arrays are reused by every decode and
  // released after the loop.
  llama_batch batch = llama_batch_init(kContext, 0, 1);
  std::vector<std::vector<float>> out;
  int decodes = 0;
  size_t next = 0;
  while (next < chunks.size()) {
    if (llama_memory_t memory = llama_get_memory(ctx)) llama_memory_clear(memory, true);
    batch.n_tokens = 0;
    int sequences = 0;
    while (next < chunks.size() && sequences < kMaxSequences) {
      const std::vector<llama_token> tokens = tokenize(vocab, chunks[next]);
      // The first chunk is taken without this test: tokenize() has already capped it at kContext,
      // and the outer loop thus always advances. A chunk that no longer fits is tokenized again
      // for the next batch.
      if (sequences > 0 && batch.n_tokens + int(tokens.size()) > kContext) break;
      for (size_t i = 0; i < tokens.size(); ++i) {
        const int k = batch.n_tokens++;
        batch.token[k] = tokens[i];
        // Positions restart at 0 for each chunk, as they would if it were decoded alone.
        batch.pos[k] = llama_pos(i);
        batch.n_seq_id[k] = 1;
        batch.seq_id[k][0] = sequences;
        batch.logits[k] = 1;
      }
      ++sequences;
      ++next;
    }
    llama_decode(ctx, batch);
    ++decodes;
    // Reading the sequences in packing order keeps out[i] the vector of chunks[i], which
    // maxDifference() relies on.
    for (int s = 0; s < sequences; ++s) {
      out.push_back(unitLength(llama_get_embeddings_seq(ctx, s), dim));
    }
  }
  *averagePerDecode = double(chunks.size()) / decodes;
  llama_batch_free(batch);
  llama_free(ctx);
  return out;
}

// The chunks are taken by value so that the coroutine owns them across its suspensions; the
// embedder is only referenced and must outlive the task. Each call is awaited before the next
// starts, so nothing overlaps.
QCoro::Task<std::vector<std::vector<float>>> embedAll(GgufEmbedder& embedder, std::vector<std::string> chunks) {
  std::vector<std::vector<float>> out;
  for (const std::string& chunk : chunks) {
    QCoro::Task<QList<float>> call = embedder.generateEmbedding(QString::fromStdString(chunk));
    const QList<float> v = co_await std::move(call);
    out.emplace_back(v.begin(), v.end());
  }
  co_return out;
}

std::vector<std::vector<float>> embedderRun(GgufEmbedder& embedder, const std::vector<std::string>& chunks) {
  return test::awaitTask(embedAll(embedder, chunks));
}

// Compares vectors by index and returns the largest gap between two components: (0.6, 0.8) against
// (0.6, 0.7) gives 0.1. Differing numbers of vectors give infinity, so a lost chunk cannot pass as
// a match.
double maxDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  double worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    for (size_t j = 0; j < std::min(a[i].size(), b[i].size()); ++j)
      worst = std::max(worst, double(std::fabs(a[i][j] - b[i][j])));
  return a.size() == b.size() ? worst : INFINITY;
}

// Times one call of run, which hands its vectors back through captured variables. 1000 chunks in 4
// s give 250.
template <typename F>
double chunksPerSecond(size_t chunks, F&& run) {
  const auto start = Clock::now();
  run();
  return double(chunks) / secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // At least one chunk is needed, since the first is read below to estimate the token count; atoi
  // turns text that is no number into 0.
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int words = argc > 2 ? std::atoi(argv[2]) : 200;
  const QString path = QStringLiteral(VANTRELL_TINY_EMBED_PATH);
  LlamaRuntime::ensureInitialized();
  const std::vector<std::string> chunks = makeChunks(count, words);

  // This model serves the two bare loops; the embedder is given the path instead.
  llama_model_params mp = llama_model_default_params();
  llama_model* model = llama_model_load_from_file(path.toUtf8().constData(), mp);
  if (!model) {
    std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
    return 1;
  }
  GgufEmbedder embedder;
  awaitOrExit(embedder.initialize(path));
  const int tokensPerChunk = int(tokenize(llama_model_get_vocab(model), chunks.front()).size());

  // Warm-up, then interleaved rounds so that drifts in machine load hit all.
  const std::vector<std::string> warm(chunks.begin(), chunks.begin() + std::min<size_t>(chunks.size(), 20));
  onThread([&] { return bareLoop(model, warm); });
  embedderRun(embedder, warm);
  constexpr int kRounds = 3;
  double perDecode = 0;
  double bare = 0, ours = 0, batched = 0;
  std::vector<std::vector<float>> bareVectors, ourVectors, batchedVectors;
  for (int r = 0; r < kRounds; ++r) {
    // The highest rate of the rounds counts, so 240, 250 and 245 give 250. The vectors are
    // overwritten each round, and those of the last one are compared.
    bare = std::max(bare, chunksPerSecond(chunks.size(), [&] { bareVectors = onThread([&] { return bareLoop(model, chunks); }); }));
    ours = std::max(ours, chunksPerSecond(chunks.size(), [&] { ourVectors = embedderRun(embedder, chunks); }));
    batched = std::max(batched, chunksPerSecond(chunks.size(), [&] {
                         batchedVectors = onThread([&] { return packedLoop(model, chunks, &perDecode); });
                       }));
  }

  std::printf("embedding: %s, %d threads, %d chunks of %d words (~%d tokens), best of %d\n", qPrintable(path),
              LlamaRuntime::physicalCores(), count, words, tokensPerChunk, kRounds);
  std::printf("  bare llama.cpp loop      : %9.1f chunks/s\n", bare);
  std::printf("  GgufEmbedder             : %9.1f chunks/s\n", ours);
  // 190 against 200 chunks/s gives 0.950 and just meets the goal. The goals are only printed and
  // do not change the exit code.
  std::printf("  ratio                    : %9.3f (goal >= 0.95)\n", ours / bare);
  std::printf("  bare, packed in %d tokens  : %9.1f chunks/s (%.2fx one per decode; %.2f chunks per decode)\n",
              kContext, batched, batched / bare, perDecode);
  std::printf("  max |difference| ours vs bare    : %.2e\n", maxDifference(ourVectors, bareVectors));
  std::printf("  max |difference| batched vs bare : %.2e (batching must stay within 1e-5)\n",
              maxDifference(batchedVectors, bareVectors));

  test::awaitTask(embedder.dispose());
  // The model goes last, after the loops have freed the contexts built on it.
  llama_model_free(model);
  return 0;
}
