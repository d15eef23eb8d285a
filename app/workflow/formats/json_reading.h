#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The strict member readers behind the fromMap operations of the workflow
// values. Every failure is an AppError that names where in the document the
// fault sits ("nodes.<key>.position.x") and what was found there, so an import
// error can be traced to the line without a debugger.
namespace vantrell::json_reading {

using Json = nlohmann::ordered_json;

// "nodes" + "abc" -> "nodes.abc"; an empty parent is the top level.
QString childPath(const QString& parent, const QString& key);
QString indexPath(const QString& parent, qsizetype index);

[[noreturn]] void fail(const QString& path, const QString& problem);
// A value as quoted in an error: compact JSON, cut after 40 characters.
QString shownValue(const Json& value);

// The value must be a JSON object.
void requireObject(const Json& value, const QString& path);
// The member must be present and of the named kind.
const Json& objectMember(const Json& map, const char* key, const QString& path);
const Json& arrayMember(const Json& map, const char* key, const QString& path);
QString stringMember(const Json& map, const char* key, const QString& path);
// A JSON real: written with a fraction or an exponent. An integer literal fails.
double realMember(const Json& map, const char* key, const QString& path);

QString fromStd(const std::string& text);
std::string toStd(const QString& text);

}  // namespace vantrell::json_reading
