#pragma once

#include "card_shadow.h"

#include "workflow/graph/workflow_node.h"

#include <QGraphicsObject>

#include <memory>

class QGraphicsProxyWidget;

namespace vantrell {

class NodeSettingsPanel;
class PortDotItem;
class ServiceContainer;
class WorkflowHistory;

// One node of the workflow on the canvas: a card 280 wide whose
// top-left corner is the node's position, with a header strip (type icon,
// name, close button), one row per port with its dot on the port's anchor,
// and the node's settings form below the rows when the type has one. Its
// height follows the content. The card only shows; the canvas view turns
// the pointer into editor operations.
class NodeCardItem : public QGraphicsObject {
  Q_OBJECT
 public:
  enum { Type = UserType + 1 };

  // What the editor state says about the card.
  struct Look {
    bool selected = false;
    bool running = false;
    bool failed = false;
    // Why it failed: shown in a band at the card's foot (and in full as its
    // tooltip), so the user need not open the run log to learn it.
    QString error;
    // On a recorded run's snapshot: what the node did in that run, drawn
    // where the close button stands (a shown run is not edited).
    enum class RunMark { none, succeeded, failed, notRun } runMark = RunMark::none;
    friend bool operator==(const Look&, const Look&) = default;
  };
  using Shadow = CardShadow;

  NodeCardItem(const WorkflowNode& node, std::shared_ptr<WorkflowHistory> history, ServiceContainer& services);
  ~NodeCardItem() override;

  int type() const override { return Type; }

  const WorkflowNode& node() const { return m_node; }
  const QString& nodeId() const { return m_node.id; }
  // Shows the node as it is now: moves the card, redraws what changed and
  // hands the node to its settings form.
  void setNode(const WorkflowNode& node);

  Look look() const { return m_look; }
  void setLook(const Look& look);
  QColor borderColor() const;
  double borderWidth() const;
  Shadow shadow() const;

  // The port under the pointer, or none (empty id).
  void setHoveredPort(const QString& portId, bool animate = true);
  PortDotItem* dot(const QString& portId) const;
  const QList<PortDotItem*>& dots() const { return m_dots; }

  double height() const { return m_height; }
  // The card itself, in its own coordinates (the shadow lies around it).
  QRectF cardRect() const { return {0, 0, WorkflowNode::kCardWidth, m_height}; }
  // The band showing the failure's text at the card's foot, in card
  // coordinates; empty when the card shows no error.
  QRectF errorRect() const;
  // The error as drawn: wrapped to the band, at most kErrorLines lines.
  QStringList errorLines() const;
  static constexpr int kErrorLines = 4;
  // The clickable area of the close button, in card coordinates.
  QRectF closeButtonRect() const;
  bool isCloseHovered() const { return m_closeHovered; }
  void setCloseHovered(bool hovered);

  // The form, built now if it was still waiting for the card to come into view.
  NodeSettingsPanel* settingsPanel();
  QGraphicsProxyWidget* settingsProxy();
  // The type has a form that is not built yet; the card is already as tall
  // as the form will make it.
  bool isFormPending() const { return m_formPending; }
  // Builds a pending form.
  void buildForm();

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildDots();
  void buildPanel();
  // Builds the form now, or only takes its height when a form of the type
  // has been measured before (built once the card nears the view).
  void preparePanel();
  void layoutPanel();
  void updateHeight();
  double errorBandHeight() const;

  WorkflowNode m_node;
  std::shared_ptr<WorkflowHistory> m_history;
  ServiceContainer& m_services;
  Look m_look;
  QList<PortDotItem*> m_dots;
  QString m_hoveredPort;
  bool m_closeHovered = false;
  double m_height = 0.0;
  NodeSettingsPanel* m_panel = nullptr;
  QGraphicsProxyWidget* m_proxy = nullptr;
  bool m_formPending = false;
  int m_pendingFormHeight = 0;
};

}  // namespace vantrell
