// make_tiny_models: writes two small random-weight GGUF models that the real
// llama.cpp loads and runs in milliseconds, so tests and demos exercise every
// inference path without downloading anything.
//
//   tiny-llama.gguf  llama architecture, phi-3 vocabulary (chat markers
//                    <|user|>, <|end|>, <|assistant|> stay control tokens)
//   tiny-embed.gguf  bert architecture, bert-bge vocabulary, 384 dimensions,
//                    mean pooling
//   tiny-embed-768.gguf  the same with 768 dimensions: an embedder whose
//                    vectors do not fit a knowledge base of 384-dimension ones
//   tiny-embed-nomic.gguf  tiny-embed's weights under a nomic model's name:
//                    an embedder that expects task prefixes, whose vectors
//                    are tiny-embed's for the same (prefixed) text
//   tiny-llama-plain.gguf  tiny-llama without a chat template of its own
//   tiny-llama-broken-template.gguf  tiny-llama whose chat template fails on
//                    any conversation that holds an answer
//
// Output is byte-identical from run to run.

#include "gguf_model_writer.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vantrell::tools::GgufModelWriter;
using Fill = GgufModelWriter::Fill;

namespace {

constexpr const char* kUsage =
    "usage: make_tiny_models <out-dir> --vocab-dir <dir>\n"
    "       make_tiny_models <out-dir> --llama-vocab <phi-3.gguf> --embed-vocab <bert-bge.gguf>\n"
    "       make_tiny_models <out-dir> --bench-llama <phi-3.gguf>\n"
    "  <dir> holds ggml-vocab-phi-3.gguf and ggml-vocab-bert-bge.gguf\n"
    "  --bench-llama writes only bench-llama.gguf, a ~100M-parameter model\n";

std::string layer(int i, const char* name) { return "blk." + std::to_string(i) + "." + name; }

// Weight matrices get values of the size a trained model starts from, so
// activations stay in a sane range through the layers.
float fanIn(int64_t inputs) { return 1.0f / std::sqrt(float(inputs)); }

struct LlamaShape {
  uint32_t embd, layers, heads, headsKv, ff, ctx;
  ggml_type matrices;  // type of the layer weight matrices
};

// Writes the tensors of a llama-architecture model; `marker` variants
// override some of them afterwards.
void writeLlamaMetadata(GgufModelWriter& w, const LlamaShape& s, const char* name, int64_t vocabSize) {
  w.setString("general.architecture", "llama");
  w.setString("general.name", name);
  w.setU32("general.file_type", s.matrices == GGML_TYPE_F16 ? 1 : 0);
  w.setU32("llama.vocab_size", uint32_t(vocabSize));
  w.setU32("llama.context_length", s.ctx);
  w.setU32("llama.embedding_length", s.embd);
  w.setU32("llama.block_count", s.layers);
  w.setU32("llama.feed_forward_length", s.ff);
  w.setU32("llama.attention.head_count", s.heads);
  w.setU32("llama.attention.head_count_kv", s.headsKv);
  w.setF32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
  w.setU32("llama.rope.dimension_count", s.embd / s.heads);
  w.setF32("llama.rope.freq_base", 10000.0f);
}

void writeLlamaLayers(GgufModelWriter& w, const LlamaShape& s, bool silentLayers) {
  const int64_t kvWidth = int64_t(s.embd / s.heads) * s.headsKv;
  // Silent layers add nothing to the residual stream: the output then
  // depends on the input embedding alone.
  const Fill out = silentLayers ? Fill::Zeros : Fill::Random;
  for (int i = 0; i < int(s.layers); ++i) {
    w.addTensor(layer(i, "attn_norm.weight"), {s.embd}, Fill::Ones);
    w.addTensor(layer(i, "attn_q.weight"), {s.embd, s.embd}, Fill::Random, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "attn_k.weight"), {s.embd, kvWidth}, Fill::Random, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "attn_v.weight"), {s.embd, kvWidth}, Fill::Random, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "attn_output.weight"), {s.embd, s.embd}, out, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "ffn_norm.weight"), {s.embd}, Fill::Ones);
    w.addTensor(layer(i, "ffn_gate.weight"), {s.embd, s.ff}, Fill::Random, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "ffn_up.weight"), {s.embd, s.ff}, Fill::Random, fanIn(s.embd), s.matrices);
    w.addTensor(layer(i, "ffn_down.weight"), {s.ff, s.embd}, out, fanIn(s.ff), s.matrices);
  }
}

