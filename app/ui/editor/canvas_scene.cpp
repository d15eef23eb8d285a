#include "canvas_scene.h"

#include "canvas_geometry.h"
#include "edge_item.h"
#include "node_card_item.h"

#include <QSet>

#include <utility>

namespace vantrell {

CanvasScene::CanvasScene(std::shared_ptr<WorkflowHistory> history, ServiceContainer& services, QObject* parent)
    : QGraphicsScene(parent), m_history(std::move(history)), m_services(services) {
  // A fixed rect: the index does not grow or rebuild as cards move past the
  // surface's edge (nothing is clipped to it; items outside are found too).
  setSceneRect(0, 0, canvas::kSurfaceSize, canvas::kSurfaceSize);
  setBackgroundBrush(canvas::kSurfaceColor);
  m_draft = new EdgeItem(canvas::kDraftEdgeColor);
  m_draft->setZValue(kDraftZ);
  m_draft->setVisible(false);
  addItem(m_draft);
  connect(this, &QGraphicsScene::focusItemChanged, this, &CanvasScene::raiseFocusedCard);
  // The forms of cards out of view are built a few at a time while the
  // application is idle, so that zooming out later finds them ready; the
  // first batch waits until the loaded workflow has been painted.
  m_formBuilder.setSingleShot(true);
  connect(&m_formBuilder, &QTimer::timeout, this, &CanvasScene::buildSomePendingForms);
}

void CanvasScene::buildSomePendingForms() {
  constexpr int kBatch = 4;
  int built = 0;
  for (const QString& id : std::as_const(m_order)) {
    NodeCardItem* card = m_cards.value(id);
    if (!card || !card->isFormPending()) continue;
    if (built == kBatch) {
      m_formBuilder.start(0);
      return;
    }
    card->buildForm();
    ++built;
  }
}

void CanvasScene::raiseFocusedCard(QGraphicsItem* focus) {
  // While a field of a card's form has the keyboard, that card stands above
  // the others, so the pop-up of a choice list is not hidden by a card below.
  auto* card = focus ? qgraphicsitem_cast<NodeCardItem*>(focus->topLevelItem()) : nullptr;
  const QString raised = card ? card->nodeId() : QString();
  if (raised == m_raised) return;
  if (NodeCardItem* previous = m_cards.value(m_raised)) previous->setZValue(m_order.indexOf(m_raised));
  m_raised = raised;
  if (card) card->setZValue(kRaisedZ);
}

CanvasScene::~CanvasScene() {
  // The items go while this scene is whole; no focus handling on the way.
  disconnect(this, &QGraphicsScene::focusItemChanged, this, &CanvasScene::raiseFocusedCard);
  clear();
}

void CanvasScene::clearWorkflow() {
  // Out of the maps first: deleting a card whose form has the keyboard moves
  // the focus, and the focus handler reads the maps.
  const QHash<QString, NodeCardItem*> cards = std::exchange(m_cards, {});
  const QHash<QString, EdgeItem*> edges = std::exchange(m_edges, {});
  m_raised.clear();
  m_edgesOfNode.clear();
  m_order.clear();
  qDeleteAll(cards);
  qDeleteAll(edges);
  m_draft->setVisible(false);
  m_synced = false;
  m_graphId.clear();
}

void CanvasScene::sync(const WorkflowState& state) {
  // Another workflow: nothing of the shown one stays.
  if (m_synced && state.graph.id != m_graphId) clearWorkflow();
  m_graphId = state.graph.id;
  m_synced = true;
  QSet<QString> movedNodes;
  syncNodes(state, movedNodes);
  syncEdges(state, movedNodes);
  syncLooks(state);
  syncDraft(state);
  for (NodeCardItem* card : std::as_const(m_cards))
    if (card->isFormPending()) {
      if (!m_formBuilder.isActive()) m_formBuilder.start(100);
      break;
    }
}

void CanvasScene::syncNodes(const WorkflowState& state, QSet<QString>& movedNodes) {
  const OrderedMap<WorkflowNode>& nodes = state.graph.nodes;
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (nodes.contains(it.key())) {
      ++it;
      continue;
    }
    movedNodes.insert(it.key());
    NodeCardItem* card = it.value();
    it = m_cards.erase(it);
    delete card;
  }
  QStringList order;
  order.reserve(nodes.size());
  int index = 0;
  for (const auto& [id, node] : nodes) {
    order.append(id);
    NodeCardItem* card = m_cards.value(id);
    if (!card) {
      card = new NodeCardItem(node, m_history, m_services);
      addItem(card);
      m_cards.insert(id, card);
      movedNodes.insert(id);
    } else if (!(card->node() == node)) {
      const WorkflowNode& shown = card->node();
      const bool anchorsMoved =
          shown.position != node.position || shown.inputs != node.inputs || shown.outputs != node.outputs;
      card->setNode(node);
      if (anchorsMoved) movedNodes.insert(id);
    }
    // A later node is drawn above an earlier one.
    const double z = id == m_raised ? kRaisedZ : index;
    if (card->zValue() != z) card->setZValue(z);
    ++index;
  }
  m_order = std::move(order);
}

