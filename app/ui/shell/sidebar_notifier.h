#pragma once

#include "core/notifier.h"
#include "core/provider.h"

namespace vantrell {

// Whether the sidebar is expanded. Starts expanded on every run; not stored.
class SidebarNotifier : public StateNotifier<bool> {
 public:
  SidebarNotifier() : StateNotifier<bool>(true) {}
  bool isExpanded() const { return state(); }
  void toggle() { setState(!state()); }
};

extern const Provider<SidebarNotifier> sidebarProvider;

}  // namespace vantrell
