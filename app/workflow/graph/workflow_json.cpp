/*
 * Joins the JSON library to the workflow classes: text is parsed into an ordered JSON value, which
 * WorkflowGraph::fromMap then turns into a graph, and writing runs the same way back through
 * toMap. Syntax errors and excessive nesting both leave parseJsonText as AppError.
 */
#include "workflow_json.h"

#include "core/app_error.h"

namespace vantrell {

nlohmann::ordered_json parseJsonText(const QString& text) {
  using Json = nlohmann::ordered_json;
  const QByteArray utf8 = text.toUtf8();
  // The depth is the number of enclosing containers of the one being opened.
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    // The outermost container arrives with depth 0, so 512 nested levels pass and opening the
    // 513th throws. The handler below catches only parse_error, so this AppError goes through
    // unchanged.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw AppError(QStringLiteral("Invalid JSON: nested deeper than %1 levels").arg(kMaxJsonDepth));
    // Returning false would make the parser drop the value.
    return true;
  };
  try {
    return Json::parse(utf8.constBegin(), utf8.constEnd(), limitDepth);
  } catch (const Json::parse_error& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its reason.
    QString reason = QString::fromUtf8(e.what());
    const qsizetype tagEnd = reason.indexOf(QStringLiteral("] "));
    if (reason.startsWith(QLatin1Char('[')) && tagEnd >= 0) reason = reason.mid(tagEnd + 2);
    throw AppError(QStringLiteral("Invalid JSON: ") + reason);
  }
}

QString jsonText(const nlohmann::ordered_json& value, int indent) {
  return QString::fromStdString(value.dump(indent));
}

QString toJsonText(const WorkflowGraph& graph, int indent) { return jsonText(graph.toMap(), indent); }

WorkflowGraph parseWorkflowJson(const QString& text, bool isActive) {
  return WorkflowGraph::fromMap(parseJsonText(text), isActive);
}

}  // namespace vantrell
