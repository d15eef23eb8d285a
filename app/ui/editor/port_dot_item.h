#pragma once

#include "workflow/graph/port.h"

#include <QGraphicsObject>
#include <QVariantAnimation>

namespace vantrell {

// The round handle of one port, centred on the port's anchor on the card's
// left (inputs) or right (outputs) edge. Coloured by the port's data type;
// hovered it grows from 12 to 16 across, its border turns from near black to
// white and it glows in its own colour, over 150 ms. Its gestures are the
// canvas view's: the dot only shows.
class PortDotItem : public QGraphicsObject {
  Q_OBJECT
 public:
  enum { Type = UserType + 2 };

  PortDotItem(const QString& nodeId, const Port& port, bool isInput, QGraphicsItem* parent);

  int type() const override { return Type; }

  const QString& nodeId() const { return m_nodeId; }
  const Port& port() const { return m_port; }
  bool isInput() const { return m_isInput; }
  void setPort(const Port& port);

  bool isHovered() const { return m_hovered; }
  // Animated unless `animate` is false (a card built with its dot hovered).
  void setHovered(bool hovered, bool animate = true);
  // 0 idle .. 1 hovered, as the animation stands now.
  double hoverProgress() const { return m_progress; }
  // What the dot looks like now: outer diameter and border colour.
  double diameter() const;
  QColor borderColor() const;

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QString m_nodeId;
  Port m_port;
  bool m_isInput;
  bool m_hovered = false;
  double m_progress = 0.0;
  QColor m_color;
  QVariantAnimation m_animation;
};

}  // namespace vantrell
