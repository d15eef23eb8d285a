#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// The names are the JSON form of the workflow file.
enum class PortDirection { input, output };

const QList<PortDirection>& allPortDirections();
QString portDirectionName(PortDirection direction);
// The value whose name equals the text exactly (case-sensitive), or nothing.
std::optional<PortDirection> tryPortDirectionFromString(const QString& text);
// As above, but throws AppError when no name matches: there is no fallback.
PortDirection portDirectionFromString(const QString& text);

}  // namespace vantrell