// What a template-less model and a faulty template look like to the program.
enum class OwnTemplate { fromVocabulary, none, failsOnAnswers };

// A chat template as broken ones are in the wild: fine for a first question,
// raising an error once the conversation holds an answer.
constexpr const char* kTemplateFailingOnAnswers =
    "{% for message in messages %}"
    "{% if message['role'] == 'user' %}{{ '<|user|>\n' + message['content'] + '<|end|>\n' }}"
    "{% elif message['role'] == 'assistant' %}"
    "{{ raise_exception('This template cannot write an assistant turn.') }}"
    "{% endif %}{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|assistant|>\n' }}{% endif %}";

void writeLlama(const fs::path& vocab, const fs::path& out, const LlamaShape& s, const char* name,
                OwnTemplate own = OwnTemplate::fromVocabulary) {
  GgufModelWriter w;
  w.copyTokenizer(vocab.string());
  if (own == OwnTemplate::none) w.removeKey("tokenizer.chat_template");
  if (own == OwnTemplate::failsOnAnswers) w.setString("tokenizer.chat_template", kTemplateFailingOnAnswers);
  const int64_t vocabSize = w.tokenCount();
  writeLlamaMetadata(w, s, name, vocabSize);
  w.addTensor("token_embd.weight", {s.embd, vocabSize}, Fill::Random, fanIn(s.embd), s.matrices);
  w.addTensor("output_norm.weight", {s.embd}, Fill::Ones);
  w.addTensor("output.weight", {s.embd, vocabSize}, Fill::Random, fanIn(s.embd), s.matrices);
  writeLlamaLayers(w, s, false);
  w.writeTo(out.string());
}

constexpr LlamaShape kTinyLlama{64, 2, 4, 2, 128, 4096, GGML_TYPE_F32};

void writeTinyLlama(const fs::path& vocab, const fs::path& out, OwnTemplate own = OwnTemplate::fromVocabulary) {
  writeLlama(vocab, out, kTinyLlama, "vantrell-tiny-llama", own);
}

// A model whose every generated token is the control token "[INST]" (a
// placeholder of the phi-3 vocabulary renamed, as mistral vocabularies have
// it): every embedding is the same all-ones vector, the layers add nothing,
// and only the output row of that token is non-zero. It makes a template
// marker arrive as the very first piece, and never ends by itself.
void writeMarkerLlama(const fs::path& vocab, const fs::path& out) {
  const LlamaShape& s = kTinyLlama;
  GgufModelWriter w;
  w.copyTokenizer(vocab.string());
  const int64_t vocabSize = w.tokenCount();
  const uint32_t marker = w.tokenId("<|placeholder1|>");
  w.renameToken(marker, "[INST]");
  writeLlamaMetadata(w, s, "vantrell-tiny-llama-marker", vocabSize);
  w.addTensor("token_embd.weight", {s.embd, vocabSize}, Fill::Ones);
  w.addTensor("output_norm.weight", {s.embd}, Fill::Ones);
  std::vector<float> output(size_t(s.embd) * size_t(vocabSize), 0.0f);
  std::fill_n(output.begin() + ptrdiff_t(marker) * s.embd, s.embd, 1.0f);
  w.addTensorValues("output.weight", {s.embd, vocabSize}, output);
  writeLlamaLayers(w, s, true);
  w.writeTo(out.string());
}

// About 100M parameters (F16 matrices, ~200 MB): large enough that a token
// costs what it costs in real use, so overheads show against the bare loop.
void writeBenchLlama(const fs::path& vocab, const fs::path& out) {
  writeLlama(vocab, out, LlamaShape{640, 12, 10, 10, 1728, 4096, GGML_TYPE_F16}, "vantrell-bench-llama");
}

