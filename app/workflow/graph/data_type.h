#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// What a port carries. The names are the JSON form of the workflow file, so
// they never change case or spelling.
enum class DataType { string, json, image, embedding, trigger, any };

// All values in declaration order.
const QList<DataType>& allDataTypes();
QString dataTypeName(DataType type);
// The value whose name equals the text exactly (case-sensitive), or nothing.
std::optional<DataType> tryDataTypeFromString(const QString& text);
// As above, but throws AppError when no name matches: there is no fallback.
DataType dataTypeFromString(const QString& text);

}  // namespace vantrell
