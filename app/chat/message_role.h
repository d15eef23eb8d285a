#pragma once

#include <QString>

namespace vantrell {

// Who wrote a chat message shown on screen.
enum class MessageRole { user, ai };

// The role texts a stored chat message carries (its `role` column). They are
// stored data: never change them.
inline const QString kUserRole = QStringLiteral("user");
inline const QString kAiRole = QStringLiteral("ai");
inline const QString kSystemRole = QStringLiteral("system");

}  // namespace vantrell
