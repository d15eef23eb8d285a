/*
 * Maps port directions to their names and back. The name lookup walks the list of values and
 * compares the result of portDirectionName, so a new direction must be added to both the list and
 * the switch before its name can be read.
 */
#include "port_direction.h"

#include "core/app_error.h"

namespace vantrell {

const QList<PortDirection>& allPortDirections() {
  static const QList<PortDirection> all = {PortDirection::input, PortDirection::output};
  return all;
}

QString portDirectionName(PortDirection direction) {
  switch (direction) {
    case PortDirection::input: return QStringLiteral("input");
    case PortDirection::output: return QStringLiteral("output");
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return QStringLiteral("input");
}

std::optional<PortDirection> tryPortDirectionFromString(const QString& text) {
  for (PortDirection direction : allPortDirections())
    if (portDirectionName(direction) == text) return direction;
  return std::nullopt;
}

PortDirection portDirectionFromString(const QString& text) {
  if (auto direction = tryPortDirectionFromString(text)) return *direction;
  throw AppError(QStringLiteral("Unknown port direction \"%1\"").arg(text));
}

}  // namespace vantrell
