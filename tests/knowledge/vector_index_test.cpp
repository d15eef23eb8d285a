// The HNSW index on its own: distances, restricted searches on both paths
// (scan and widened graph search), removal and regrouping, save and load.

#include "knowledge_test_support.h"
#include "test_env.h"

#include "knowledge/vector_index.h"

#include <QFile>

#include <gtest/gtest.h>
#include <hnswlib/hnswlib.h>

#include <set>

using namespace vantrell;

namespace {

// The raw vectors stay beside the index so that a test can work out a distance without asking the
// index.
struct Filled {
  VectorIndex index;
  std::vector<QList<float>> vectors;  // by label - 1
};

// n vectors around 20 centres; label i + 1 is in group (i % groups) + 1.
void fill(Filled& f, int n, int groups) {
  // Centres use seeds 1000 to 1019 and the vectors 5000 + i, at most 7999 for the 3000 vectors of
  // the largest fill, so the queries seeded from 9000 repeat none of them.
  std::vector<QList<float>> centres;
  for (int c = 0; c < 20; ++c) centres.push_back(test::unitVector(1000 + c));
  std::vector<std::int64_t> labels, groupIds;
  std::vector<float> flat;
  for (int i = 0; i < n; ++i) {
    const QList<float> v = test::near(centres[i % 20], 5000 + i, 0.6f);
    f.vectors.push_back(v);
    labels.push_back(i + 1);
    groupIds.push_back(i % groups + 1);
    // All vectors lie end to end in one array, so labels, groupIds and flat must be filled in the
    // same order: entry i of the first two belongs to the i-th stretch of floats.
    flat.insert(flat.end(), v.begin(), v.end());
  }
  f.index.addBatch(labels, groupIds, flat, 2);
}

std::set<std::int64_t> labelsOf(const std::vector<VectorIndex::Hit>& hits) {
  std::set<std::int64_t> s;
  for (const auto& h : hits) s.insert(h.label);
  return s;
}

TEST(VectorIndexTest, HitsComeNearestFirstWithCosineDistances) {
  Filled f;
  fill(f, 500, 1);
  // Index 42 holds label 43, and the small spread keeps the query closest to it.
  const QList<float> q = test::near(f.vectors[42], 77, 0.05f);
  const auto hits = f.index.search(q.constData(), 8);
  ASSERT_EQ(hits.size(), 8u);
  EXPECT_EQ(hits.front().label, 43);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // For vectors of length 1 the cosine is the plain dot product, so a dot of 0.9 must come back
    // as a distance of 0.1.
    EXPECT_NEAR(hits[i].distance, 1.0 - test::dot(q, f.vectors[hits[i].label - 1]), 1e-4);
    if (i) {
      EXPECT_LE(hits[i - 1].distance, hits[i].distance);
    }
  }
  EXPECT_EQ(labelsOf(hits), labelsOf(f.index.exactSearch(q.constData(), 8)));
}

// The distance works through lanes of sixteen floats and then one at a time:
// lengths below, at and past a lane boundary, as embedders of other sizes give.
TEST(VectorIndexTest, DistancesHoldForEveryVectorLength) {
  // With lanes of sixteen, 15 is all remainder, 16 one full lane, 17 and 33 leave one float over,
  // 100 is six lanes and four floats, and 384 is 24 lanes exactly.
  for (int dimension : {1, 3, 15, 16, 17, 33, 100, 384}) {
    SCOPED_TRACE(dimension);
    VectorIndex index(dimension);
    std::vector<QList<float>> vectors;
    for (int i = 0; i < 40; ++i) {
      vectors.push_back(test::unitVector(300 + i, dimension));
      index.add(i + 1, 1, vectors.back().constData());
    }
    const QList<float> q = test::unitVector(7, dimension);
    for (const auto& hits : {index.search(q.constData(), 5), index.exactSearch(q.constData(), 5)}) {
      ASSERT_EQ(hits.size(), 5u);
      // Labels are not compared: at dimension 1 a unit vector is just 1 or -1, so many of the 40
      // tie and which five come back is arbitrary.
      for (const auto& h : hits) EXPECT_NEAR(h.distance, 1.0 - test::dot(q, vectors[h.label - 1]), 1e-5);
    }
  }
}

TEST(VectorIndexTest, RestrictedSearchesAnswerOnlyAllowedGroupsOnBothPaths) {
  // A limit of 0 rules out the scan, so the second round sends the same queries through the graph.
  // Groups 2 and 3 hold 2000 of the 3000 vectors.
  for (std::size_t scanLimit : {std::size_t(VectorIndex::kExactScanLimit), std::size_t(0)}) {
    SCOPED_TRACE(scanLimit);
    Filled f;
    fill(f, 3000, 3);
    f.index.setExactScanLimit(scanLimit);
    int matched = 0, total = 0;
    for (int i = 0; i < 20; ++i) {
      const QList<float> q = test::unitVector(9000 + i);
      const std::vector<std::int64_t> groups{2, 3};
      const auto hits = f.index.searchGroups(q.constData(), 8, groups);
      ASSERT_EQ(hits.size(), 8u);
      for (const auto& h : hits) EXPECT_NE(f.index.groupOf(h.label), 1);
      const auto exact = labelsOf(f.index.exactSearchGroups(q.constData(), 8, groups));
      for (const auto& h : hits) matched += int(exact.count(h.label));
      total += 8;
    }
    // Twenty queries of 8 hits make a total of 160. The graph search is approximate, so it may
    // miss up to 16 of them.
    if (scanLimit > 0)
      EXPECT_EQ(matched, total);  // the scan is exact
    else
      EXPECT_GE(double(matched) / total, 0.9);
  }
}

