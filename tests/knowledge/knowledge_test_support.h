#pragma once

#include "await_task.h"
#include "pdf_writer.h"

#include "test_env.h"

#include "ai/gguf_embedder.h"
#include "ai/math_utils.h"
#include "core/service_container.h"
#include "knowledge/vector_store.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace vantrell::test {

// A knowledge base of the test's own: no store left from an earlier test,
// preferences in a fresh folder, and the given embedding model chosen.
inline void useFreshKnowledgeBase(ServiceContainer& container, const QString& embedderPath) {
  QDir(VectorStore::defaultPath()).removeRecursively();
  container.preset(settingsPreferencesProvider, std::make_shared<PreferencesStore>(freshDir() + "/preferences.ini"));
  container.read(settingsProvider)->setEmbeddingModelPath(embedderPath);
}

// A random unit vector (of the default length unless told), the same for the same seed.
inline QList<float> unitVector(quint32 seed, int dimension = VectorStore::kDefaultDimension) {
  QRandomGenerator rng(seed);
  QList<float> v(dimension);
  double sum = 0;
  for (float& x : v) {
    x = float(rng.generateDouble() * 2 - 1);
    sum += double(x) * x;
  }
  for (float& x : v) x = float(x / std::sqrt(sum));
  return v;
}

// `base` moved a little towards another random direction, normalised: close to base.
inline QList<float> near(const QList<float>& base, quint32 seed, float amount = 0.1f) {
  const QList<float> noise = unitVector(seed);
  QList<float> v(base.size());
  double sum = 0;
  for (qsizetype i = 0; i < v.size(); ++i) {
    v[i] = base[i] + amount * noise[i];
    sum += double(v[i]) * v[i];
  }
  for (float& x : v) x = float(x / std::sqrt(sum));
  return v;
}

inline double dot(const QList<float>& a, const QList<float>& b) {
  double s = 0;
  for (qsizetype i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
  return s;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write fixture");
}

// A PDF with one page per entry, each page showing its text in Helvetica
// (an empty entry gives a page without text).
inline QByteArray makePdf(const QStringList& pages) {
  QList<QByteArray> contents;
  for (const QString& page : pages)
    contents << (page.isEmpty() ? QByteArray() : "BT /F1 12 Tf 72 720 Td " + pdfString(page.toLatin1()) + " Tj ET");
  return writePdf(contents);
}

#ifdef VANTRELL_TINY_EMBED_PATH
// The embedding of exactly `text` by tiny-embed, which takes no task prefixes.
// tiny-embed-nomic has the same weights: what it stores or searches for a text
// is this vector of the text with its prefix in front.
inline QList<float> plainEmbedding(const QString& text) {
  GgufEmbedder plain;
  awaitTask(plain.initialize(VANTRELL_TINY_EMBED_PATH));
  const QList<float> vector = normalizeVector(awaitTask(plain.generateEmbedding(text)));
  awaitTask(plain.dispose());
  return vector;
}

// Texts of the two chunks putPrefixProbe stores.
inline const QString kAskedWithPrefix = QStringLiteral("asked with the query prefix");
inline const QString kAskedAsTyped = QStringLiteral("asked as typed");

// A new bookshelf of two chunks that tells how a search embedded `question`:
// kAskedWithPrefix lies exactly where "search_query: " + question embeds,
// kAskedAsTyped where the bare question does. Returns the bookshelf's id.
inline qint64 putPrefixProbe(VectorStore& store, const QString& question) {
  const qint64 collection = awaitTask(store.putCollection({0, "Probe", "", "#BB86FC"}));
  KnowledgeDocument doc;
  doc.fileName = "probe.txt";
  doc.importDate = QDateTime::currentDateTime();
  doc.collectionId = collection;
  doc.totalTokens = 2;
  const QList<DocumentChunk> chunks = {
      {0, kAskedWithPrefix, plainEmbedding(QStringLiteral("search_query: ") + question), 0, std::nullopt},
      {0, kAskedAsTyped, plainEmbedding(question), 0, std::nullopt}};
  awaitTask(store.putDocument(doc, chunks));
  return collection;
}
#endif

}  // namespace vantrell::test
