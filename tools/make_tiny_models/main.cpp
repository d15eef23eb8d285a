// make_tiny_models: writes two small random-weight GGUF models that the real
// llama.cpp loads and runs in milliseconds, so tests and demos exercise every
// inference path without downloading anything.
//
//   tiny-llama.gguf  llama architecture, phi-3 vocabulary (chat markers
//                    <|user|>, <|end|>, <|assistant|> stay control tokens)
//   tiny-embed.gguf  bert architecture, bert-bge vocabulary, 384 dimensions,
//                    mean pooling
//
// Output is byte-identical from run to run.

#include "gguf_model_writer.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using vantrell::tools::GgufModelWriter;
using Fill = GgufModelWriter::Fill;

namespace {

constexpr const char* kUsage =
    "usage: make_tiny_models <out-dir> --vocab-dir <dir>\n"
    "       make_tiny_models <out-dir> --llama-vocab <phi-3.gguf> --embed-vocab <bert-bge.gguf>\n"
    "  <dir> holds ggml-vocab-phi-3.gguf and ggml-vocab-bert-bge.gguf\n";

std::string layer(int i, const char* name) { return "blk." + std::to_string(i) + "." + name; }

// Weight matrices get values of the size a trained model starts from, so
// activations stay in a sane range through the layers.
float fanIn(int64_t inputs) { return 1.0f / std::sqrt(float(inputs)); }

void writeTinyLlama(const fs::path& vocab, const fs::path& out) {
  constexpr uint32_t kEmbd = 64, kLayers = 2, kHeads = 4, kHeadsKv = 2, kFf = 128, kCtx = 4096;
  constexpr uint32_t kHeadDim = kEmbd / kHeads;
  constexpr int64_t kKvWidth = int64_t(kHeadDim) * kHeadsKv;

  GgufModelWriter w;
  w.setString("general.architecture", "llama");
  w.setString("general.name", "vantrell-tiny-llama");
  w.setU32("general.file_type", 0);  // all F32
  w.copyTokenizer(vocab.string());
  const int64_t vocabSize = w.tokenCount();

  w.setU32("llama.vocab_size", uint32_t(vocabSize));
  w.setU32("llama.context_length", kCtx);
  w.setU32("llama.embedding_length", kEmbd);
  w.setU32("llama.block_count", kLayers);
  w.setU32("llama.feed_forward_length", kFf);
  w.setU32("llama.attention.head_count", kHeads);
  w.setU32("llama.attention.head_count_kv", kHeadsKv);
  w.setF32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
  w.setU32("llama.rope.dimension_count", kHeadDim);
  w.setF32("llama.rope.freq_base", 10000.0f);

  w.addTensor("token_embd.weight", {kEmbd, vocabSize}, Fill::Random, fanIn(kEmbd));
  w.addTensor("output_norm.weight", {kEmbd}, Fill::Ones);
  w.addTensor("output.weight", {kEmbd, vocabSize}, Fill::Random, fanIn(kEmbd));
  for (int i = 0; i < int(kLayers); ++i) {
    w.addTensor(layer(i, "attn_norm.weight"), {kEmbd}, Fill::Ones);
    w.addTensor(layer(i, "attn_q.weight"), {kEmbd, kEmbd}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "attn_k.weight"), {kEmbd, kKvWidth}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "attn_v.weight"), {kEmbd, kKvWidth}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "attn_output.weight"), {kEmbd, kEmbd}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "ffn_norm.weight"), {kEmbd}, Fill::Ones);
    w.addTensor(layer(i, "ffn_gate.weight"), {kEmbd, kFf}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "ffn_up.weight"), {kEmbd, kFf}, Fill::Random, fanIn(kEmbd));
    w.addTensor(layer(i, "ffn_down.weight"), {kFf, kEmbd}, Fill::Random, fanIn(kFf));
  }
  w.writeTo(out.string());
}

void writeTinyEmbed(const fs::path& vocab, const fs::path& out) {
  constexpr uint32_t kEmbd = 384, kLayers = 2, kHeads = 12, kFf = 768, kCtx = 512;
  constexpr uint32_t kPoolingMean = 1;  // llama_pooling_type LLAMA_POOLING_TYPE_MEAN
  constexpr float kEmbedScale = 0.05f, kBiasScale = 0.02f;

  GgufModelWriter w;
  w.setString("general.architecture", "bert");
  w.setString("general.name", "vantrell-tiny-embed");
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
  fs::path llamaVocab, embedVocab;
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
    } else if (arg == "--embed-vocab") {
      embedVocab = value;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (llamaVocab.empty() || embedVocab.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  try {
    fs::create_directories(outDir);
    writeTinyLlama(llamaVocab, outDir / "tiny-llama.gguf");
    writeTinyEmbed(embedVocab, outDir / "tiny-embed.gguf");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_tiny_models: %s\n", e.what());
    return 1;
  }
  return 0;
}
