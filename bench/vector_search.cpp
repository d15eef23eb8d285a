// The knowledge base's vector index (VectorIndex, as the store uses it) on
// 384-dimensional unit vectors spread over 10 bookshelves, one of which holds
// 1 % of them. Two data sets: embedding-like (a few thousand random centres,
// each vector a centre plus noise, normalised) and uniform random vectors,
// which have no neighbourhood structure and are the worst case.
//
// Prints per data set: index build time, memory, p50/p99 latency of the
// 8-nearest query over all vectors and restricted to the 1 % bookshelf, and
// recall@8 of both against an exact scan.
//
// Usage: vector_search [COUNT ...]   (default 100000; e.g. 100000 1000000)

#include "knowledge/vector_index.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kDim = VectorIndex::kDefaultDimension;
constexpr int kCollections = 10;
constexpr int kK = 8;
constexpr int kQueries = 300;
constexpr int kRecallQueries = 100;

void normalise(float* v) {
  double s = 0;
  for (int i = 0; i < kDim; ++i) s += double(v[i]) * v[i];
  const float inv = float(1.0 / std::sqrt(s));
  for (int i = 0; i < kDim; ++i) v[i] *= inv;
}

struct DataSet {
  std::vector<float> vectors;
  std::vector<float> queries;
};

// Centres: unit vectors. Each point: centre + noise of norm ~0.75, normalised,
// which puts typical neighbours at cosine ~0.6-0.7 like sentence embeddings.
DataSet makeClustered(std::size_t n, std::mt19937_64& rng) {
  const std::size_t centres = std::clamp<std::size_t>(n / 200, 200, 5000);
  std::normal_distribution<float> g(0.f, 1.f);
  std::vector<float> c(centres * kDim);
  for (auto& x : c) x = g(rng);
  for (std::size_t i = 0; i < centres; ++i) normalise(&c[i * kDim]);
  const float sigma = 0.75f / std::sqrt(float(kDim));
  std::uniform_int_distribution<std::size_t> pick(0, centres - 1);
  auto point = [&](float* out) {
    const float* centre = &c[pick(rng) * kDim];
    for (int d = 0; d < kDim; ++d) out[d] = centre[d] + sigma * g(rng);
    normalise(out);
  };
  DataSet s;
  s.vectors.resize(n * kDim);
  for (std::size_t i = 0; i < n; ++i) point(&s.vectors[i * kDim]);
  s.queries.resize(std::size_t(kQueries) * kDim);
  for (int q = 0; q < kQueries; ++q) point(&s.queries[std::size_t(q) * kDim]);
  return s;
}

DataSet makeUniform(std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<float> g(0.f, 1.f);
  DataSet s;
  s.vectors.resize(n * kDim);
  for (auto& x : s.vectors) x = g(rng);
  for (std::size_t i = 0; i < n; ++i) normalise(&s.vectors[i * kDim]);
  s.queries.resize(std::size_t(kQueries) * kDim);
  for (auto& x : s.queries) x = g(rng);
  for (int q = 0; q < kQueries; ++q) normalise(&s.queries[std::size_t(q) * kDim]);
  return s;
}

double recall(const std::vector<VectorIndex::Hit>& got, const std::vector<VectorIndex::Hit>& exact) {
  std::set<std::int64_t> truth;
  for (const auto& h : exact) truth.insert(h.label);
  int found = 0;
  for (const auto& h : got) found += int(truth.count(h.label));
  return exact.empty() ? 1.0 : double(found) / double(exact.size());
}

void run(const char* name, std::size_t n, const DataSet& data) {
  // Shelf 1 holds 1 % of the vectors; shelves 2..10 share the rest.
  std::vector<std::int64_t> labels(n), groups(n);
  const std::size_t small = std::max<std::size_t>(1, n / 100);
  for (std::size_t i = 0; i < n; ++i) {
    labels[i] = std::int64_t(i + 1);
    groups[i] = i % 100 == 0 && i / 100 < small ? 1 : 2 + std::int64_t(i % (kCollections - 1));
  }
  const long rssBefore = rssKiB();
  VectorIndex index;
  const auto t0 = Clock::now();
  index.addBatch(labels, groups, data.vectors, int(std::max(1u, std::thread::hardware_concurrency())));
  const auto t1 = Clock::now();
  const long rssAfter = rssKiB();

  std::vector<double> all, restricted;
  double recallAll = 0, recallRestricted = 0;
  for (int q = 0; q < kQueries; ++q) {
    const float* query = &data.queries[std::size_t(q) * kDim];
    auto a = Clock::now();
    const auto hits = index.search(query, kK);
    auto b = Clock::now();
    const auto collectionHits = index.searchGroups(query, kK, {1});
    auto c = Clock::now();
    all.push_back(seconds(b - a) * 1e3);
    restricted.push_back(seconds(c - b) * 1e3);
    if (q < kRecallQueries) {
      recallAll += recall(hits, index.exactSearch(query, kK));
      recallRestricted += recall(collectionHits, index.exactSearchGroups(query, kK, {1}));
    }
  }
  std::printf("%-10s n=%-8zu build %7.1f s   memory %6.0f MiB (index %6.0f MiB)\n", name, n, seconds(t1 - t0),
              double(rssAfter - rssBefore) / 1024.0, double(index.memoryBytes()) / (1024.0 * 1024.0));
  std::printf("           all chunks:     p50 %6.3f ms  p99 %6.3f ms  recall@8 %.3f\n", percentile(all, 0.5),
              percentile(all, 0.99), recallAll / kRecallQueries);
  std::printf("           1%% bookshelf:   p50 %6.3f ms  p99 %6.3f ms  recall@8 %.3f  (%zu vectors)\n",
              percentile(restricted, 0.5), percentile(restricted, 0.99), recallRestricted / kRecallQueries, small);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::size_t> counts;
  for (const QString& a : app.arguments().mid(1)) counts.push_back(a.toULongLong());
  if (counts.empty()) counts = {100000};
  std::printf("goal: p50 < 2 ms at 1M with recall@8 >= 0.95; restricted exact (1.0) and < 10 ms\n");
  for (std::size_t n : counts) {
    std::mt19937_64 rng(42);
    run("clustered", n, makeClustered(n, rng));
    run("uniform", n, makeUniform(n, rng));
  }
  return 0;
}
