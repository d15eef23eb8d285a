#pragma once

#include "message_role.h"

#include <QDateTime>
#include <QString>

namespace vantrell {

// One message of the quick-chat conversation (in memory only, never stored).
// For a reply, text is what has arrived so far.
struct QuickChatMessage {
  QString id;  // "usr_" or "ast_" followed by milliseconds since the epoch
  QString text;
  MessageRole role = MessageRole::user;
  QDateTime timestamp;

  friend bool operator==(const QuickChatMessage&, const QuickChatMessage&) = default;
};

}  // namespace vantrell
