#pragma once

#include "notifier.h"

namespace vantrell {

// A state holder of one plain value (a selection, a search text) that anyone
// holding it may replace.
template <typename T>
class ValueNotifier : public StateNotifier<T> {
 public:
  explicit ValueNotifier(T initial = T()) : StateNotifier<T>(std::move(initial)) {}

  void set(T value) {
    if (value == this->state()) return;
    this->setState(std::move(value));
  }
};

}  // namespace vantrell
