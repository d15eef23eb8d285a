// Retrieval quality with known answers, and the cost of the hybrid search.
//
// Quality: a generated corpus of documents on shared topics (each topic has
// its own words, each document a subject name that three documents of
// different topics share, facts and identifiers of its own), and three
// classes of questions with the expected document: exact-identifier
// questions ("What does ticket QX-7731 say?"), topic questions in other words
// than the text (the subject and some of its topic's words, in another order,
// with question words), and the same with the topic's words said by their
// synonyms, which no chunk holds. For each search mode, and for the hybrid
// search by plain reciprocal rank as well: recall@5 (the expected document
// among the 5 best chunks) and MRR (over the 10 best chunks). Twice: with
// the tiny embedder, whose vectors carry no meaning (its meaning-only column
// is near chance: what it shows is the fusion's cost), and with a "concept"
// embedder made here from what the generator knows, whose vectors do carry
// meaning, as a real embedder's would (see ConceptEmbedder).
//
// Cost: a store of COUNT chunks (default 100 000) of the same kind of text
// with clustered random 384-dimension vectors (embedding that many chunks
// with the tiny embedder would take longer than the rest together), the
// search latency p50/p95 per search over mixed questions and over broad ones
// (words that half the chunks hold), and the keyword
// index's share of the store file.
//
// Usage: retrieval [quality | cost] [COUNT]   (both parts unless one is named)

#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "knowledge/vector_store.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kTopics = 30;
constexpr int kTopicWords = 40;
constexpr int kFillerWords = 300;
constexpr int kWordsPerChunk = 60;

enum QuestionClass { identifierClass, topicClass, synonymClass };
constexpr int kClasses = 3;
const char* const kClassNames[kClasses] = {"exact identifier", "topic, other words", "topic, synonyms"};

struct Question {
  QString text;
  int document = 0;  // index into the corpus's documents
  QuestionClass kind = identifierClass;
};

struct Document {
  int topic = 0;
  QString subject;
  QString identifier;
  QStringList chunks;
};

// Pronounceable made-up words, none twice.
class WordMaker {
 public:
  explicit WordMaker(std::mt19937_64& rng) : m_rng(rng) {}
  QString next(int syllables) {
    static const char* const onsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z",
                                         "br", "dr", "gr", "kl", "pl", "st", "tr", "sk"};
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ei"};
    while (true) {
      QString w;
      for (int i = 0; i < syllables; ++i) {
        w += QLatin1String(onsets[m_rng() % std::size(onsets)]);
        w += QLatin1String(vowels[m_rng() % std::size(vowels)]);
      }
      if (std::uniform_int_distribution<int>(0, 1)(m_rng)) w += QLatin1Char("nrstlm"[m_rng() % 6]);
      if (m_used.insert(w).second) return w;
    }
  }

 private:
  std::mt19937_64& m_rng;
  std::set<QString> m_used;
};

struct Corpus {
  std::vector<Document> documents;
  std::vector<Question> questions;
  qsizetype chunkCount = 0;
  std::vector<QStringList> topicWords;
  // A synonym of each topic word, found in no chunk.
  std::map<QString, QString> synonyms;
  QStringList filler;
};