// kEmbd values per vector, in heads of 32.
void writeTinyEmbed(const fs::path& vocab, const fs::path& out, uint32_t kEmbd, const char* name) {
  const uint32_t kHeads = kEmbd / 32, kFf = 2 * kEmbd;
  constexpr uint32_t kLayers = 2, kCtx = 512;
  constexpr uint32_t kPoolingMean = 1;  // llama_pooling_type LLAMA_POOLING_TYPE_MEAN
  constexpr float kEmbedScale = 0.05f, kBiasScale = 0.02f;

  GgufModelWriter w;
  w.setString("general.architecture", "bert");
  w.setString("general.name", name);
  w.copyTokenizer(vocab.string());  // brings tokenizer.ggml.token_type_count = 2
  const int64_t vocabSize = w.tokenCount();

  w.setU32("bert.context_length", kCtx);
  w.setU32("bert.embedding_length", kEmbd);
  w.setU32("bert.block_count", kLayers);
  w.setU32("bert.feed_forward_length", kFf);
  w.setU32("bert.attention.head_count", kHeads);
  w.setF32("bert.attention.layer_norm_epsilon", 1e-12f);
  w.setBool("bert.attention.causal", false);
  w.setU32("bert.pooling_type", kPoolingMean);

  // Token embeddings are most of the file and are only ever gathered row by
  // row, so half precision halves the file at no cost to the tests.
  w.addTensor("token_embd.weight", {kEmbd, vocabSize}, Fill::Random, kEmbedScale, GGML_TYPE_F16);
  w.addTensor("token_types.weight", {kEmbd, 2}, Fill::Random, kEmbedScale);
  w.addTensor("position_embd.weight", {kEmbd, kCtx}, Fill::Random, kEmbedScale);
  w.addTensor("token_embd_norm.weight", {kEmbd}, Fill::Ones);
  w.addTensor("token_embd_norm.bias", {kEmbd}, Fill::Zeros);
  for (int i = 0; i < int(kLayers); ++i) {
    for (const char* proj : {"attn_q", "attn_k", "attn_v", "attn_output"}) {
      w.addTensor(layer(i, proj) + ".weight", {kEmbd, kEmbd}, Fill::Random, fanIn(kEmbd));
      w.addTensor(layer(i, proj) + ".bias", {kEmbd}, Fill::Random, kBiasScale);
    }
    w.addTensor(layer(i, "attn_output_norm.weight"), {kEmbd}, Fill::Ones);
    w.addTensor(layer(i, "attn_output_norm.bias"), {kEmbd}, Fill::Zeros);
    w.addTensor(layer(i, "ffn_up.weight"), {kEmbd, kFf}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "ffn_up.bias"), {kFf}, Fill::Random, kBiasScale);
    w.addTensor(layer(i, "ffn_down.weight"), {kFf, kEmbd}, Fill::Random, fanIn(kFf));
    w.addTensor(layer(i, "ffn_down.bias"), {kEmbd}, Fill::Random, kBiasScale);
    w.addTensor(layer(i, "layer_output_norm.weight"), {kEmbd}, Fill::Ones);
    w.addTensor(layer(i, "layer_output_norm.bias"), {kEmbd}, Fill::Zeros);
  }
  w.writeTo(out.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const fs::path outDir = argv[1];
  fs::path llamaVocab, embedVocab, benchVocab;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const fs::path value = argv[++i];
    if (arg == "--vocab-dir") {
      llamaVocab = value / "ggml-vocab-phi-3.gguf";
      embedVocab = value / "ggml-vocab-bert-bge.gguf";
    } else if (arg == "--llama-vocab") {
      llamaVocab = value;
    } else if (arg == "--bench-llama") {
      benchVocab = value;
    } else if (arg == "--embed-vocab") {
      embedVocab = value;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!benchVocab.empty()) {
    try {
      fs::create_directories(outDir);
      writeBenchLlama(benchVocab, outDir / "bench-llama.gguf");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_tiny_models: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (llamaVocab.empty() || embedVocab.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  try {
    fs::create_directories(outDir);
    writeTinyLlama(llamaVocab, outDir / "tiny-llama.gguf");
    writeTinyLlama(llamaVocab, outDir / "tiny-llama-plain.gguf", OwnTemplate::none);
    writeTinyLlama(llamaVocab, outDir / "tiny-llama-broken-template.gguf", OwnTemplate::failsOnAnswers);
    writeMarkerLlama(llamaVocab, outDir / "tiny-llama-marker.gguf");
    writeTinyEmbed(embedVocab, outDir / "tiny-embed.gguf", 384, "vantrell-tiny-embed");
    writeTinyEmbed(embedVocab, outDir / "tiny-embed-768.gguf", 768, "vantrell-tiny-embed-768");
    writeTinyEmbed(embedVocab, outDir / "tiny-embed-nomic.gguf", 384, "nomic-embed-text-v1.5");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_tiny_models: %s\n", e.what());
    return 1;
  }
  return 0;
}
