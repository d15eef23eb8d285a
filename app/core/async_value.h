#pragma once

#include "notifier.h"

#include <QString>

#include <memory>
#include <optional>

namespace vantrell {

// The state of an asynchronously computed value: still loading, failed with an
// error text, or loaded.
template <typename T>
class AsyncValue {
 public:
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(std::shared_ptr<T> value) {
    AsyncValue v;
    v.m_value = std::move(value);
    return v;
  }
  static AsyncValue error(QString text) {
    AsyncValue v;
    v.m_error = std::move(text);
    return v;
  }

  bool isLoading() const { return !m_value && !m_error; }
  bool hasError() const { return m_error.has_value(); }
  bool hasValue() const { return m_value != nullptr; }
  // The loaded value, or null while loading or after a failure.
  const std::shared_ptr<T>& value() const { return m_value; }
  QString error() const { return m_error.value_or(QString()); }

 private:
  AsyncValue() = default;
  std::shared_ptr<T> m_value;
  std::optional<QString> m_error;
};

}  // namespace vantrell
