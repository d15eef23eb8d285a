#include "vector_index.h"

#include "platform/whole_file.h"

#include <QFile>

// hnswlib's hand-vectorised build prefetches the neighbour after the one it
// visits, and so reads one id past the end of a full link list: beyond the
// allocation of a node's upper layers (AddressSanitizer reports it on any
// graph large enough to fill one). That build is switched off; the distance,
// the only part of it that counts for speed, is vectorised below instead.
#define NO_MANUAL_VECTORIZATION
#include <hnswlib/hnswlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <queue>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace vantrell {
namespace {

// Graph parameters: 16 links per node (32 on the ground layer) and a
// construction list of 200 give recall above 0.95 at an 8-neighbour search
// list of 64 on clustered embedding-like data (see bench/vector_search).
constexpr std::size_t kLinks = 16;
constexpr std::size_t kConstructionBreadth = 200;
constexpr std::size_t kInitialCapacity = 1024;

// Puts the greatest distance on top of a priority queue, so that the worst hit kept so far is the
// one at hand to be replaced.
struct FartherFirst {
  bool operator()(const VectorIndex::Hit& a, const VectorIndex::Hit& b) const { return a.distance < b.distance; }
};

// Empties hnswlib's result queue, which gives the farthest hit first, and reverses it to nearest
// first. The queue is taken by value because reading it means popping it.
std::vector<VectorIndex::Hit> sortedHits(std::priority_queue<std::pair<float, hnswlib::labeltype>> queue) {
  std::vector<VectorIndex::Hit> hits;
  hits.reserve(queue.size());
  while (!queue.empty()) {
    hits.push_back({std::int64_t(queue.top().second), queue.top().first});
    queue.pop();
  }
  std::reverse(hits.begin(), hits.end());
  return hits;
}

// Cosine distance of unit vectors: 1 - inner product. Four lanes of four
// floats, which GCC and Clang turn into SSE (or NEON) without flags.
class CosineSpace final : public hnswlib::SpaceInterface<float> {
 public:
  explicit CosineSpace(std::size_t dimension) : m_dimension(dimension) {}
  std::size_t get_data_size() override { return m_dimension * sizeof(float); }
  hnswlib::DISTFUNC<float> get_dist_func() override { return &distance; }
  // The graph keeps this pointer, so the space must stay alive at the same address for as long as
  // the graph is used.
  void* get_dist_func_param() override { return &m_dimension; }

 private:
  // Unit vectors in the same direction give 0, perpendicular ones 1 and opposite ones 2. The
  // lengths are not checked here: other vectors give a number that is no cosine distance.
  static float distance(const void* a, const void* b, const void* parameter) {
    using Lane = float __attribute__((vector_size(16)));
    const auto* x = static_cast<const float*>(a);
    const auto* y = static_cast<const float*>(b);
    const std::size_t n = *static_cast<const std::size_t*>(parameter);
    // Written out: GCC at -O2 keeps a loop over an array of lanes in memory.
    Lane s0{}, s1{}, s2{}, s3{};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      Lane x0, x1, x2, x3, y0, y1, y2, y3;
      // memcpy loads floats from any address, while reading through a Lane pointer would need
      // 16-byte alignment.
      std::memcpy(&x0, x + i, sizeof x0);
      std::memcpy(&x1, x + i + 4, sizeof x1);
      std::memcpy(&x2, x + i + 8, sizeof x2);
      std::memcpy(&x3, x + i + 12, sizeof x3);
      std::memcpy(&y0, y + i, sizeof y0);
      std::memcpy(&y1, y + i + 4, sizeof y1);
      std::memcpy(&y2, y + i + 8, sizeof y2);
      std::memcpy(&y3, y + i + 12, sizeof y3);
      s0 += x0 * y0;
      s1 += x1 * y1;
      s2 += x2 * y2;
      s3 += x3 * y3;
    }
    const Lane s = (s0 + s1) + (s2 + s3);
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    // Takes the floats left over when the dimension is no multiple of 16: with 20, the loop above
    // covers 16 and this one the last 4.
    for (; i < n; ++i) sum += x[i] * y[i];
    return 1.0f - sum;
  }

  std::size_t m_dimension;
};

}  // namespace

VectorIndex::VectorIndex(int dimension)
    : m_dimension(dimension > 0 ? dimension : throw std::invalid_argument("A vector index needs a dimension above 0.")),
      m_space(std::make_unique<CosineSpace>(std::size_t(m_dimension))),
      m_graph(std::make_unique<Graph>(m_space.get(), kInitialCapacity, kLinks, kConstructionBreadth)) {}

