#pragma once

#include "node_context.h"

namespace vantrell {

// Type logic of the text, file and format nodes. Each reads its inputs and
// settings from the context, logs its progress lines and returns its outputs;
// a failure is thrown as AppError with the node's message.
QCoro::Task<NodeValues> runTextInput(NodeContext& ctx);
QCoro::Task<NodeValues> runReadFile(NodeContext& ctx);
QCoro::Task<NodeValues> runSaveFile(NodeContext& ctx);
QCoro::Task<NodeValues> runDataConverter(NodeContext& ctx);
QCoro::Task<NodeValues> runJsonExtractor(NodeContext& ctx);
QCoro::Task<NodeValues> runRegexExtractor(NodeContext& ctx);

}  // namespace vantrell
