/*
 * Creates the sidebar state without reading any other provider.
 */
#include "sidebar_notifier.h"

namespace vantrell {

const Provider<SidebarNotifier> sidebarProvider("sidebarProvider",
                                                [](Ref&) { return std::make_shared<SidebarNotifier>(); });

}  // namespace vantrell
