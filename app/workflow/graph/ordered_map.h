#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

namespace vantrell {

// A text-keyed map that remembers insertion order. The order is meaningful for
// a workflow: it breaks ties in the run order and decides which of two edges
// into one port wins, and the JSON form writes members in this order.
// A value type: copies are independent, as the immutable records need.
template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<QString, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert(e.first, e.second);
  }

  qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
  bool isEmpty() const { return m_entries.empty(); }
  bool contains(const QString& key) const { return m_index.contains(key); }

  // Null when the key is absent.
  const V* find(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.constEnd() ? nullptr : &m_entries[static_cast<size_t>(*it)].second;
  }
  V value(const QString& key, const V& fallback = V()) const {
    const V* v = find(key);
    return v ? *v : fallback;
  }

  // An existing key keeps its place and gets the new value; a new key goes last.
  void insert(const QString& key, V value) {
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
      m_entries[static_cast<size_t>(*it)].second = std::move(value);
      return;
    }
    m_index.insert(key, size());
    m_entries.emplace_back(key, std::move(value));
  }

  bool remove(const QString& key) {
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd()) return false;
    const qsizetype at = *it;
    m_entries.erase(m_entries.begin() + at);
    m_index.remove(key);
    for (qsizetype i = at; i < size(); ++i) m_index[m_entries[static_cast<size_t>(i)].first] = i;
    return true;
  }

  QList<QString> keys() const {
    QList<QString> out;
    out.reserve(size());
    for (const Entry& e : m_entries) out.append(e.first);
    return out;
  }
  QList<V> values() const {
    QList<V> out;
    out.reserve(size());
    for (const Entry& e : m_entries) out.append(e.second);
    return out;
  }

  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }

  // Order-sensitive: the same entries in another order are a different map.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.m_entries == b.m_entries; }

 private:
  std::vector<Entry> m_entries;
  QHash<QString, qsizetype> m_index;  // key -> position in m_entries
};

}  // namespace vantrell
