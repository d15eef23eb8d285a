/*
 * Converts a Port to and from its JSON object and builds changed copies of it. Reading goes member
 * by member and stops at the first one that breaks a rule, passing on the path of that member so
 * the error can point at it. Both enumerations travel as names, and the same name functions serve
 * writing, matching and the error text.
 */
#include "port.h"

#include "workflow/formats/json_reading.h"

namespace vantrell {

using namespace json_reading;

namespace {

// Lists the accepted names for an error message; for the port directions the result is "input",
// "output" with the quotes included.
template <typename E>
QString quotedNames(const QList<E>& values, QString (*name)(E)) {
  QStringList names;
  for (E v : values) names.append(QLatin1Char('"') + name(v) + QLatin1Char('"'));
  return names.join(QStringLiteral(", "));
}

}  // namespace

Port Port::copyWith(const Patch& p) const {
  Port n = *this;
  if (p.id) n.id = *p.id;
  if (p.name) n.name = *p.name;
  if (p.direction) n.direction = *p.direction;
  if (p.dataType) n.dataType = *p.dataType;
  return n;
}

nlohmann::ordered_json Port::toMap() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["id"] = toStd(id);
  map["name"] = toStd(name);
  map["direction"] = toStd(portDirectionName(direction));
  map["dataType"] = toStd(dataTypeName(dataType));
  return map;
}

Port Port::fromMap(const nlohmann::ordered_json& map, const QString& path) {
  requireObject(map, path);
  Port port;
  port.id = stringMember(map, "id", path);
  port.name = stringMember(map, "name", path);

  const QString direction = stringMember(map, "direction", path);
  const auto parsedDirection = tryPortDirectionFromString(direction);
  // The optional is dereferenced right after this check, so the code relies on fail not returning.
  if (!parsedDirection)
    fail(childPath(path, QStringLiteral("direction")),
         QStringLiteral("must be one of %1, got \"%2\"").arg(quotedNames(allPortDirections(), portDirectionName), direction));
  port.direction = *parsedDirection;

  const QString dataType = stringMember(map, "dataType", path);
  const auto parsedType = tryDataTypeFromString(dataType);
  if (!parsedType)
    fail(childPath(path, QStringLiteral("dataType")),
         QStringLiteral("must be one of %1, got \"%2\"").arg(quotedNames(allDataTypes(), dataTypeName), dataType));
  port.dataType = *parsedType;
  return port;
}

}  // namespace vantrell
