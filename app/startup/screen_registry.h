#pragma once

#include "core/provider.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace vantrell {

class HostWindow;
class ServiceContainer;

// Builds the widgets of the program by name: the root of each window mode
// and the page of each route. The UI fills one registry at start-up; start-up
// and the shell build from it, so neither names a widget class of a screen.
class ScreenRegistry {
 public:
  using Builder = std::function<QWidget*(ServiceContainer& container, HostWindow& window)>;

  // The roots of the two window modes; routes are named by their path.
  static inline const QString kMainWindow = QStringLiteral("window:main");
  static inline const QString kQuickChatWindow = QStringLiteral("window:quickChat");

  // A second builder for a name replaces the first.
  void add(const QString& name, Builder builder);
  // The new widget, without a parent; null when nothing is registered under the name.
  QWidget* build(const QString& name, ServiceContainer& container, HostWindow& window) const;

 private:
  QHash<QString, Builder> m_builders;
};

// The registry the window was started with; preset by start-up.
extern const Provider<ScreenRegistry> screenRegistryProvider;

}  // namespace vantrell
