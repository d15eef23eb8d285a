#pragma once

#include <QObject>

#include <utility>

namespace vantrell {

// A state holder: keeps the current immutable record and replaces it whole.
// Every replacement emits changed(); container entries that watch a notifier
// are rebuilt on it.
class NotifierBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void changed();
};

template <typename State>
class StateNotifier : public NotifierBase {
 public:
  explicit StateNotifier(State initial, QObject* parent = nullptr)
      : NotifierBase(parent), m_state(std::move(initial)) {}

  const State& state() const { return m_state; }

 protected:
  void setState(State next) {
    m_state = std::move(next);
    emit changed();
  }

 private:
  State m_state;
};

}  // namespace vantrell
