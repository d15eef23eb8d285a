// The tiny generated models must load and run in the pinned llama.cpp the way
// real downloaded models do: chat markers are single control tokens, greedy
// generation is reproducible, the embedder yields one 384-float vector per
// text. And the generator must be reproducible, or builds would differ.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <llama.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"

#include "ai/llama_runtime.h"

namespace {

using vantrell::LlamaRuntime;

// These deleters tie the C handles of llama.cpp to unique_ptr, so a failed ASSERT, which returns
// early from a test, still frees them. A context uses its model and must go first: declare the
// ModelPtr before the ContextPtr, as locals and members are destroyed in reverse order.
struct ModelDeleter {
  void operator()(llama_model* m) const { llama_model_free(m); }
};
struct ContextDeleter {
  void operator()(llama_context* c) const { llama_free(c); }
};
struct SamplerDeleter {
  void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using ModelPtr = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// Gives a null pointer when the file cannot be loaded, so callers assert on the result before they
// use it. The runtime is initialized first, on every call.
ModelPtr loadModel(const char* path) {
  LlamaRuntime::ensureInitialized();
  return ModelPtr(llama_model_load_from_file(path, llama_model_default_params()));
}

llama_context_params contextParams() {
  llama_context_params params = llama_context_default_params();
  // The batch sizes equal the context size, so any prompt that fits the context can go through in
  // a single llama_decode call. Mean pooling relies on this too, as it needs all tokens of a text
  // in one physical batch.
  params.n_ctx = 512;
  params.n_batch = 512;
  params.n_ubatch = 512;
  // The library default (4) oversubscribes small machines badly.
  params.n_threads = LlamaRuntime::inferenceThreads();
  // The two counts are separate in llama.cpp: n_threads is used for single tokens, n_threads_batch
  // for prompts. Setting only one would leave the other at the default.
  params.n_threads_batch = LlamaRuntime::inferenceThreads();
  return params;
}

// With addSpecial the vocabulary's own start and end tokens are added where the model asks for
// them. With parseSpecial marker text such as "<|end|>" becomes its control token; without it the
// same characters are plain text.
std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text,
                                  bool addSpecial, bool parseSpecial) {
  // Room for one token per byte, and eight more for added special tokens.
  std::vector<llama_token> tokens(text.size() + 8);
  const int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(),
                               int(tokens.size()), addSpecial, parseSpecial);
  // llama_tokenize reports a buffer that is too small with a negative count, which must not reach
  // resize().
  if (n < 0) throw std::runtime_error("token buffer too small");
  tokens.resize(n);
  return tokens;
}

// Decodes the prompt, then greedily samples `count` tokens one at a time, as
// the engine's generation loop does.
std::vector<llama_token> generate(llama_context* ctx, std::vector<llama_token> prompt, int count) {
  SamplerPtr sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  // The chain takes ownership of the greedy sampler, so freeing the chain frees both.
  llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());

  std::vector<llama_token> out;
  // The batch only points at the tokens and copies nothing. The prompt is taken by value, which
  // gives a writable array that lives until the function returns.
  llama_batch batch = llama_batch_get_one(prompt.data(), int(prompt.size()));
  // Declared outside the loop because the batch made at the end of one round points at it and is
  // decoded in the next.
  llama_token next = 0;
  // For a count of 16 the loop decodes the prompt and then 15 single tokens; the sixteenth is
  // sampled but not decoded. The context keeps what was decoded, so a second run on it needs its
  // memory cleared first.
  while (int(out.size()) < count) {
    if (llama_decode(ctx, batch) != 0) throw std::runtime_error("llama_decode failed");
    // Index -1 means the logits of the last token in the batch, the only ones needed to choose the
    // next.
    next = llama_sampler_sample(sampler.get(), ctx, -1);
    out.push_back(next);
    batch = llama_batch_get_one(&next, 1);
  }
  return out;
}

