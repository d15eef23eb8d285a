/*
 * Holds the built-in model kits and looks kits up by key. Each download set is a file-level
 * constant built through one address helper, and the kit list copies those sets beside the card
 * texts.
 */
#include "model_kit.h"

namespace vantrell {
namespace {

// <hub>/vantrell/<repository>/resolve/main/<file>?download=true
KitFile hubFile(const char* savedAs, const char* repository, const char* fileName) {
  // kDefaultHub is an inline static defined in the header ahead of the sets below, so it is
  // initialised before they use it.
  return {QString::fromUtf8(savedAs), ModelKit::kDefaultHub + QStringLiteral("/vantrell/") + QString::fromUtf8(repository) +
                                          QStringLiteral("/resolve/main/") + QString::fromUtf8(fileName) +
                                          QStringLiteral("?download=true")};
}

// The name saved under need not match the hub's: bge-micro-v2.f16.gguf is stored as
// bge-micro.gguf. The closing number belongs to the embedding model and has to change with it.
const DownloadSet kSmallSet{
    hubFile("llama-4-mini.gguf", "Nemotron-Mini-4B-Instruct-GGUF", "Nemotron-Mini-4B-Instruct.Q4_K_M.gguf"),
    hubFile("bge-micro.gguf", "bge-micro-v2-GGUF", "bge-micro-v2.f16.gguf"),
    384};

// The embedder's second argument is a repository, although it ends in ".gguf" like a file name.
const DownloadSet kGemmaSet{
    hubFile("gemma-4-31b.gguf", "gemma-4-31B-it-GGUF", "gemma-4-31B-it-Q4_K_M.gguf"),
    hubFile("paraphrase-multilingual.gguf", "paraphrase-multilingual-MiniLM-L12-v2.gguf", "paraphrase-multilingual-MiniLM-L12-118M-v2-F16.gguf"),
    384};

// This embedder's vectors have 768 values against 384 in the other two sets, so vectors from the
// two groups cannot be compared with each other.
const DownloadSet kScoutSet{
    hubFile("llama-4-15b.gguf", "Llama-4-scout-GGUF", "Llama-4-Scout-4bit-Q4_K_M.gguf"),
    hubFile("nomic-embed-v2.gguf", "nomic-embed-text-v2-moe-GGUF", "nomic-embed-text-v2-moe.f16.gguf"),
    768};

}  // namespace

// The cards are the user's promise: "pro" names the 15B model with Nomic and
// "ultra" the 31B Gemma with the multilingual embedder, so those are the sets
// they download (the bigger model on the card that asks for the most RAM).
const QList<ModelKit>& ModelKit::all() {
  // Built on the first call, which must come after this file's constants are initialised, because
  // the sets are copied here.
  static const QList<ModelKit> kits = {
      {QStringLiteral("speed"), QStringLiteral("🚀 Speed Kit"),
       QStringLiteral("Perfect for spontaneous chatting and smooth text editing. Uses little RAM (approx. 3GB)."),
       QStringLiteral("Llama-4-Mini (4B)\nBGE-Micro Embedder"), kSmallSet},
      {QStringLiteral("pro"), QStringLiteral("🧠 Pro Kit"),
       QStringLiteral("Solid mid-range performance. Focus on complex logic and deep RAG analysis (approx. 10GB RAM)."),
       QStringLiteral("Llama-4 (15B Instruct)\nNomic-Embed-v2"), kScoutSet},
      {QStringLiteral("ultra"), QStringLiteral("🔥 Ultra Kit"),
       QStringLiteral("Maximum depth, vast context. Requires at least 24GB of RAM (e.g., Mac Studio)."),
       QStringLiteral("Gemma-4 (31B Instruct)\nParaphrase Multilingual"), kGemmaSet},
  };
  return kits;
}

// Searches the built-in kits only; a key that exists just in a catalog file needs the overload
// that takes a list.
std::optional<ModelKit> ModelKit::find(const QString& key) { return find(all(), key); }

// Keys are compared exactly, case included, and the first match is returned as a copy.
std::optional<ModelKit> ModelKit::find(const QList<ModelKit>& kits, const QString& key) {
  for (const ModelKit& kit : kits)
    if (kit.key == key) return kit;
  return std::nullopt;
}

}  // namespace vantrell
