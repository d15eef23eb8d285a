#pragma once

namespace vantrell {

// Who wrote a chat message shown on screen.
enum class MessageRole { user, ai };

}  // namespace vantrell
