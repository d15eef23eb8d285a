#pragma once

#include "workflow/editor/workflow_state.h"

#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace vantrell {

class EdgeItem;
class NodeCardItem;
class ServiceContainer;
class WorkflowHistory;

// The drawing surface: mirrors one WorkflowState as items. Every edge is a
// curve on the layer below the cards (the draft above the committed edges),
// every node a card, stacked in node-map order. sync() brings the items to a
// new state by changing only what differs: a card drag moves one card and
// re-routes only its edges.
class CanvasScene : public QGraphicsScene {
  Q_OBJECT
 public:
  static constexpr double kEdgeZ = -2.0;
  static constexpr double kDraftZ = -1.0;
  // The card whose form has the keyboard.
  static constexpr double kRaisedZ = 1.0e6;

  CanvasScene(std::shared_ptr<WorkflowHistory> history, ServiceContainer& services, QObject* parent = nullptr);
  ~CanvasScene() override;

  void sync(const WorkflowState& state);
  // Drops every item (no workflow shown).
  void clearWorkflow();

  NodeCardItem* card(const QString& nodeId) const { return m_cards.value(nodeId); }
  // In node-map order.
  QList<NodeCardItem*> cards() const;
  EdgeItem* edgeItem(const QString& edgeId) const { return m_edges.value(edgeId); }
  int edgeCount() const { return static_cast<int>(m_edges.size()); }
  // The draft edge's curve; hidden when no edge is being drawn.
  EdgeItem* draftItem() const { return m_draft; }
  // Builds the pending forms of the cards that touch `area`.
  void buildFormsIn(const QRectF& area);
  // Around every card (empty without cards).
  QRectF cardsBoundingRect() const;
  // Every card's own rectangle (no shadow), in node-map order.
  QList<QRectF> cardRects() const;
  // How tall a card of this node is, form included, before it is drawn.
  double heightOf(const WorkflowNode& node);

 private:
  void syncNodes(const WorkflowState& state, QSet<QString>& movedNodes);
  void syncEdges(const WorkflowState& state, const QSet<QString>& movedNodes);
  void syncLooks(const WorkflowState& state);
  void syncDraft(const WorkflowState& state);
  void routeEdge(EdgeItem* item, const WorkflowGraph& graph);
  void raiseFocusedCard(QGraphicsItem* focus);
  void buildSomePendingForms();

  std::shared_ptr<WorkflowHistory> m_history;
  ServiceContainer& m_services;
  QString m_graphId;
  bool m_synced = false;
  QHash<QString, NodeCardItem*> m_cards;
  QStringList m_order;  // node ids in map order, as last shown
  QHash<QString, EdgeItem*> m_edges;
  QHash<QString, QList<EdgeItem*>> m_edgesOfNode;
  EdgeItem* m_draft = nullptr;
  QString m_raised;  // node id of the card standing above the others, if any
  QTimer m_formBuilder;
};

}  // namespace vantrell
