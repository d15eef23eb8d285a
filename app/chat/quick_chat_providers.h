#pragma once

#include "core/provider.h"

namespace vantrell {

class QuickChatNotifier;

// Entries that reach their own window (its channel ends), so they exist only
// in a container that belongs to a window instance.

// The quick-chat conversation, on the quick-chat window's channel end.
extern const Provider<QuickChatNotifier> quickChatProvider;

}  // namespace vantrell