void CanvasScene::routeEdge(EdgeItem* item, const WorkflowGraph& graph) {
  const Edge& edge = item->edge();
  const WorkflowNode* source = graph.nodes.find(edge.sourceNodeId);
  const WorkflowNode* target = graph.nodes.find(edge.targetNodeId);
  // An edge to a missing node is skipped.
  if (!source || !target) {
    item->setVisible(false);
    return;
  }
  item->setEnds(canvas::portAnchor(*source, edge.sourcePortId, false),
                canvas::portAnchor(*target, edge.targetPortId, true));
  item->setVisible(true);
}

void CanvasScene::syncEdges(const WorkflowState& state, const QSet<QString>& movedNodes) {
  const OrderedMap<Edge>& edges = state.graph.edges;
  bool changed = false;
  for (auto it = m_edges.begin(); it != m_edges.end();) {
    if (edges.contains(it.key())) {
      ++it;
      continue;
    }
    EdgeItem* item = it.value();
    it = m_edges.erase(it);
    delete item;
    changed = true;
  }
  for (const auto& [id, edge] : edges) {
    EdgeItem* item = m_edges.value(id);
    if (!item) {
      item = new EdgeItem(canvas::kEdgeColor);
      item->setZValue(kEdgeZ);
      item->setEdge(edge);
      addItem(item);
      m_edges.insert(id, item);
      routeEdge(item, state.graph);
      changed = true;
    } else if (!(item->edge() == edge)) {
      item->setEdge(edge);
      routeEdge(item, state.graph);
      changed = true;
    }
  }
  if (changed) {
    m_edgesOfNode.clear();
    for (EdgeItem* item : std::as_const(m_edges)) {
      m_edgesOfNode[item->edge().sourceNodeId].append(item);
      if (item->edge().targetNodeId != item->edge().sourceNodeId) m_edgesOfNode[item->edge().targetNodeId].append(item);
    }
  }
  for (const QString& nodeId : movedNodes) {
    const auto it = m_edgesOfNode.constFind(nodeId);
    if (it == m_edgesOfNode.constEnd()) continue;
    for (EdgeItem* item : *it) routeEdge(item, state.graph);
  }
}

void CanvasScene::syncLooks(const WorkflowState& state) {
  for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
    const QString& id = it.key();
    NodeCardItem* card = it.value();
    card->setLook({.selected = state.selectedNodeId == id,
                   .running = state.executingNodeId == id,
                   .failed = state.failedNodeId == id,
                   .error = state.failedNodeId == id ? state.failedError : QString()});
    card->setHoveredPort(state.hoveredPort && state.hoveredPort->nodeId == id ? state.hoveredPort->portId : QString());
  }
}

void CanvasScene::syncDraft(const WorkflowState& state) {
  const WorkflowNode* source = state.draftEdge ? state.graph.nodes.find(state.draftEdge->sourceNodeId) : nullptr;
  if (!source) {
    m_draft->setVisible(false);
    return;
  }
  // A port not among the outputs (an input, say) counts as output row 0.
  m_draft->setEnds(canvas::portAnchor(*source, state.draftEdge->sourcePortId, false),
                   QPointF(state.draftEdge->currentPosition.x, state.draftEdge->currentPosition.y));
  m_draft->setVisible(true);
}

QList<NodeCardItem*> CanvasScene::cards() const {
  QList<NodeCardItem*> list;
  list.reserve(m_order.size());
  for (const QString& id : m_order)
    if (NodeCardItem* card = m_cards.value(id)) list.append(card);
  return list;
}

void CanvasScene::buildFormsIn(const QRectF& area) {
  QList<NodeCardItem*> pending;
  for (QGraphicsItem* item : items(area, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder))
    if (item->type() == NodeCardItem::Type) {
      auto* card = static_cast<NodeCardItem*>(item);
      if (card->isFormPending()) pending.append(card);
    }
  // Built after the search: building adds items to the scene.
  for (NodeCardItem* card : std::as_const(pending)) card->buildForm();
}

QRectF CanvasScene::cardsBoundingRect() const {
  QRectF bounds;
  for (NodeCardItem* card : std::as_const(m_cards)) {
    // The dots stand out of the card's sides by half their size.
    const QRectF r = card->mapRectToScene(
        card->cardRect().adjusted(-canvas::kHoveredDotSize / 2, 0, canvas::kHoveredDotSize / 2, 0));
    bounds = bounds.isNull() ? r : bounds.united(r);
  }
  return bounds;
}

QList<QRectF> CanvasScene::cardRects() const {
  QList<QRectF> rects;
  for (NodeCardItem* card : cards()) rects.append(card->mapRectToScene(card->cardRect()));
  return rects;
}

double CanvasScene::heightOf(const WorkflowNode& node) {
  // A card of its own, never shown: its height follows its ports and form
  // exactly as the real one's will.
  const NodeCardItem probe(node, m_history, m_services);
  return probe.height();
}

}  // namespace vantrell