// A file that cannot be opened reads as empty. Two missing files would therefore compare equal, so
// callers check that the first is not empty.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST(TinyLlamaTest, ChatMarkersAreSingleControlTokens) {
  ModelPtr model = loadModel(VANTRELL_TINY_LLAMA_PATH);
  ASSERT_TRUE(model);
  const llama_vocab* vocab = llama_model_get_vocab(model.get());

  const std::string prompt = "<|user|>\nHello there<|end|>\n<|assistant|>\n";
  const std::vector<llama_token> promptTokens = tokenize(vocab, prompt, true, true);
  ASSERT_FALSE(promptTokens.empty());
  EXPECT_EQ(promptTokens.front(), llama_vocab_bos(vocab));

  for (const std::string marker : {"<|user|>", "<|end|>", "<|assistant|>"}) {
    SCOPED_TRACE(marker);
    const std::vector<llama_token> special = tokenize(vocab, marker, false, true);
    ASSERT_EQ(special.size(), 1u);
    EXPECT_TRUE(llama_vocab_is_control(vocab, special[0]));
    // Each marker stands once in the prompt, so finding its token exactly once shows that it was
    // also recognized in the middle of other text.
    EXPECT_EQ(std::count(promptTokens.begin(), promptTokens.end(), special[0]), 1);
    // Typed by a user, the same text must not turn into a marker.
    EXPECT_GT(tokenize(vocab, marker, false, false).size(), 1u);
  }
  // Generation stops on <|end|>, so it must count as end of generation.
  EXPECT_TRUE(llama_vocab_is_eog(vocab, tokenize(vocab, "<|end|>", false, true)[0]));
  // A null name asks for the default template. The result is checked for null first, because
  // building a std::string from a null pointer is undefined.
  ASSERT_NE(llama_model_chat_template(model.get(), nullptr), nullptr);
  EXPECT_NE(std::string(llama_model_chat_template(model.get(), nullptr)).find("<|assistant|>"),
            std::string::npos);
}

TEST(TinyLlamaTest, GreedyGenerationIsReproducible) {
  ModelPtr model = loadModel(VANTRELL_TINY_LLAMA_PATH);
  ASSERT_TRUE(model);
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  ContextPtr ctx(llama_init_from_model(model.get(), contextParams()));
  ASSERT_TRUE(ctx);

  const auto prompt = tokenize(vocab, "<|user|>\nWrite a haiku<|end|>\n<|assistant|>\n", true, true);
  const std::vector<llama_token> first = generate(ctx.get(), prompt, 16);
  ASSERT_EQ(first.size(), 16u);
  // Token ids run from 0 to the vocabulary size minus one; they are checked before the loop below
  // turns them into text.
  for (llama_token t : first) {
    EXPECT_GE(t, 0);
    EXPECT_LT(t, llama_vocab_n_tokens(vocab));
  }
  std::string text;
  for (llama_token t : first) {
    char piece[64];
    // The piece is not ended with a NUL, so its length comes from the return value. A negative
    // value means that it did not fit the buffer.
    const int n = llama_token_to_piece(vocab, t, piece, sizeof piece, 0, true);
    ASSERT_GE(n, 0);
    text.append(piece, n);
  }
  EXPECT_FALSE(text.empty());

  // Without this the second prompt would be placed after the first prompt and its answer, and a
  // different result would say nothing about reproducibility.
  llama_memory_clear(llama_get_memory(ctx.get()), true);
  EXPECT_EQ(generate(ctx.get(), prompt, 16), first);
}

// Holds one embedding model and context for each test. embed() clears the context's memory before
// every text, so the vectors do not depend on the order of calls.
class TinyEmbedTest : public testing::Test {
 protected:
  void SetUp() override {
    model_ = loadModel(VANTRELL_TINY_EMBED_PATH);
    ASSERT_TRUE(model_);
    llama_context_params params = contextParams();
    // Both settings are needed: the first makes the context output embeddings, the second averages
    // the token vectors into one vector per sequence.
    params.embeddings = true;
    params.pooling_type = LLAMA_POOLING_TYPE_MEAN;
    ctx_.reset(llama_init_from_model(model_.get(), params));
    ASSERT_TRUE(ctx_);
  }

