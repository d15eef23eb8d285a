// Workflow import: any bytes as a workflow file. A document that imports must
// also export, and its export must import to the same document again.
#include "fuzz_support.h"

#include "workflow/graph/workflow_json.h"

#include <exception>

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  WorkflowGraph graph;
  try {
    graph = parseWorkflowJson(text);
  } catch (const std::exception&) {
    return 0;
  }
  const QString exported = toJsonText(graph, kExportJsonIndent);
  try {
    const WorkflowGraph again = parseWorkflowJson(exported);
    fuzz::check(toJsonText(again) == toJsonText(graph), "a re-imported workflow differs from its export");
  } catch (const std::exception&) {
    fuzz::fail("an exported workflow does not import");
  }
  return 0;
}
