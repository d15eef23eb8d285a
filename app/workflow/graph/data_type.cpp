/*
 * Maps the port data types to their names and back. dataTypeName() holds the only table of names,
 * and the reverse lookup scans allDataTypes() and compares against it, so the two directions
 * cannot drift apart.
 */
#include "data_type.h"

#include "core/app_error.h"

namespace vantrell {

const QList<DataType>& allDataTypes() {
  // A new enumerator must be added here too, or its name could be written but not read back.
  static const QList<DataType> all = {DataType::string, DataType::json,    DataType::image,
                                      DataType::embedding, DataType::trigger, DataType::any};
  return all;
}

QString dataTypeName(DataType type) {
  switch (type) {
    case DataType::string: return QStringLiteral("string");
    case DataType::json: return QStringLiteral("json");
    case DataType::image: return QStringLiteral("image");
    case DataType::embedding: return QStringLiteral("embedding");
    case DataType::trigger: return QStringLiteral("trigger");
    case DataType::any: return QStringLiteral("any");
  }
  // Reached only by a value outside the enumerators.
  return QStringLiteral("any");
}

std::optional<DataType> tryDataTypeFromString(const QString& text) {
  for (DataType type : allDataTypes())
    if (dataTypeName(type) == text) return type;
  return std::nullopt;
}

DataType dataTypeFromString(const QString& text) {
  if (auto type = tryDataTypeFromString(text)) return *type;
  throw AppError(QStringLiteral("Unknown data type \"%1\"").arg(text));
}

}  // namespace vantrell
