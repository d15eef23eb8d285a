#pragma once

#include "core/notifier.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

class PreferencesStore;

// Whether the first-run setup is still due ("is_first_run"; missing = true).
class OnboardingNotifier : public StateNotifier<bool> {
 public:
  static inline const QString kKey = QStringLiteral("is_first_run");

  explicit OnboardingNotifier(std::shared_ptr<PreferencesStore> store);

  bool isDue() const { return state(); }

  // Stores false and waits for the write before publishing, so a crash right
  // after never brings the setup back.
  QCoro::Task<void> completeOnboarding();

 private:
  std::shared_ptr<PreferencesStore> m_store;
};

}  // namespace vantrell
