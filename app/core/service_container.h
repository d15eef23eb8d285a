#pragma once

#include "async_value.h"
#include "notifier.h"
#include "provider.h"

#include "app_error.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace vantrell {

class ServiceContainer;

// What a provider's create function gets: reads and watches of other entries,
// and release actions for the entry being built.
class Ref {
 public:
  // Reads an entry and rebuilds the current one whenever it is replaced (or,
  // for a notifier, whenever it publishes a new state).
  template <typename T>
  std::shared_ptr<T> watch(const Provider<T>& provider);
  // Reads an entry once, without a rebuild relation.
  template <typename T>
  std::shared_ptr<T> read(const Provider<T>& provider);
  // Runs when the entry is released: before a rebuild and when the container ends.
  void onDispose(std::function<void()> release);
  // The handle for services that read entries later, when they need them.
  ServiceContainer& container() { return *m_container; }

 private:
  friend class ServiceContainer;
  Ref(ServiceContainer* container, ProviderKey self) : m_container(container), m_self(std::move(self)) {}
  ServiceContainer* m_container;
  ProviderKey m_self;
};

// One per window instance: holds every long-lived service and state holder.
// Entries are created on first read and owned here; an entry watching another
// is released (its release actions run first) when that one is replaced and
// built again on its next read. Not thread-safe: used on the UI thread only.
class ServiceContainer : public QObject {
  Q_OBJECT
 public:
  explicit ServiceContainer(QObject* parent = nullptr);
  ~ServiceContainer() override;

  template <typename T>
  std::shared_ptr<T> read(const Provider<T>& provider) {
    return readEntry(provider, nullptr);
  }

  // The entry's current value, or null when it has not been created. Never creates.
  template <typename T>
  std::shared_ptr<T> peek(const Provider<T>& provider) const {
    const auto it = m_entries.constFind(provider.key());
    if (it == m_entries.constEnd() || it->creating) return nullptr;
    return std::static_pointer_cast<T>(it->value);
  }

  // Supplies an entry's value from outside (start-up does so for the preferences store).
  template <typename T>
  void preset(const Provider<T>& provider, std::shared_ptr<T> value) {
    invalidate(provider.key());
    Entry& e = m_entries[provider.key()];
    e.name = provider.name();
    e.order = ++m_nextOrder;
    e.preset = true;
    e.value = value;
    connectNotifier(provider.key(), value.get());
  }

  bool isCreated(const ProviderKey& key) const;
  template <typename T>
  bool isCreated(const Provider<T>& provider) const { return isCreated(provider.key()); }

  // Releases the entry and, first, everything that watches it; listeners of
  // each released entry are told. The entry is built anew on its next read.
  void invalidate(const ProviderKey& key);
  template <typename T>
  void invalidate(const Provider<T>& provider) { invalidate(provider.key()); }

  // Calls listener (while receiver lives) each time the entry is replaced:
  // released for a rebuild, or, for a notifier, when it publishes a new state.
  void listen(const ProviderKey& key, QObject* receiver, std::function<void()> listener);
  template <typename T>
  void listen(const Provider<T>& provider, QObject* receiver, std::function<void()> listener) {
    listen(provider.key(), receiver, std::move(listener));
  }

  // Releases every entry, the most recently created first. Runs on destruction too.
  void dispose();

  // Number of entries currently created (presets included).
  int size() const { return static_cast<int>(m_entries.size()); }

 private:
  friend class Ref;

  struct Entry {
    const char* name = "";
    std::shared_ptr<void> value;
    std::vector<std::function<void()>> releases;
    QSet<ProviderKey> dependents;    // entries that watch this one
    QSet<ProviderKey> dependencies;  // entries this one watches
    QMetaObject::Connection notifierConnection;
    quint64 order = 0;
    bool creating = false;
    bool preset = false;
  };

  struct Listener {
    QPointer<QObject> receiver;
    std::function<void()> fn;
  };

  template <typename T>
  std::shared_ptr<T> readEntry(const Provider<T>& provider, const ProviderKey* watcher) {
    const ProviderKey& key = provider.key();
    auto it = m_entries.find(key);
    if (it != m_entries.end() && it->creating)
      throw AppError(QStringLiteral("Circular dependency while building ") + QString::fromUtf8(provider.name()));
    if (it == m_entries.end()) {
      beginCreate(key, provider.name());
      std::shared_ptr<T> value;
      try {
        Ref ref(this, key);
        value = provider.create(ref);
      } catch (...) {
        abortCreate(key);
        throw;
      }
      finishCreate(key, value);
      connectNotifier(key, value.get());
      it = m_entries.find(key);
    }
    if (watcher) link(key, *watcher);
    return std::static_pointer_cast<T>(it->value);
  }