  std::vector<float> embed(const std::string& text) {
    std::vector<llama_token> tokens =
        tokenize(llama_model_get_vocab(model_.get()), text, true, false);
    // Models without such a memory give null here, and then there is nothing to clear.
    if (llama_memory_t memory = llama_get_memory(ctx_.get())) llama_memory_clear(memory, true);
    if (llama_decode(ctx_.get(), llama_batch_get_one(tokens.data(), int(tokens.size()))) != 0)
      return {};
    // llama_batch_get_one puts all tokens in sequence 0, so that is the one to ask for. The array
    // belongs to the context and is overwritten by later decoding, hence the copy returned below.
    const float* pooled = llama_get_embeddings_seq(ctx_.get(), 0);
    if (!pooled) return {};
    return std::vector<float>(pooled, pooled + llama_model_n_embd(model_.get()));
  }

  ModelPtr model_;
  // Declared after the model so that it is destroyed before it.
  ContextPtr ctx_;
};

TEST_F(TinyEmbedTest, MeanPooledVectorIsStablePerText) {
  EXPECT_EQ(llama_pooling_type(ctx_.get()), LLAMA_POOLING_TYPE_MEAN);

  const std::vector<float> a = embed("The quick brown fox jumps over the lazy dog.");
  ASSERT_EQ(a.size(), 384u);
  // The sum of squares rules out an all-zero vector, which would pass the size and finite checks
  // and would be equal on every run.
  double norm = 0;
  for (float v : a) {
    ASSERT_TRUE(std::isfinite(v));
    norm += double(v) * v;
  }
  EXPECT_GT(norm, 1e-6);

  // Compared exactly, without a tolerance: the same text must give the same floats. The other text
  // must differ, or a constant vector would pass too.
  EXPECT_EQ(embed("The quick brown fox jumps over the lazy dog."), a);
  EXPECT_NE(embed("Invoices are due at the end of the month."), a);
}

TEST(MakeTinyModelsTest, OutputIsByteIdenticalAcrossRuns) {
  const QStringList names = {QStringLiteral("tiny-llama.gguf"), QStringLiteral("tiny-embed.gguf")};
  QStringList dirs;
  // Each run is a process of its own writing to its own directory, so anything that varies between
  // processes, such as a hash seed, would show up in the bytes.
  for (int run = 0; run < 2; ++run) {
    const QString dir = vantrell::test::freshDir(QStringLiteral("models"));
    QProcess tool;
    tool.start(QStringLiteral(VANTRELL_MAKE_TINY_MODELS),
               {dir, QStringLiteral("--vocab-dir"), QStringLiteral(VANTRELL_LLAMA_VOCAB_DIR)});
    // Also false when the tool could not be started, so the exit status and code are read only for
    // a process that really ran.
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    dirs << dir;
  }
  // In the same order as the names above, since the loop pairs the two lists by index.
  const QStringList built = {QStringLiteral(VANTRELL_TINY_LLAMA_PATH),
                             QStringLiteral(VANTRELL_TINY_EMBED_PATH)};
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    const QByteArray first = readAll(dirs[0] + QLatin1Char('/') + names[i]);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first == readAll(dirs[1] + QLatin1Char('/') + names[i]));
    // The copy the build made is the one every other test loads.
    EXPECT_TRUE(first == readAll(built[i]));
  }
}

TEST(LlamaRuntimeTest, PhysicalCoresIsWithinTheLogicalCount) {
  const int cores = LlamaRuntime::physicalCores();
  EXPECT_GE(cores, 1);
  // The standard library may return 0 when it cannot tell the count, and then there is no upper
  // bound to check.
  const unsigned logical = std::thread::hardware_concurrency();
  if (logical > 0) {
    EXPECT_LE(unsigned(cores), logical);
  }
  // The suite's script asks for fewer threads; a request above the cores
  // is held to them.
  const int threads = LlamaRuntime::inferenceThreads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, cores);
  // atoi gives 0 for text that is not a number, so such a value, like zero or a negative one,
  // counts as not asked. For example, a request of 64 on 8 cores must give 8.
  if (const char* asked = std::getenv("VANTRELL_LLAMA_THREADS"); asked && std::atoi(asked) > 0) {
    EXPECT_EQ(threads, std::min(std::atoi(asked), cores));
  } else {
    EXPECT_EQ(threads, std::min(cores, LlamaRuntime::kDefaultThreadCap));
  }
}

}  // namespace
