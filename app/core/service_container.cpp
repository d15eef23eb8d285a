/*
 * Keeps built entries in a map with the watch links recorded at both ends, so that releasing one
 * entry takes its watchers along. A build runs beginCreate, the provider's create function, then
 * finishCreate or, on an exception, abortCreate. Changes arrive through invalidate or
 * onNotifierChanged; both finish releasing before they call a listener, so a listener that reads
 * again gets a rebuilt entry, not a stale one.
 */
#include "service_container.h"

#include <QtDebug>

#include <algorithm>

namespace vantrell {

ServiceContainer::ServiceContainer(QObject* parent) : QObject(parent) {}

ServiceContainer::~ServiceContainer() { dispose(); }

bool ServiceContainer::isCreated(const ProviderKey& key) const {
  const auto it = m_entries.constFind(key);
  return it != m_entries.constEnd() && !it->creating;
}

void ServiceContainer::beginCreate(const ProviderKey& key, const char* name) {
  if (m_disposing) throw AppError(QStringLiteral("The container has ended; cannot build ") + QString::fromUtf8(name));
  Entry& e = m_entries[key];
  e.name = name;
  e.creating = true;
}

// Goes through releaseEntry so that release actions registered before the failure still run and
// links to dependencies are undone.
void ServiceContainer::abortCreate(const ProviderKey& key) {
  QList<ProviderKey> released;
  releaseEntry(key, released);
}

void ServiceContainer::finishCreate(const ProviderKey& key, std::shared_ptr<void> value) {
  Entry& e = m_entries[key];
  e.value = std::move(value);
  e.creating = false;
  // A dependency finishes before the entry that reads it during its build, so it gets the lower
  // number: if A reads B, B gets 1 and A gets 2, and dispose() releases A first.
  e.order = ++m_nextOrder;
}

void ServiceContainer::link(const ProviderKey& dependency, const ProviderKey& dependent) {
  if (dependency == dependent) return;
  auto dep = m_entries.find(dependency);
  auto watcher = m_entries.find(dependent);
  if (dep == m_entries.end() || watcher == m_entries.end()) return;
  dep->dependents.insert(dependent);
  watcher->dependencies.insert(dependency);
}

void ServiceContainer::addRelease(const ProviderKey& key, std::function<void()> release) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  it->releases.push_back(std::move(release));
}

void ServiceContainer::releaseEntry(const ProviderKey& keyRef, QList<ProviderKey>& released) {
  // A copy: the caller's key may be the one stored in the entry erased below.
  const ProviderKey key = keyRef;
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  // Watchers go first: they may still use this entry in their release actions.
  const QSet<ProviderKey> dependents = it->dependents;
  for (const ProviderKey& d : dependents) releaseEntry(d, released);

  // Looked up again because the recursion erases from the hash, which invalidates the iterator.
  it = m_entries.find(key);
  if (it == m_entries.end()) return;
  Entry entry = std::move(*it);
  m_entries.erase(it);
  // The value may outlive its entry through other shared pointers; its signals must no longer act
  // on this key.
  QObject::disconnect(entry.notifierConnection);
  for (const ProviderKey& dep : std::as_const(entry.dependencies)) {
    auto d = m_entries.find(dep);
    if (d != m_entries.end()) d->dependents.remove(key);
  }
  // Release actions run in reverse order of registration, like destructors.
  for (auto r = entry.releases.rbegin(); r != entry.releases.rend(); ++r) {
    try {
      (*r)();
    } catch (const std::exception& e) {
      qWarning().noquote() << "Release of" << entry.name << "failed:" << errorText(e);
    }
  }
  if (!entry.creating) released.append(key);
}

void ServiceContainer::invalidate(const ProviderKey& key) {
  QList<ProviderKey> released;
  releaseEntry(key, released);
  for (const ProviderKey& k : std::as_const(released)) notify(k);
}

// The notifier's own entry stays, since it holds the new state itself; its watchers are released
// to be rebuilt.
void ServiceContainer::onNotifierChanged(const ProviderKey& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  QList<ProviderKey> released;
  const QSet<ProviderKey> dependents = it->dependents;
  for (const ProviderKey& d : dependents) releaseEntry(d, released);
  notify(key);
  for (const ProviderKey& k : std::as_const(released)) notify(k);
}

void ServiceContainer::listen(const ProviderKey& key, QObject* receiver, std::function<void()> listener) {
  m_listeners[key].append(Listener{QPointer<QObject>(receiver), std::move(listener)});
}

void ServiceContainer::notify(const ProviderKey& key) {
  if (m_disposing) return;
  auto it = m_listeners.find(key);
  if (it == m_listeners.end()) return;
  it->erase(std::remove_if(it->begin(), it->end(), [](const Listener& l) { return l.receiver.isNull(); }), it->end());
  const QList<Listener> listeners = *it;  // a listener may add listeners
  for (const Listener& l : listeners)
    if (l.receiver) l.fn();
}

void ServiceContainer::dispose() {
  if (m_disposing) return;
  // From here beginCreate refuses new builds and notify stays silent, so a release action cannot
  // have an entry built again.
  m_disposing = true;
  while (!m_entries.isEmpty()) {
    // Searched anew each round, because one release can remove several entries.
    auto newest = std::max_element(m_entries.begin(), m_entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
    QList<ProviderKey> released;
    releaseEntry(newest.key(), released);
  }
  m_listeners.clear();
  m_disposing = false;
}

}  // namespace vantrell
