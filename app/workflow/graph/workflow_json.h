#pragma once

#include "workflow_graph.h"

#include <QString>

#include <nlohmann/json.hpp>

// Text form of workflows: the compact form goes to the database and to the
// automation service, the export file holds the same object indented by two.
namespace vantrell {

inline constexpr int kCompactJson = -1;
inline constexpr int kExportJsonIndent = 2;

// Deeper documents are refused: copying and writing JSON recurse per level,
// so a hostile import file of nested brackets would otherwise overflow the stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses any JSON text, keeping member order and integers apart from reals.
// Throws AppError("Invalid JSON: ...") naming line and column of a syntax
// error, or the nesting limit.
nlohmann::ordered_json parseJsonText(const QString& text);
// Writes a JSON value as UTF-8 text; indent < 0 gives the compact form.
QString jsonText(const nlohmann::ordered_json& value, int indent = kCompactJson);

QString toJsonText(const WorkflowGraph& graph, int indent = kCompactJson);
// parseJsonText followed by WorkflowGraph::fromMap.
WorkflowGraph parseWorkflowJson(const QString& text, bool isActive = false);

}  // namespace vantrell