// The hnswlib types are complete here, as the deleters of the unique_ptr members need.
VectorIndex::~VectorIndex() = default;

// Makes room for extra more vectors, at least doubling the capacity so that single adds seldom
// resize. A full graph of 1024 grows to 2048 for one more, but to 6024 for 5000 more. Removed
// vectors still occupy their slots and count as used.
void VectorIndex::reserve(std::size_t extra) {
  const std::size_t needed = m_graph->cur_element_count + extra;
  if (needed <= m_graph->max_elements_) return;
  m_graph->resizeIndex(std::max(needed, m_graph->max_elements_ * 2));
}

// Records the group of a newly inserted id. It must run once per new id, since each call adds a
// member entry and raises the live count. Ids skipped by the resize hold group 0 until their own
// call.
void VectorIndex::trackGroup(InternalId id, std::int64_t group) {
  if (m_groupOf.size() <= id) m_groupOf.resize(std::size_t(id) + 1, 0);
  m_groupOf[id] = group;
  m_members[group].push_back(id);
  ++m_liveCount[group];
}

// Inserts one vector of m_dimension floats. The label of a removed vector stays in the graph's
// lookup and is refused like a present one.
void VectorIndex::add(std::int64_t label, std::int64_t group, const float* vector) {
  if (contains(label) || m_graph->label_lookup_.count(hnswlib::labeltype(label)))
    throw std::invalid_argument("The vector index already holds this chunk.");
  reserve(1);
  m_graph->addPoint(vector, hnswlib::labeltype(label));
  trackGroup(m_graph->label_lookup_.at(hnswlib::labeltype(label)), group);
}

