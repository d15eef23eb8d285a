#pragma once

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vantrell {

class Ref;

// Identity of a container entry: the provider object it was declared by, plus
// the argument for members of a provider family.
struct ProviderKey {
  const void* id = nullptr;
  QString arg;

  friend bool operator==(const ProviderKey& a, const ProviderKey& b) { return a.id == b.id && a.arg == b.arg; }
};

inline size_t qHash(const ProviderKey& key, size_t seed = 0) {
  return qHashMulti(seed, reinterpret_cast<quintptr>(key.id), key.arg);
}

// Declares a container entry of type T: its name and how it is built. Declared
// once (as a constant) and used as the key for reading; copies keep the key.
template <typename T>
class Provider {
 public:
  using Value = T;
  using Create = std::function<std::shared_ptr<T>(Ref&)>;

  Provider(const char* name, Create create) : m_name(name), m_create(std::move(create)) { m_key.id = this; }
  Provider(const Provider&) = default;
  Provider& operator=(const Provider&) = default;

  // An entry that only exists when start-up presets it; reading it in a
  // container where it was not preset fails with the given message.
  static Provider presetOnly(const char* name, QString missingMessage);

  const char* name() const { return m_name; }
  const ProviderKey& key() const { return m_key; }
  std::shared_ptr<T> create(Ref& ref) const { return m_create(ref); }

 private:
  template <typename, typename>
  friend class ProviderFamily;
  Provider(const char* name, ProviderKey key, Create create)
      : m_name(name), m_key(std::move(key)), m_create(std::move(create)) {}

  const char* m_name;
  ProviderKey m_key;
  Create m_create;
};

// A provider per argument (one entry per chat session id, say).
template <typename T, typename Arg>
class ProviderFamily {
 public:
  using Create = std::function<std::shared_ptr<T>(Ref&, const Arg&)>;

  ProviderFamily(const char* name, Create create) : m_name(name), m_create(std::move(create)) {}
  ProviderFamily(const ProviderFamily&) = delete;

  Provider<T> operator()(const Arg& arg) const {
    ProviderKey key{this, QVariant::fromValue(arg).toString()};
    return Provider<T>(m_name, std::move(key), [create = m_create, arg](Ref& ref) { return create(ref, arg); });
  }

 private:
  const char* m_name;
  Create m_create;
};

}  // namespace vantrell
