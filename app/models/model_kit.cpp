/*
 * Builds the built-in kits and looks kits up by key. Addresses and sizes go through hubFile into a
 * DownloadSet per kit, and all() joins each set with its card texts in one list. One find searches
 * that list, the other a list the caller brings, such as one read from a catalog. The sets are
 * built during static initialization, so a static initializer in another file must not call all():
 * it could copy them too early and keep the result.
 */
#include "model_kit.h"

namespace vantrell {
namespace {

// <hub>/<account>/<repository>/resolve/main/<file>?download=true. Every
// account here publishes the file under that name; the sources were checked
// by hand, and the setup asks for each file before downloading any.
KitFile hubFile(const char* savedAs, const char* account, const char* repository, const char* fileName, qint64 size) {
  // The address starts with kDefaultHub because SetupDownloadNotifier::fileUrl looks for exactly
  // that prefix when it swaps in another hub.
  return {QString::fromUtf8(savedAs),
          ModelKit::kDefaultHub + QLatin1Char('/') + QString::fromUtf8(account) + QLatin1Char('/') +
              QString::fromUtf8(repository) + QStringLiteral("/resolve/main/") + QString::fromUtf8(fileName) +
              QStringLiteral("?download=true"),
          size};
}

// The last number of a set is the embedder's vector dimension, which ends up in the settings after
// the download, so it must change together with the embedding model.
const DownloadSet kSpeedSet{
    hubFile("nemotron-mini-4b-instruct.gguf", "QuantFactory", "Nemotron-Mini-4B-Instruct-GGUF",
            "Nemotron-Mini-4B-Instruct.Q4_K_M.gguf", 2'700'000'000),
    hubFile("bge-small-en-v1.5.gguf", "ggml-org", "bge-small-en-v1.5-Q8_0-GGUF", "bge-small-en-v1.5-q8_0.gguf",
            36'700'000),
    384};

const DownloadSet kProSet{
    hubFile("qwen2.5-14b-instruct.gguf", "bartowski", "Qwen2.5-14B-Instruct-GGUF", "Qwen2.5-14B-Instruct-Q4_K_M.gguf",
            8'990'000'000),
    hubFile("nomic-embed-v2.gguf", "ggml-org", "Nomic-Embed-Text-V2-GGUF", "nomic-embed-text-v2-moe-q8_0.gguf",
            510'000'000),
    768};

const DownloadSet kUltraSet{
    hubFile("qwen2.5-32b-instruct.gguf", "bartowski", "Qwen2.5-32B-Instruct-GGUF", "Qwen2.5-32B-Instruct-Q4_K_M.gguf",
            19'850'000'000),
    hubFile("paraphrase-multilingual.gguf", "mykor", "paraphrase-multilingual-MiniLM-L12-v2.gguf",
            "paraphrase-multilingual-MiniLM-L12-118M-v2-F16.gguf", 242'000'000),
    384};

}  // namespace

// Each card names what it downloads and asks for the RAM its files need:
// about 3 GB, 10 GB and (with room for a long context) 24 GB.
const QList<ModelKit>& ModelKit::all() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QList<ModelKit> kits = {
      {QStringLiteral("speed"), QStringLiteral("🚀 Speed Kit"),
       QStringLiteral("Perfect for spontaneous chatting and smooth text editing. Uses little RAM (approx. 3GB)."),
       QStringLiteral("Nemotron-Mini (4B Instruct)\nBGE-Small Embedder"), kSpeedSet},
      {QStringLiteral("pro"), QStringLiteral("🧠 Pro Kit"),
       QStringLiteral("Solid mid-range performance. Focus on complex logic and deep RAG analysis (approx. 10GB RAM)."),
       QStringLiteral("Qwen2.5 (14B Instruct)\nNomic-Embed-v2"), kProSet},
      {QStringLiteral("ultra"), QStringLiteral("🔥 Ultra Kit"),
       QStringLiteral("Maximum depth, vast context. Requires at least 24GB of RAM (e.g., Mac Studio)."),
       QStringLiteral("Qwen2.5 (32B Instruct)\nParaphrase Multilingual"), kUltraSet},
  };
  return kits;
}

std::optional<ModelKit> ModelKit::find(const QString& key) { return find(all(), key); }

// Keys are compared exactly, case included, and the first match wins. The caller gets its own
// copy, or nothing for an unknown key.
std::optional<ModelKit> ModelKit::find(const QList<ModelKit>& kits, const QString& key) {
  for (const ModelKit& kit : kits)
    if (kit.key == key) return kit;
  return std::nullopt;
}

}  // namespace vantrell