// `documents` documents of `chunksPerDocument` chunks; questions for every
// `askEvery`-th document, one of each class.
Corpus makeCorpus(int documents, int chunksPerDocument, int askEvery, std::mt19937_64& rng) {
  WordMaker words(rng);
  std::vector<QStringList> topicWords(kTopics);
  for (auto& list : topicWords)
    for (int i = 0; i < kTopicWords; ++i) list << words.next(3);
  QStringList filler;
  for (int i = 0; i < kFillerWords; ++i) filler << words.next(1 + int(rng() % 2));
  std::vector<QString> subjects;
  for (int i = 0; i < documents / 3 + 1; ++i) {
    QString s = words.next(2);
    s[0] = s[0].toUpper();
    subjects.push_back(s);
  }
  std::set<QString> identifiers;
  const auto identifier = [&] {
    static const char* const shapes[] = {"%1-%2", "%1_%2", "%1.%2", "%1/%2"};
    while (true) {
      QString letters;
      for (int i = 0; i < 2 + int(rng() % 2); ++i) letters += QChar('A' + int(rng() % 26));
      const QString id = QString::fromLatin1(shapes[rng() % 4]).arg(letters).arg(1000 + int(rng() % 9000));
      if (identifiers.insert(id.toCaseFolded()).second) return id;
    }
  };
  const auto pick = [&](const QStringList& list) { return list[int(rng() % list.size())]; };

  Corpus c;
  // The synonyms and their questions draw from a generator of their own, so
  // that the corpus and the other questions are the same as without them.
  std::mt19937_64 synonymRng(3535);
  {
    std::set<QString> taken(filler.begin(), filler.end());
    for (const auto& list : topicWords) taken.insert(list.begin(), list.end());
    taken.insert(subjects.begin(), subjects.end());
    WordMaker synonymWords(synonymRng);
    for (const auto& list : topicWords)
      for (const QString& w : list) {
        QString synonym;
        do synonym = synonymWords.next(3);
        while (!taken.insert(synonym).second);
        c.synonyms[w] = synonym;
      }
  }
  for (int d = 0; d < documents; ++d) {
    Document doc;
    doc.topic = d % kTopics;
    doc.subject = subjects[std::size_t(d / 3)];
    doc.identifier = identifier();
    const QStringList& topic = topicWords[std::size_t(doc.topic)];
    const int idChunk = int(rng() % chunksPerDocument);
    for (int k = 0; k < chunksPerDocument; ++k) {
      QStringList text;
      for (int w = 0; w < kWordsPerChunk; ++w) text << (w % 3 == 0 ? pick(topic) : pick(filler));
      text.insert(int(rng() % text.size()), doc.subject);
      if (k == idChunk) text.insert(int(rng() % text.size()), QStringLiteral("reference ") + doc.identifier);
      doc.chunks << text.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    c.chunkCount += doc.chunks.size();
    if (d % askEvery == 0) {
      static const char* const idForms[] = {"What does ticket %1 say?", "status of %1 please",
                                            "Where is %1 mentioned", "%1"};
      c.questions.push_back({QString::fromLatin1(idForms[rng() % 4]).arg(doc.identifier), d, identifierClass});
      // Words of the document's topic that the text holds, the subject, and
      // question words that are in no chunk.
      const QString words3 = pick(topic) + QLatin1Char(' ') + pick(topic) + QLatin1Char(' ') + pick(topic);
      static const char* const topicForms[] = {"How does %1 handle %2?", "what about %2 at %1",
                                               "Tell me how %2 works for %1"};
      c.questions.push_back({QString::fromLatin1(topicForms[rng() % 3]).arg(doc.subject, words3), d, topicClass});
      const auto synonym = [&] { return c.synonyms.at(topic[int(synonymRng() % topic.size())]); };
      const QString synonyms3 = synonym() + QLatin1Char(' ') + synonym() + QLatin1Char(' ') + synonym();
      c.questions.push_back(
          {QString::fromLatin1(topicForms[synonymRng() % 3]).arg(doc.subject, synonyms3), d, synonymClass});
    }
    c.documents.push_back(std::move(doc));
  }
  c.topicWords = std::move(topicWords);
  c.filler = filler;
  return c;
}

// The searches measured: the three modes and, to compare, the hybrid search
// by plain reciprocal rank.
struct Search {
  const char* name;
  SearchMode mode;
  VectorStore::Fusion fusion;
};
const Search kSearches[] = {{"meaning only", SearchMode::meaningOnly, VectorStore::Fusion::byEvidence},
                            {"keywords only", SearchMode::keywordsOnly, VectorStore::Fusion::byEvidence},
                            {"hybrid (default)", SearchMode::hybrid, VectorStore::Fusion::byEvidence},
                            {"hybrid, plain reciprocal rank", SearchMode::hybrid, VectorStore::Fusion::byRank}};
constexpr int kSearchCount = int(std::size(kSearches));

std::uint64_t fnv1a(const QString& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (QChar ch : s) {
    h ^= ch.unicode();
    h *= 1099511628211ull;
  }
  return h;
}

// An embedder whose vectors carry the meaning the generator gave the words,
// to judge the fusion as it would be with a real embedder, offline. Every
// word has a direction of its own (random, fixed by the word); a topic word
// and its synonym share theirs, and both lean towards their topic's
// direction. A text's vector is the sum of its words' directions weighed by
// smooth inverse frequency (a / (a + p(word)), p over the corpus; a word and
// its synonym counted as one), as classic sentence embeddings weigh them, so
// that rare words (names, identifiers) count more than filler, normalised.
// Words the corpus does not hold (the question words) count fully and point
// nowhere in particular: noise, as in a real query.
class ConceptEmbedder {
 public:
  static constexpr int kDimension = VectorStore::kDefaultDimension;
  static constexpr double kTopicLean = 0.3;
  static constexpr double kSmoothing = 1e-3;

  explicit ConceptEmbedder(const Corpus& c) {
    for (std::size_t t = 0; t < c.topicWords.size(); ++t)
      for (const QString& w : c.topicWords[t]) {
        m_topicOf[w] = int(t);
        m_topicOf[c.synonyms.at(w)] = int(t);
        m_conceptOf[c.synonyms.at(w)] = w;
      }
    double total = 0;
    for (const Document& d : c.documents)
      for (const QString& chunk : d.chunks)
        for (const QString& w : words(chunk)) {
          m_count[conceptOf(w)] += 1;
          total += 1;
        }
    m_total = total;
  }

  QList<float> embed(const QString& text) {
    std::vector<double> v(kDimension, 0.0);
    for (const QString& w : words(text)) {
      const QString meaning = conceptOf(w);
      const auto count = m_count.find(meaning);
      const double p = count == m_count.end() ? 0.0 : count->second / m_total;
      const double weight = kSmoothing / (kSmoothing + p);
      const std::vector<double>& own = direction(QStringLiteral("w:") + meaning);
      for (int i = 0; i < kDimension; ++i) v[std::size_t(i)] += weight * own[std::size_t(i)];
      if (const auto topic = m_topicOf.find(w); topic != m_topicOf.end()) {
        const std::vector<double>& shared = direction(QStringLiteral("t:%1").arg(topic->second));
        for (int i = 0; i < kDimension; ++i) v[std::size_t(i)] += weight * kTopicLean * shared[std::size_t(i)];
      }
    }
    double length = 0;
    for (double x : v) length += x * x;
    length = std::sqrt(length);
    QList<float> out(kDimension);
    for (int i = 0; i < kDimension; ++i) out[i] = float(v[std::size_t(i)] / length);
    return out;
  }

 private:
  static QStringList words(const QString& text) {
    QStringList out;
    for (QString w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      while (!w.isEmpty() && QStringLiteral("?.,!").contains(w.back())) w.chop(1);
      if (!w.isEmpty()) out << w;
    }
    return out;
  }
  QString conceptOf(const QString& w) const {
    const auto it = m_conceptOf.find(w);
    return it == m_conceptOf.end() ? w : it->second;
  }
  const std::vector<double>& direction(const QString& key) {
    auto [it, added] = m_directions.try_emplace(key);
    if (added) {
      std::mt19937_64 rng(fnv1a(key));
      std::normal_distribution<double> g(0.0, 1.0);
      it->second.resize(kDimension);
      double length = 0;
      for (double& x : it->second) {
        x = g(rng);
        length += x * x;
      }
      for (double& x : it->second) x /= std::sqrt(length);
    }
    return it->second;
  }

  std::map<QString, int> m_topicOf;
  std::map<QString, QString> m_conceptOf;
  std::map<QString, double> m_count;
  double m_total = 1;
  std::map<QString, std::vector<double>> m_directions;
};

struct Quality {
  double recall = 0;
  double mrr = 0;
  int questions = 0;
};

// Stores the corpus as one shelf; returns the document id of each document.
std::vector<qint64> store(VectorStore& store, const Corpus& c, const std::function<QList<float>(const QString&)>& vector) {
  const qint64 collection = awaitOrExit(store.putCollection({0, "bench", "", "#BB86FC"}));
  std::vector<qint64> ids;
  for (std::size_t d = 0; d < c.documents.size(); ++d) {
    KnowledgeDocument doc;
    doc.fileName = QStringLiteral("doc%1.txt").arg(d);
    doc.importDate = QDateTime::currentDateTime();
    doc.collectionId = collection;
    QList<DocumentChunk> chunks;
    for (const QString& text : c.documents[d].chunks) chunks.append({0, text, vector(text), 0, std::nullopt});
    doc.totalTokens = chunks.size();
    ids.push_back(awaitOrExit(store.putDocument(doc, chunks)));
  }
  return ids;
}

// Stores the corpus embedded by `vector`, asks every question by every
// search, and prints the table and the goals.
void measureQuality(const QString& directory, const Corpus& corpus, const char* embedderName,
                    const std::function<QList<float>(const QString&, EmbeddingRole)>& vector) {
  VectorStore quality(directory);
  auto t = Clock::now();
  const std::vector<qint64> docIds =
      store(quality, corpus, [&](const QString& text) { return vector(text, EmbeddingRole::passage); });
  std::printf("\n%s: %zu documents, %lld chunks, %zu questions (embedded and stored in %.1f s)\n\n", embedderName,
              corpus.documents.size(), (long long)corpus.chunkCount, corpus.questions.size(), secondsSince(t));
  std::vector<QList<float>> questionVectors;
  for (const Question& q : corpus.questions) questionVectors.push_back(vector(q.text, EmbeddingRole::query));

  Quality results[kSearchCount][kClasses];
  for (int m = 0; m < kSearchCount; ++m) {
    for (std::size_t i = 0; i < corpus.questions.size(); ++i) {
      const Question& q = corpus.questions[i];
      const QList<ChunkMatch> hits = awaitOrExit(
          quality.searchChunks(q.text, questionVectors[i], 10, std::nullopt, kSearches[m].mode, kSearches[m].fusion));
      Quality& r = results[m][q.kind];
      ++r.questions;
      for (int rank = 0; rank < hits.size(); ++rank) {
        if (hits[rank].chunk.documentId != docIds[std::size_t(q.document)]) continue;
        if (rank < 5) r.recall += 1;
        r.mrr += 1.0 / (rank + 1);
        break;
      }
    }
  }
  std::printf("| questions | search | recall@5 | MRR |\n|---|---|---:|---:|\n");
  for (int cls = 0; cls < kClasses; ++cls)
    for (int m = 0; m < kSearchCount; ++m) {
      const Quality& r = results[m][cls];
      std::printf("| %s (%d) | %s | %.3f | %.3f |\n", kClassNames[cls], r.questions, kSearches[m].name,
                  r.recall / r.questions, r.mrr / r.questions);
    }
  const auto recall = [&](int m, int cls) { return results[m][cls].recall / results[m][cls].questions; };
  const auto mrr = [&](int m, int cls) { return results[m][cls].mrr / results[m][cls].questions; };
  std::printf("\ngoal: exact-identifier recall@5 >= 0.95 with hybrid: %.3f, %s\n", recall(2, 0),
              verdict(recall(2, 0) >= 0.95));
  for (int cls = 0; cls < kClasses; ++cls) {
    const double bestRecall = std::max(recall(0, cls), recall(1, cls));
    const double bestMrr = std::max(mrr(0, cls), mrr(1, cls));
    std::printf("goal: %s, hybrid within 0.02 of the better single mode: recall %s, MRR %s; "
                "against plain reciprocal rank: recall %+.3f, MRR %+.3f\n",
                kClassNames[cls], verdict(recall(2, cls) >= bestRecall - 0.02), verdict(mrr(2, cls) >= bestMrr - 0.02),
                recall(2, cls) - recall(3, cls), mrr(2, cls) - mrr(3, cls));
  }
}

void normalise(QList<float>& v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  for (float& x : v) x = float(x / std::sqrt(s));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool onlyOne = !args.isEmpty() && (args[0] == "quality" || args[0] == "cost");
  const bool runQuality = !onlyOne || args[0] == "quality";
  const bool runCost = !onlyOne || args[0] == "cost";
  if (onlyOne) args.removeFirst();
  const int largeCount = !args.isEmpty() ? std::max(1000, args[0].toInt()) : 100000;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QDir dir(scratchDir());
  std::mt19937_64 rng(35);

  // --- quality, with the tiny embedder and with the concept embedder
  if (runQuality) {
    const Corpus small = makeCorpus(450, 8, 1, rng);
    GgufEmbedder embedder;
    awaitOrExit(embedder.initialize(VANTRELL_TINY_EMBED_PATH));
    const auto tiny = [&](const QString& text, EmbeddingRole role) {
      return normalizeVector(awaitOrExit(embedder.generateEmbedding(text, role)));
    };
    measureQuality(dir.filePath("quality"), small, "tiny embedder (vectors without meaning)", tiny);
    awaitOrExit(embedder.dispose());
    ConceptEmbedder concepts(small);
    measureQuality(dir.filePath("quality-concepts"), small, "concept embedder (vectors with meaning)",
                   [&](const QString& text, EmbeddingRole) { return concepts.embed(text); });
  }
  if (!runCost) return 0;

  // --- cost, at COUNT chunks
  const int chunksPerDocument = 50;
  const Corpus large = makeCorpus(std::max(1, largeCount / chunksPerDocument), chunksPerDocument, 50, rng);
  const int dimension = VectorStore::kDefaultDimension;
  // Clustered by topic, as embeddings of texts on shared topics are.
  std::normal_distribution<float> g(0.f, 1.f);
  std::vector<QList<float>> centres(kTopics, QList<float>(dimension));
  for (auto& c : centres) {
    for (float& x : c) x = g(rng);
    normalise(c);
  }
  const auto noisy = [&](int topic) {
    QList<float> v = centres[std::size_t(topic)];
    for (float& x : v) x += 0.75f / std::sqrt(float(dimension)) * g(rng);
    normalise(v);
    return v;
  };
  VectorStore big(dir.filePath("large"));
  auto t = Clock::now();
  std::size_t nextDoc = 0;
  store(big, large, [&](const QString&) {
    return noisy(large.documents[std::min(nextDoc++ / chunksPerDocument, large.documents.size() - 1)].topic);
  });
  std::printf("\nlarge store: %lld chunks in %zu documents (stored and indexed in %.1f s), %zu questions\n",
              (long long)large.chunkCount, large.documents.size(), secondsSince(t), large.questions.size());

  std::vector<QList<float>> largeVectors;
  for (const Question& q : large.questions) largeVectors.push_back(noisy(large.documents[std::size_t(q.document)].topic));
  std::printf("| search | p50 | p95 |\n|---|---:|---:|\n");
  double hybridP95 = 0;
  for (const Search& search : kSearches) {
    std::vector<double> ms;
    // One round to warm the caches, then the measured rounds.
    for (int round = 0; round < 3; ++round)
      for (std::size_t i = 0; i < large.questions.size(); ++i) {
        const auto start = Clock::now();
        awaitOrExit(big.searchChunks(large.questions[i].text, largeVectors[i], 8, std::nullopt, search.mode,
                                     search.fusion));
        if (round > 0) ms.push_back(millisecondsSince(start));
      }
    const double p95 = percentile(ms, 0.95);
    if (&search == &kSearches[2]) hybridP95 = p95;
    std::printf("| %s | %.2f ms | %.2f ms |\n", search.name, percentile(ms, 0.5), p95);
  }
  std::printf("goal: hybrid p95 < 20 ms at %lld chunks: %s\n", (long long)large.chunkCount, verdict(hybridP95 < 20));
  // The worst case of reading every keyword match: questions of words that
  // a large share of the chunks hold.
  {
    double broadP95 = 0;
    std::mt19937_64 broadRng(77);
    std::vector<QString> broad;
    for (int i = 0; i < 40; ++i) {
      QStringList words;
      for (int w = 0; w < 5; ++w) words << large.filler[int(broadRng() % large.filler.size())];
      broad.push_back(words.join(QLatin1Char(' ')));
    }
    const qsizetype matched =
        awaitOrExit(big.searchChunks(broad[0], largeVectors[0], 1000000, std::nullopt, SearchMode::keywordsOnly)).size();
    std::printf("\nbroad questions (five filler words; the first matches %lld chunks):\n| search | p50 | p95 |\n"
                "|---|---:|---:|\n",
                (long long)matched);
    for (const Search& search : kSearches) {
      if (search.mode != SearchMode::hybrid) continue;
      std::vector<double> ms;
      for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < broad.size(); ++i) {
          const auto start = Clock::now();
          awaitOrExit(big.searchChunks(broad[i], largeVectors[i % largeVectors.size()], 8, std::nullopt, search.mode,
                                       search.fusion));
          if (round > 0) ms.push_back(millisecondsSince(start));
        }
      const double p95 = percentile(ms, 0.95);
      if (search.fusion == VectorStore::Fusion::byEvidence) broadP95 = p95;
      std::printf("| %s | %.2f ms | %.2f ms |\n", search.name, percentile(ms, 0.5), p95);
    }
    std::printf("goal: hybrid p95 < 20 ms for broad questions too: %s\n", verdict(broadP95 < 20));
  }

  awaitOrExit(big.close());
  {
    SQLite::Database db(dir.filePath("large/knowledge.sqlite").toStdString(), SQLite::OPEN_READONLY);
    const double keywords =
        db.execAndGet("SELECT SUM(pgsize) FROM dbstat WHERE name LIKE 'chunk_keywords%'").getDouble();
    const double all = db.execAndGet("SELECT SUM(pgsize) FROM dbstat").getDouble();
    std::printf("keyword index: %.1f MiB of the %.1f MiB store file (%.1f %%); the chunk texts, which it reads from "
                "the chunks table, not counted in it\n",
                keywords / 1048576, all / 1048576, 100 * keywords / all);
  }
  return 0;
}
