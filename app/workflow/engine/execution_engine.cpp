#include "execution_engine.h"

#include "core/app_error.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/ai_nodes.h"
#include "workflow/nodes/connector_nodes.h"
#include "workflow/nodes/knowledge_nodes.h"
#include "workflow/nodes/text_file_nodes.h"
#include "workflow/nodes/trigger_routing_nodes.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <exception>
#include <utility>

namespace vantrell {
namespace {

using NodeLogic = QCoro::Task<NodeValues> (*)(NodeContext&);

struct Dispatch {
  const QString* type;
  NodeLogic logic;
};

// In catalog dispatch order.
const Dispatch kDispatchOrder[] = {
    {&node_types::folderWatcher, runFolderWatcher},
    {&node_types::fileWatcher, runFileWatcher},
    {&node_types::cronTrigger, runCronTrigger},
    {&node_types::imapTrigger, runImapTrigger},
    {&node_types::delayTimer, runDelayTimer},
    {&node_types::conditionRouter, runConditionRouter},
    {&node_types::switchRouter, runSwitchRouter},
    {&node_types::sqlQuery, runSqlQuery},
    {&node_types::ldapQuery, runLdapQuery},
    {&node_types::readFile, runReadFile},
    {&node_types::textInput, runTextInput},
    {&node_types::saveFile, runSaveFile},
    {&node_types::llmAgent, runLlmAgent},
    {&node_types::ragImport, runRagImport},
    {&node_types::ragSearch, runRagSearch},
    {&node_types::dataConverter, runDataConverter},
    {&node_types::jsonExtractor, runJsonExtractor},
    {&node_types::regexExtractor, runRegexExtractor},
    {&node_types::httpRequest, runHttpRequest},
    {&node_types::sendEmail, runSendEmail},
    {&node_types::autoAgent, runAutoAgent},
    {&node_types::osScript, runOsScript},
};

// Type ids are unique, so a lookup finds the same entry the ordered scan would.
const QHash<QString, NodeLogic>& dispatchTable() {
  static const QHash<QString, NodeLogic> table = [] {
    QHash<QString, NodeLogic> t;
    for (const Dispatch& d : kDispatchOrder) t.insert(*d.type, d.logic);
    return t;
  }();
  return table;
}

}  // namespace

ExecutionEngine::ExecutionEngine(WorkflowGraph graph, RunOptions options)
    : m_graph(std::move(graph)),
      m_aiEngine(std::move(options.aiEngine)),
      m_services(options.services),
      m_triggerPayload(std::move(options.triggerPayload)),
      m_observer(std::move(options.observer)),
      m_nodeLog([this](const QString& line) { log(line); }) {}

QCoro::Task<void> ExecutionEngine::execute() {
  // Keeps a shared-owned engine alive when its starter does not wait for the run.
  const std::shared_ptr<ExecutionEngine> keepAlive = weak_from_this().lock();
  bool succeeded = false;
  QString fatal;
  try {
    log(kStartPrefix + m_graph.name);
    indexEdges();
    const std::vector<qsizetype> order = getTopologicalOrder();
    if (order.empty() && !m_graph.nodes.isEmpty()) {
      log(kCycleLine);
      endRun(false, QString());
      co_return;
    }
    for (const qsizetype position : order) {
      const QString& id = *m_nodeKeys[static_cast<size_t>(position)];
      if (m_observer.onNodeStart) m_observer.onNodeStart(id);
      log(kNodePrefix + m_nodes[static_cast<size_t>(position)]->name + kNodeSuffix);
      co_await executeNode(position);
      if (m_observer.onNodeComplete) m_observer.onNodeComplete(id);
    }
    log(kSuccessLine);
    succeeded = true;
  } catch (...) {
    fatal = currentErrorText();
    try {
      log(kFatalPrefix + fatal, true);
    } catch (...) {
      // The log receiver itself failed; the run is over and has nobody left to tell.
    }
  }
  endRun(succeeded, fatal);
}

void ExecutionEngine::endRun(bool succeeded, const QString& errorText) const {
  if (!m_observer.onRunEnd) return;
  try {
    m_observer.onRunEnd(succeeded, errorText);
  } catch (...) {
    // As for the fatal line: nobody is left to tell.
  }
}

void ExecutionEngine::indexEdges() {
  const auto nodeCount = static_cast<size_t>(m_graph.nodes.size());
  const auto edgeCount = static_cast<size_t>(m_graph.edges.size());
  m_nodeKeys.clear();
  m_nodeKeys.reserve(nodeCount);
  m_nodes.clear();
  m_nodes.reserve(nodeCount);
  m_edgeListOfNode.clear();
  m_edgeListOfNode.reserve(nodeCount);
  m_edgeLists.clear();
  m_edgeLists.reserve(nodeCount);

  QHash<QString, qsizetype> listOfId;
  listOfId.reserve(m_graph.nodes.size());
  for (const auto& [key, node] : m_graph.nodes) {
    m_nodeKeys.push_back(&key);
    m_nodes.push_back(&node);
    const auto found = listOfId.constFind(node.id);
    if (found != listOfId.constEnd()) {
      m_edgeListOfNode.push_back(*found);
    } else {
      const auto fresh = static_cast<qsizetype>(m_edgeLists.size());
      listOfId.insert(node.id, fresh);
      m_edgeLists.emplace_back();
      m_edgeListOfNode.push_back(fresh);
    }
  }

  m_edges.clear();
  m_edges.reserve(edgeCount);
  m_edgeSlot.clear();
  m_edgeSlot.reserve(edgeCount);
  // Values are keyed by the edge's id: edges that (against the editor's
  // rules) share an id share one value, as they would in a map by id.
  QHash<QString, qsizetype> slotOfId;
  slotOfId.reserve(m_graph.edges.size());
  for (const auto& [key, edge] : m_graph.edges) {
    const auto at = static_cast<qsizetype>(m_edges.size());
    m_edges.push_back(&edge);
    const auto slot = slotOfId.constFind(edge.id);
    if (slot != slotOfId.constEnd()) {
      m_edgeSlot.push_back(*slot);
    } else {
      const qsizetype fresh = slotOfId.size();
      slotOfId.insert(edge.id, fresh);
      m_edgeSlot.push_back(fresh);
    }
    const auto target = listOfId.constFind(edge.targetNodeId);
    if (target != listOfId.constEnd()) m_edgeLists[static_cast<size_t>(*target)].incoming.push_back(at);
    const auto source = listOfId.constFind(edge.sourceNodeId);
    if (source != listOfId.constEnd()) m_edgeLists[static_cast<size_t>(*source)].outgoing.push_back(at);
  }
  m_edgeValues.assign(static_cast<size_t>(slotOfId.size()), std::nullopt);
}

std::vector<qsizetype> ExecutionEngine::getTopologicalOrder() const {
  // Entries 0..n-1 are the nodes in node order (by their keys in
  // graph.nodes); an edge target that is not a node gets an entry after them,
  // with an in-degree but no successors.
  const auto nodeCount = static_cast<qsizetype>(m_nodeKeys.size());
  QHash<QString, qsizetype> entryOf;
  entryOf.reserve(nodeCount);
  for (qsizetype i = 0; i < nodeCount; ++i) entryOf.insert(*m_nodeKeys[static_cast<size_t>(i)], i);
  std::vector<qsizetype> inDegree(static_cast<size_t>(nodeCount), 0);

  // Successor lists in one flat array, each list in edge order (parallel
  // edges appear once per edge).
  std::vector<std::pair<qsizetype, qsizetype>> links;  // (source entry, target entry)
  links.reserve(m_edges.size());
  std::vector<qsizetype> successorStart(static_cast<size_t>(nodeCount) + 1, 0);
  for (const Edge* edge : m_edges) {
    qsizetype target;
    const auto found = entryOf.constFind(edge->targetNodeId);
    if (found != entryOf.constEnd()) {
      target = *found;
    } else {
      target = static_cast<qsizetype>(inDegree.size());
      entryOf.insert(edge->targetNodeId, target);
      inDegree.push_back(0);
    }
    ++inDegree[static_cast<size_t>(target)];
    const auto source = entryOf.constFind(edge->sourceNodeId);
    if (source != entryOf.constEnd() && *source < nodeCount) {
      links.emplace_back(*source, target);
      ++successorStart[static_cast<size_t>(*source) + 1];
    }
  }
  for (size_t i = 1; i < successorStart.size(); ++i) successorStart[i] += successorStart[i - 1];
  std::vector<qsizetype> successors(links.size());
  std::vector<qsizetype> fill(successorStart.begin(), successorStart.end() - 1);
  for (const auto& [source, target] : links)
    successors[static_cast<size_t>(fill[static_cast<size_t>(source)]++)] = target;

  // Breadth first; the result doubles as the first-in first-out queue.
  std::vector<qsizetype> result;
  result.reserve(static_cast<size_t>(nodeCount));
  for (qsizetype i = 0; i < nodeCount; ++i)
    if (inDegree[static_cast<size_t>(i)] == 0) result.push_back(i);
  for (size_t head = 0; head < result.size(); ++head) {
    const qsizetype current = result[head];
    if (current >= nodeCount) continue;
    const auto from = static_cast<size_t>(successorStart[static_cast<size_t>(current)]);
    const auto to = static_cast<size_t>(successorStart[static_cast<size_t>(current) + 1]);
    for (size_t s = from; s < to; ++s) {
      const qsizetype next = successors[s];
      if (--inDegree[static_cast<size_t>(next)] == 0) result.push_back(next);
    }
  }

  // A count check alone would accept an order that releases an edge target
  // outside the graph in place of a blocked node; such an order would run
  // a node that does not exist and skip a real one.
  if (static_cast<qsizetype>(result.size()) != nodeCount) return {};
  for (const qsizetype entry : result)
    if (entry >= nodeCount) return {};
  return result;
}

QCoro::Task<void> ExecutionEngine::executeNode(qsizetype position) {
  const WorkflowNode& node = *m_nodes[static_cast<size_t>(position)];
  // Measured only for a recorder: a plain run pays nothing for it.
  const bool recording = static_cast<bool>(m_observer.onNodeRecord);
  qint64 startedMs = 0;
  QElapsedTimer clock;
  if (recording) {
    startedMs = QDateTime::currentMSecsSinceEpoch();
    clock.start();
  }
  NodeValues inputs;
  try {
    const NodeEdges& edges = m_edgeLists[static_cast<size_t>(m_edgeListOfNode[static_cast<size_t>(position)])];

    // Later edges overwrite earlier ones on the same port, also with "no value".
    for (const qsizetype at : edges.incoming) {
      const auto& value = m_edgeValues[static_cast<size_t>(m_edgeSlot[static_cast<size_t>(at)])];
      const QString& port = m_edges[static_cast<size_t>(at)]->targetPortId;
      if (value)
        inputs.insert(port, *value);
      else
        inputs.remove(port);
    }

    const NodeValues outputs = co_await runNodeLogic(node, inputs);

    for (const qsizetype at : edges.outgoing) {
      const auto value = outputs.constFind(m_edges[static_cast<size_t>(at)]->sourcePortId);
      if (value != outputs.constEnd())
        m_edgeValues[static_cast<size_t>(m_edgeSlot[static_cast<size_t>(at)])] = *value;
    }
    if (recording) m_observer.onNodeRecord(NodeRecord{node, inputs, &outputs, nullptr, startedMs, clock.nsecsElapsed()});
  } catch (...) {
    const QString errorText = currentErrorText();
    if (recording) m_observer.onNodeRecord(NodeRecord{node, inputs, nullptr, &errorText, startedMs, clock.nsecsElapsed()});
    if (m_observer.onNodeError) m_observer.onNodeError(node.id, errorText);
    throw;
  }
}

QCoro::Task<NodeValues> ExecutionEngine::runNodeLogic(const WorkflowNode& node, const NodeValues& inputs) {
  const auto& table = dispatchTable();
  const auto found = table.constFind(node.type);
  if (found == table.constEnd()) co_return NodeValues();
  NodeContext context{node, inputs, m_triggerPayload, m_nodeLog, m_services, m_aiEngine};
  co_return co_await (*found)(context);
}

void ExecutionEngine::log(const QString& message, bool isError) const {
  if (m_observer.onLog) m_observer.onLog(message, isError);
}

}  // namespace vantrell