// Inserts many vectors with several threads; vectors holds them end to end, m_dimension floats
// each. Lengths and labels are checked before the first insertion, so a refused batch changes
// nothing. When an insertion itself fails, the vectors already in stay in, and the first error is
// rethrown.
void VectorIndex::addBatch(const std::vector<std::int64_t>& labels, const std::vector<std::int64_t>& groups,
                           const std::vector<float>& vectors, int threads) {
  if (groups.size() != labels.size() || vectors.size() != labels.size() * std::size_t(m_dimension))
    throw std::invalid_argument("addBatch: labels, groups and vectors differ in length.");
  for (std::int64_t label : labels)
    if (m_graph->label_lookup_.count(hnswlib::labeltype(label)))
      throw std::invalid_argument("The vector index already holds this chunk.");
  // All the room is made before the threads start, because resizing moves the memory they would be
  // writing to.
  reserve(labels.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic counter hands each position to one thread. After a failure the threads finish the
    // vector at hand and take no more.
    for (std::size_t i = next++; i < labels.size() && !failed; i = next++) {
      try {
        m_graph->addPoint(vectors.data() + i * std::size_t(m_dimension), hnswlib::labeltype(labels[i]));
      } catch (...) {
        // An exception leaving a std::thread would end the program. The exchange lets only the
        // first one be stored, and it is read after the joins, so it needs no lock.
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts one thread fewer than asked, since the calling thread works too; 1 or less starts none.
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // Groups are tracked for whatever went in, so the index stays coherent on failure.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto it = m_graph->label_lookup_.find(hnswlib::labeltype(labels[i]));
    if (it != m_graph->label_lookup_.end()) trackGroup(it->second, groups[i]);
  }
  if (failure) std::rethrow_exception(failure);
}

// Marks the vector as deleted and lowers its group's live count; its slot, label and member entry
// remain. Unknown or already removed labels are ignored, so the count falls once.
void VectorIndex::remove(std::int64_t label) {
  const auto it = m_graph->label_lookup_.find(hnswlib::labeltype(label));
  if (it == m_graph->label_lookup_.end() || m_graph->isMarkedDeleted(it->second)) return;
  const InternalId id = it->second;
  m_graph->markDelete(hnswlib::labeltype(label));
  --m_liveCount[m_groupOf[id]];
}

void VectorIndex::setGroup(std::int64_t label, std::int64_t group) {
  const auto it = m_graph->label_lookup_.find(hnswlib::labeltype(label));
  if (it == m_graph->label_lookup_.end() || m_graph->isMarkedDeleted(it->second)) return;
  const InternalId id = it->second;
  if (m_groupOf[id] == group) return;
  // The id stays in the old group's member list; the new m_groupOf entry is what makes searches
  // skip it there.
  --m_liveCount[m_groupOf[id]];
  m_groupOf[id] = group;
  m_members[group].push_back(id);
  ++m_liveCount[group];
}

bool VectorIndex::contains(std::int64_t label) const {
  const auto it = m_graph->label_lookup_.find(hnswlib::labeltype(label));
  return it != m_graph->label_lookup_.end() && !m_graph->isMarkedDeleted(it->second);
}

// The element count includes removed vectors: 10 added and 3 removed gives 7.
std::size_t VectorIndex::size() const { return m_graph->cur_element_count - m_graph->num_deleted_; }

std::vector<std::int64_t> VectorIndex::labels() const {
  std::vector<std::int64_t> out;
  out.reserve(size());
  for (const auto& [label, id] : m_graph->label_lookup_)
    if (!m_graph->isMarkedDeleted(id)) out.push_back(std::int64_t(label));
  return out;
}

// Gives 0 for an unknown label, which is also the group of everything just loaded. A removed label
// still answers with its last group.
std::int64_t VectorIndex::groupOf(std::int64_t label) const {
  const auto it = m_graph->label_lookup_.find(hnswlib::labeltype(label));
  return it == m_graph->label_lookup_.end() ? 0 : m_groupOf[it->second];
}

std::vector<VectorIndex::Hit> VectorIndex::search(const float* query, int k) const {
  if (k <= 0 || size() == 0) return {};
  // The breadth is a setting of the shared graph and outlasts the call, so each graph search sets
  // its own first.
  m_graph->setEf(std::max(m_ef, std::size_t(k)));
  return sortedHits(m_graph->searchKnn(query, std::size_t(k)));
}

// Measures every listed id that is neither removed nor refused by accept, and keeps the k nearest
// in a heap. With k = 2 and distances 0.5, 0.2, 0.4, the third replaces 0.5, leaving 0.2 and 0.4.
// On a tie with the worst hit, the earlier one stays.
template <typename Accept>
std::vector<VectorIndex::Hit> VectorIndex::scan(const float* query, int k, const std::vector<InternalId>& ids,
                                                Accept accept) const {
  if (k <= 0) return {};
  const auto distance = m_space->get_dist_func();
  void* param = m_space->get_dist_func_param();
  std::priority_queue<Hit, std::vector<Hit>, FartherFirst> best;
  for (InternalId id : ids) {
    if (m_graph->isMarkedDeleted(id) || !accept(id)) continue;
    const float d = distance(query, m_graph->getDataByInternalId(id), param);
    if (best.size() < std::size_t(k)) {
      best.push({std::int64_t(m_graph->getExternalLabel(id)), d});
    } else if (d < best.top().distance) {
      best.pop();
      best.push({std::int64_t(m_graph->getExternalLabel(id)), d});
    }
  }
  std::vector<Hit> hits;
  while (!best.empty()) {
    hits.push_back(best.top());
    best.pop();
  }
  std::reverse(hits.begin(), hits.end());
  return hits;
}

// Gathers the member lists of the groups as they stand, so the ids may include removed or moved
// vectors and callers must filter them. Only count is limited to live vectors.
std::vector<VectorIndex::InternalId> VectorIndex::liveIdsOfGroups(const std::vector<std::int64_t>& groups,
                                                                  std::size_t* count) const {
  std::vector<InternalId> ids;
  std::size_t live = 0;
  std::unordered_set<std::int64_t> seen;
  for (std::int64_t g : groups) {
    // A group named twice would otherwise be gathered and counted twice.
    if (!seen.insert(g).second) continue;
    const auto it = m_members.find(g);
    if (it == m_members.end()) continue;
    ids.insert(ids.end(), it->second.begin(), it->second.end());
    live += m_liveCount.at(g);
  }
  if (count) *count = live;
  return ids;
}

std::vector<VectorIndex::Hit> VectorIndex::searchGroups(const float* query, int k,
                                                        const std::vector<std::int64_t>& groups) const {
  if (k <= 0) return {};
  std::size_t allowed = 0;
  const std::vector<InternalId> ids = liveIdsOfGroups(groups, &allowed);
  if (allowed == 0) return {};
  const std::unordered_set<std::int64_t> wanted(groups.begin(), groups.end());
  // A member list may hold ids that moved to another group since.
  const auto inWanted = [&](InternalId id) { return wanted.count(m_groupOf[id]) > 0; };

  // Few allowed vectors, or a small share of all: scanning them is cheaper
  // than a graph search wide enough to meet k of them, and it is exact.
  const std::size_t total = size();
  // The second test holds below a twentieth of all vectors: of 100000, 4000 allowed ones are
  // scanned, while 6000 go to the graph if they exceed m_exactScanLimit.
  if (allowed <= m_exactScanLimit || allowed * 20 < total) return scan(query, k, ids, inWanted);

  // Wide enough to expect k allowed hits, then widened until they are found.
  std::size_t ef = std::max({m_ef, std::size_t(k), std::size_t(2.0 * k * double(total) / double(allowed))});
  // With k = 8 and 10000 of 100000 vectors allowed, the estimate is 2 * 8 * 10 = 160, used unless
  // m_ef is larger. Rounds that find too few go on to 640 and 2560; the next step, 10240, exceeds
  // the allowed count and ends in a scan.
  for (;;) {
    m_graph->setEf(ef);
    const std::vector<Hit> candidates = sortedHits(m_graph->searchKnn(query, ef));
    std::vector<Hit> hits;
    for (const Hit& h : candidates) {
      if (inWanted(m_graph->label_lookup_.at(hnswlib::labeltype(h.label)))) hits.push_back(h);
      // Candidates come nearest first, so the first k allowed ones are the nearest among them.
      if (hits.size() == std::size_t(k)) return hits;
    }
    if (hits.size() == allowed || ef >= total) return hits;
    ef *= 4;
    if (ef > allowed) return scan(query, k, ids, inWanted);
  }
}

std::vector<float> VectorIndex::sampleDistances(const float* query, std::size_t count,
                                                const std::vector<std::int64_t>* groups, std::size_t* live) const {
  std::vector<InternalId> ids;
  std::size_t allowed = size();
  if (groups) ids = liveIdsOfGroups(*groups, &allowed);
  if (live) *live = allowed;
  std::vector<float> out;
  if (count == 0 || allowed == 0) return out;
  const std::unordered_set<std::int64_t> wanted = groups ? std::unordered_set<std::int64_t>(groups->begin(), groups->end())
                                                         : std::unordered_set<std::int64_t>();
  const std::size_t places = groups ? ids.size() : std::size_t(m_graph->cur_element_count);
  const std::size_t step = std::max<std::size_t>(1, places / count);
  const auto distance = m_space->get_dist_func();
  void* param = m_space->get_dist_func_param();
  out.reserve(count);
  // Removed vectors are stepped over, so a sample may come out a little short.
  for (std::size_t i = 0; i < places && out.size() < count; i += step) {
    const InternalId id = groups ? ids[i] : InternalId(i);
    if (m_graph->isMarkedDeleted(id)) continue;
    if (groups && wanted.count(m_groupOf[id]) == 0) continue;
    out.push_back(distance(query, m_graph->getDataByInternalId(id), param));
  }
  return out;
}

// Internal ids run without gaps from 0, so counting up reaches every vector; the scan drops the
// removed ones.
std::vector<VectorIndex::Hit> VectorIndex::exactSearch(const float* query, int k) const {
  std::vector<InternalId> ids(m_graph->cur_element_count);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = InternalId(i);
  return scan(query, k, ids, [](InternalId) { return true; });
}

// Scans the groups whatever their size, where searchGroups may choose the graph.
std::vector<VectorIndex::Hit> VectorIndex::exactSearchGroups(const float* query, int k,
                                                             const std::vector<std::int64_t>& groups) const {
  const std::vector<InternalId> ids = liveIdsOfGroups(groups, nullptr);
  const std::unordered_set<std::int64_t> wanted(groups.begin(), groups.end());
  return scan(query, k, ids, [&](InternalId id) { return wanted.count(m_groupOf[id]) > 0; });
}

namespace {

// Collects the many small pieces of an index file into large writes, each
// checked: the first failure is kept with its reason and ends the writing.
class CheckedWriter {
 public:
  explicit CheckedWriter(QFile& file) : m_file(file) { m_block.reserve(kBlock); }

  void bytes(const char* data, std::size_t size) {
    if (m_error) return;
    if (m_block.size() + qsizetype(size) > kBlock) drain();
    if (qsizetype(size) >= kBlock) {
      put(QByteArrayView(data, qsizetype(size)));
    } else {
      m_block.append(data, qsizetype(size));
    }
  }
  template <typename T>
  void pod(const T& value) {
    bytes(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  // Writes what is left; the reason of the first failure, if any.
  std::optional<QString> finish() {
    drain();
    return m_error;
  }

 private:
  static constexpr qsizetype kBlock = 1 << 20;

  void drain() {
    if (!m_block.isEmpty()) put(m_block);
    m_block.clear();
  }
  void put(QByteArrayView data) {
    if (!m_error) m_error = writeAll(m_file, data);
  }

  QFile& m_file;
  QByteArray m_block;
  std::optional<QString> m_error;
};

}  // namespace

void VectorIndex::save(const QString& path) const {
  // hnswlib's saveIndex writes through an ofstream and never says when a
  // write failed: on a full disk it leaves a short file as if it were whole.
  // The same bytes in the same layout (the header fields in hnswlib's order,
  // the ground layer, then each vector's upper-layer links after their
  // length) are written here, every write checked.
  const auto failed = [](const QString& reason) {
    return std::runtime_error("Could not write the vector index file: " + reason.toStdString());
  };
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) throw failed(file.errorString());
  const Graph& g = *m_graph;
  CheckedWriter out(file);
  out.pod(g.offsetLevel0_);
  out.pod(g.max_elements_);
  out.pod(g.cur_element_count);
  out.pod(g.size_data_per_element_);
  out.pod(g.label_offset_);
  out.pod(g.offsetData_);
  out.pod(g.maxlevel_);
  out.pod(g.enterpoint_node_);
  out.pod(g.maxM_);
  out.pod(g.maxM0_);
  out.pod(g.M_);
  out.pod(g.mult_);
  out.pod(g.ef_construction_);
  out.bytes(g.data_level0_memory_, g.cur_element_count * g.size_data_per_element_);
  for (std::size_t i = 0; i < g.cur_element_count; ++i) {
    const unsigned int links =
        g.element_levels_[i] > 0 ? unsigned(g.size_links_per_element_ * std::size_t(g.element_levels_[i])) : 0;
    out.pod(links);
    if (links) out.bytes(g.linkLists_[i], links);
  }
  if (const std::optional<QString> error = out.finish()) throw failed(*error);
  if (!file.flush()) throw failed(file.errorString());
  if (::fsync(file.handle()) != 0) throw failed(QString::fromLocal8Bit(std::strerror(errno)));
}

// Reads a saved graph into a new index, whose own empty graph serves as the pattern for the
// expected layout. Every vector starts in group 0, so the caller has to restore the groups with
// setGroup.
std::unique_ptr<VectorIndex> VectorIndex::load(const QString& path, int dimension) {
  auto index = std::make_unique<VectorIndex>(dimension);
  // Built over the new index's space, so the graph's pointers into it remain valid once the graph
  // is moved in.
  auto graph = std::make_unique<Graph>(index->m_space.get(), QFile::encodeName(path).toStdString());
  if (graph->size_data_per_element_ != index->m_graph->size_data_per_element_ ||
      graph->data_size_ != std::size_t(dimension) * sizeof(float))
    throw std::runtime_error("The vector index file has another layout.");
  index->m_graph = std::move(graph);
  index->m_groupOf.assign(index->m_graph->cur_element_count, 0);
  // hnswlib's loading constructor counts deletions onto an uninitialised
  // counter; counted again here.
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < index->m_graph->cur_element_count; ++i) {
    index->m_members[0].push_back(InternalId(i));
    if (index->m_graph->isMarkedDeleted(InternalId(i)))
      ++deleted;
    else
      ++index->m_liveCount[0];
  }
  // size() subtracts this counter, so it has to match the marks in the graph.
  index->m_graph->num_deleted_ = deleted;
  return index;
}

std::size_t VectorIndex::memoryBytes() const {
  // The ground layer is allocated for the full capacity, so unused slots count as well. Each upper
  // level of a node adds one more link block.
  std::size_t bytes = m_graph->max_elements_ * m_graph->size_data_per_element_;
  for (std::size_t i = 0; i < m_graph->cur_element_count; ++i)
    bytes += std::size_t(m_graph->element_levels_[i]) * m_graph->size_links_per_element_;
  // An estimate of 32 bytes per label entry and 16 per id for the groups: 1000 vectors add 48000
  // bytes.
  bytes += m_graph->label_lookup_.size() * 32 + m_groupOf.size() * sizeof(std::int64_t) * 2;
  return bytes;
}

}  // namespace vantrell