  template <typename V>
  void connectNotifier(const ProviderKey& key, V* value) {
    if constexpr (std::is_base_of_v<NotifierBase, V>) {
      if (value) m_entries[key].notifierConnection = connect(value, &NotifierBase::changed, this, [this, key] { onNotifierChanged(key); });
    }
  }

  void beginCreate(const ProviderKey& key, const char* name);
  void abortCreate(const ProviderKey& key);
  void finishCreate(const ProviderKey& key, std::shared_ptr<void> value);
  void link(const ProviderKey& dependency, const ProviderKey& dependent);
  void addRelease(const ProviderKey& key, std::function<void()> release);
  void onNotifierChanged(const ProviderKey& key);
  void notify(const ProviderKey& key);
  void releaseEntry(const ProviderKey& key, QList<ProviderKey>& released);

  QHash<ProviderKey, Entry> m_entries;
  QHash<ProviderKey, QList<Listener>> m_listeners;
  quint64 m_nextOrder = 0;
  bool m_disposing = false;
};

template <typename T>
std::shared_ptr<T> Ref::watch(const Provider<T>& provider) {
  return m_container->readEntry(provider, &m_self);
}

template <typename T>
std::shared_ptr<T> Ref::read(const Provider<T>& provider) {
  return m_container->readEntry(provider, nullptr);
}

inline void Ref::onDispose(std::function<void()> release) { m_container->addRelease(m_self, std::move(release)); }

// The entry value of an asynchronously computed provider: its AsyncValue state
// and a way to await the loaded value. Emits changed() when the load settles.
template <typename T>
class AsyncEntry : public NotifierBase, public std::enable_shared_from_this<AsyncEntry<T>> {
 public:
  using Release = std::function<void(T&)>;

  explicit AsyncEntry(Release release) : m_release(std::move(release)) {}
  ~AsyncEntry() override = default;

  const AsyncValue<T>& state() const { return m_state; }
  // The loaded value, or null while loading or after a failed load.
  std::shared_ptr<T> valueOrNull() const { return m_state.value(); }

  // Waits until the load has settled; throws the load's error.
  QCoro::Task<std::shared_ptr<T>> future() {
    auto self = this->shared_from_this();
    while (self->m_state.isLoading()) co_await qCoro(self.get(), &NotifierBase::changed);
    if (self->m_exception) std::rethrow_exception(self->m_exception);
    co_return self->m_state.value();
  }

  // Called by the container's release: the loaded value is released now, a
  // load still running is released as soon as it finishes.
  void release() {
    m_released = true;
    if (m_state.hasValue() && m_release) m_release(*m_state.value());
  }

  void start(QCoro::Task<std::shared_ptr<T>> load) { run(this->shared_from_this(), std::move(load)); }

 private:
  static QCoro::Task<void> run(std::shared_ptr<AsyncEntry> self, QCoro::Task<std::shared_ptr<T>> load) {
    try {
      auto value = co_await std::move(load);
      if (!value) throw AppError(QStringLiteral("The value could not be loaded."));
      self->m_state = AsyncValue<T>::data(value);
      if (self->m_released && self->m_release) self->m_release(*value);
    } catch (const std::exception& e) {
      self->m_exception = std::current_exception();
      self->m_state = AsyncValue<T>::error(errorText(e));
    }
    emit self->changed();
  }

  Release m_release;
  AsyncValue<T> m_state = AsyncValue<T>::loading();
  std::exception_ptr m_exception;
  bool m_released = false;
};

template <typename T>
using AsyncProvider = Provider<AsyncEntry<T>>;

// Declares an asynchronously loaded entry. `load` runs synchronously up to its
// first suspension: it must take from the Ref what it needs (watches included)
// and hand plain values to the coroutine it returns. `release` runs on the
// loaded value when the entry is released.
template <typename T>
AsyncProvider<T> makeAsyncProvider(const char* name, std::function<QCoro::Task<std::shared_ptr<T>>(Ref&)> load,
                                   typename AsyncEntry<T>::Release release = {}) {
  return AsyncProvider<T>(name, [load = std::move(load), release = std::move(release)](Ref& ref) {
    auto entry = std::make_shared<AsyncEntry<T>>(release);
    ref.onDispose([weak = std::weak_ptr<AsyncEntry<T>>(entry)] {
      if (auto e = weak.lock()) e->release();
    });
    entry->start(load(ref));
    return entry;
  });
}

template <typename T>
Provider<T> Provider<T>::presetOnly(const char* name, QString missingMessage) {
  return Provider<T>(name, [missingMessage](Ref&) -> std::shared_ptr<T> { throw AppError(missingMessage); });
}

}  // namespace vantrell
