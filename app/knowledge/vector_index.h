#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace hnswlib {
template <typename T>
class HierarchicalNSW;
template <typename T>
class SpaceInterface;
}  // namespace hnswlib

namespace vantrell {

// The in-memory nearest-neighbour index of the knowledge base: HNSW over unit
// vectors with inner product, so a hit's distance is the cosine distance
// 1 − dot. Each vector carries a label (the chunk id) and a group (the
// bookshelf id its document belongs to), so that searches restricted to some
// bookshelves need no lookup outside the index.
//
// Restricted searches: when the allowed vectors are few (absolutely, or as a
// share of all), an exact scan over them; otherwise HNSW with a candidate list
// widened until enough allowed hits are found. Either way the answer is exact
// for small shelves and approximate for large ones only where the plain search
// is too.
//
// Not thread-safe: one thread uses it (the vector store's worker). Only
// addBatch uses more threads, internally.
class VectorIndex {
 public:
  // The length of the vectors of the default embedding model, and of every
  // vector stored before stores recorded their length.
  static constexpr int kDefaultDimension = 384;
  // Vectors of the allowed groups at or below which a restricted search scans them all.
  static constexpr std::size_t kExactScanLimit = 20000;

  struct Hit {
    std::int64_t label;
    float distance;
  };

  // An empty index of vectors with `dimension` values.
  explicit VectorIndex(int dimension = kDefaultDimension);
  ~VectorIndex();
  VectorIndex(const VectorIndex&) = delete;
  VectorIndex& operator=(const VectorIndex&) = delete;

  int dimension() const { return m_dimension; }

  // Adds one vector of dimension() floats (expected unit length). A label
  // already present is refused (std::invalid_argument).
  void add(std::int64_t label, std::int64_t group, const float* vector);
  // Adds many at once, in parallel on `threads` threads; vectors holds
  // labels.size() × dimension() floats.
  void addBatch(const std::vector<std::int64_t>& labels, const std::vector<std::int64_t>& groups,
                const std::vector<float>& vectors, int threads);
  // Removes a label; unknown labels are ignored.
  void remove(std::int64_t label);
  // Moves a label to another group (its document changed bookshelf).
  void setGroup(std::int64_t label, std::int64_t group);

  bool contains(std::int64_t label) const;
  // Live (not removed) vectors.
  std::size_t size() const;
  // Every live label, in no particular order.
  std::vector<std::int64_t> labels() const;
  std::int64_t groupOf(std::int64_t label) const;

  // The k nearest vectors, nearest first.
  std::vector<Hit> search(const float* query, int k) const;
  // The k nearest among the vectors of the given groups, nearest first.
  std::vector<Hit> searchGroups(const float* query, int k, const std::vector<std::int64_t>& groups) const;
  // The distances of the query to up to `count` of the live vectors (of the
  // given groups, or of all), taken at even steps through the index: how
  // far the stored vectors lie from it in general. `live`, when given,
  // receives how many vectors the sample stands for.
  std::vector<float> sampleDistances(const float* query, std::size_t count,
                                     const std::vector<std::int64_t>* groups = nullptr,
                                     std::size_t* live = nullptr) const;
  // The k nearest by exhaustive scan (for measuring recall).
  std::vector<Hit> exactSearch(const float* query, int k) const;
  std::vector<Hit> exactSearchGroups(const float* query, int k, const std::vector<std::int64_t>& groups) const;

  // Allowed vectors at or below which restricted searches scan (tests lower it).
  void setExactScanLimit(std::size_t limit) { m_exactScanLimit = limit; }

  // Writes the graph and vectors to path (groups are not written: the
  // store knows them). Throws on an I/O error.
  void save(const QString& path) const;
  // Reads a file written by save(); every label is put in group 0 until
  // setGroup. Throws when the file cannot be read or is not an index of
  // vectors with `dimension` values.
  static std::unique_ptr<VectorIndex> load(const QString& path, int dimension);

  // Bytes held by the graph and its vectors (an estimate, for benchmarks).
  std::size_t memoryBytes() const;

 private:
  using Graph = hnswlib::HierarchicalNSW<float>;
  using InternalId = unsigned int;

  void reserve(std::size_t extra);
  void trackGroup(InternalId id, std::int64_t group);
  template <typename Accept>
  std::vector<Hit> scan(const float* query, int k, const std::vector<InternalId>& ids, Accept accept) const;
  std::vector<InternalId> liveIdsOfGroups(const std::vector<std::int64_t>& groups, std::size_t* count) const;

  int m_dimension;
  std::unique_ptr<hnswlib::SpaceInterface<float>> m_space;
  std::unique_ptr<Graph> m_graph;
  // By internal id: the group of each stored vector (removed ones keep theirs).
  std::vector<std::int64_t> m_groupOf;
  // Per group: internal ids ever added to it (removed ones skipped on use)
  // and the number still live.
  std::unordered_map<std::int64_t, std::vector<InternalId>> m_members;
  std::unordered_map<std::int64_t, std::size_t> m_liveCount;
  std::size_t m_ef = 64;
  std::size_t m_exactScanLimit = kExactScanLimit;
};

}  // namespace vantrell
