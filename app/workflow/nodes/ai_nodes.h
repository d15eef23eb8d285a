#pragma once

#include "node_context.h"

#include <QString>

#include <optional>

namespace vantrell {

// Type logic of the nodes that generate with the run's text-generation engine.
// Both fail with kNoModelMessage when the run was built without an engine.
//
// llm_agent: one generation over the user data, in the prompt format of the
// current settings, at temperature 0.7.
QCoro::Task<NodeValues> runLlmAgent(NodeContext& ctx);

// auto_agent: a step-limited loop in which the model answers in JSON, either
// with a tool call (answered by a simulated tool: nothing outside is touched)
// or with its final result. A reply that cannot be used is fed back to the
// model as a mistake and costs one step; only an exhausted budget fails.
QCoro::Task<NodeValues> runAutoAgent(NodeContext& ctx);

inline const QString kNoModelMessage =
    QStringLiteral("No text-generation model is loaded. Please select a model in the settings.");

}  // namespace vantrell