TEST(VectorIndexTest, RemovedLabelsAreNotFoundAndRegroupedOnesMove) {
  Filled f;
  fill(f, 200, 2);
  const QList<float> q = f.vectors[10];
  EXPECT_EQ(f.index.search(q.constData(), 1).front().label, 11);
  f.index.remove(11);
  f.index.remove(11);  // twice is harmless
  f.index.remove(9999);
  EXPECT_FALSE(f.index.contains(11));
  // Only the first removal counts: 200 - 1 = 199.
  EXPECT_EQ(f.index.size(), 199u);
  // The query is label 11's own vector, so it would lead these hits if it were still searchable.
  EXPECT_FALSE(labelsOf(f.index.search(q.constData(), 20)).count(11));

  // Label 13 is in group 1; moved to group 7 it is found there only.
  ASSERT_EQ(f.index.groupOf(13), 1);
  f.index.setGroup(13, 7);
  const auto inSeven = f.index.searchGroups(q.constData(), 5, {7});
  // Five hits were asked for, but a group with one member gives one.
  ASSERT_EQ(inSeven.size(), 1u);
  EXPECT_EQ(inSeven.front().label, 13);
  EXPECT_FALSE(labelsOf(f.index.searchGroups(f.vectors[12].constData(), 50, {1})).count(13));
  EXPECT_TRUE(f.index.searchGroups(q.constData(), 5, {42}).empty());
  // Label 12 is still in use, and adding it again must throw rather than replace its vector.
  EXPECT_THROW(f.index.add(12, 1, q.constData()), std::invalid_argument);
}

TEST(VectorIndexTest, ASavedIndexLoadsWithTheSameAnswers) {
  Filled f;
  fill(f, 400, 1);
  // Removing before the save checks that the file does not bring a removed label back.
  f.index.remove(5);
  const QString path = test::freshDir() + "/i.hnsw";
  f.index.save(path);
  auto loaded = VectorIndex::load(path, VectorIndex::kDefaultDimension);
  EXPECT_EQ(loaded->size(), 399u);
  EXPECT_FALSE(loaded->contains(5));
  for (int i = 0; i < 10; ++i) {
    const QList<float> q = test::unitVector(300 + i);
    const auto a = f.index.search(q.constData(), 8);
    const auto b = loaded->search(q.constData(), 8);
    ASSERT_EQ(a.size(), b.size());
    // Labels are compared position by position, so the order of the hits must survive the reload
    // too.
    for (std::size_t j = 0; j < a.size(); ++j) EXPECT_EQ(a[j].label, b[j].label);
  }
}

// The index file is written by our own checked writer, not hnswlib's
// unchecked one; it must stay byte for byte what hnswlib writes for the same
// graph, or hnswlib could not read it back.
TEST(VectorIndexTest, TheSavedFileIsHnswlibsOwnForm) {
  Filled f;
  fill(f, 400, 3);  // enough vectors for some to reach the upper layers
  f.index.remove(7);
  const QString ours = test::freshDir() + "/ours.hnsw";
  f.index.save(ours);

  hnswlib::InnerProductSpace space(VectorIndex::kDefaultDimension);
  hnswlib::HierarchicalNSW<float> graph(&space, QFile::encodeName(ours).toStdString());
  const QString theirs = test::freshDir() + "/theirs.hnsw";
  graph.saveIndex(QFile::encodeName(theirs).toStdString());

  QFile a(ours), b(theirs);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  const QByteArray ourBytes = a.readAll();
  EXPECT_GT(ourBytes.size(), 400 * VectorIndex::kDefaultDimension * 4);
  EXPECT_TRUE(ourBytes == b.readAll());
}

}  // namespace

// A sample of how far the stored vectors lie from a query: of the groups
// asked for only, as many as asked for, all of them when fewer.
TEST(VectorIndexTest, ASampleOfDistancesTakesTheAskedGroupsOnly) {
  Filled f;
  fill(f, 1000, 2);
  const QList<float> q = test::unitVector(77);
  const auto distanceTo = [&](int label) {
    double dot = 0;
    for (qsizetype i = 0; i < q.size(); ++i) dot += double(q[i]) * f.vectors[std::size_t(label - 1)][i];
    return 1.0 - dot;
  };
  const auto heldBy = [&](float d, int group) {
    for (int label = group; label <= 1000; label += 2)
      if (std::abs(distanceTo(label) - d) < 1e-5) return true;
    return false;
  };
  std::size_t live = 0;
  const std::vector<std::int64_t> second{2};
  const std::vector<float> sample = f.index.sampleDistances(q.constData(), 100, &second, &live);
  EXPECT_EQ(live, 500u);
  ASSERT_EQ(sample.size(), 100u);
  for (float d : sample) EXPECT_TRUE(heldBy(d, 2)) << d;
  for (int label = 1; label <= 10; ++label) f.index.remove(label);
  EXPECT_EQ(f.index.sampleDistances(q.constData(), 5000, nullptr, &live).size(), 990u);
  EXPECT_EQ(live, 990u);
}
