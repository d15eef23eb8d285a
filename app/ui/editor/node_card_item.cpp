/*
 * Paints a node card and keeps its child items, the port dots and the embedded settings form, in
 * step with the node. setNode and setLook compare the new state with the kept one and pass on what
 * differs; changes of size end in updateHeight, which adds up port rows, form and error band. A
 * form is built at once or, when one of its type has been measured before, represented by that
 * height until buildForm runs. The measured heights are shared between cards, so one card's layout
 * decides how tall another is before its form exists.
 */
#include "node_card_item.h"

#include "canvas_geometry.h"
#include "card_shadow.h"
#include "node_palette.h"
#include "node_settings_panel.h"
#include "port_dot_item.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrell {

namespace {

using namespace canvas;

constexpr double kHeaderIconSize = 18.0;
constexpr double kCloseGlyphSize = 16.0;
constexpr char16_t kCloseGlyph = icons::close;
constexpr char16_t kErrorGlyph = icons::error;
constexpr double kErrorPadding = 8.0;
constexpr double kErrorIconSize = 16.0;
constexpr int kErrorFontSize = 12;

// The height of each type's form as laid out the first time: it follows from
// the form's rows and the shared fonts and style, not from a node's data. A
// form with the bookshelf list is left out: its rows come and go with the
// list's state, so such forms are always built at once.
QHash<QString, int>& measuredFormHeights() {
  static QHash<QString, int> heights;
  return heights;
}

bool formHeightIsFixed(const QString& type) {
  const QList<SettingsRow>* rows = NodeSettingsForm::rowsFor(type);
  // A type without rows is never remembered; preparePanel then takes the buildPanel path for it.
  if (!rows) return false;
  for (const SettingsRow& row : *rows)
    for (const SettingsField& field : row.fields)
      if (field.kind == SettingsField::Kind::collections) return false;
  return true;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Where the error's text goes inside the band: right of the icon.
double errorTextWidth() {
  // Of the band's width 38 is lost: 8 of padding on each side, 16 for the icon and 6 between icon
  // and text. paint starts the text at the same offset, so the two must change together.
  return kCardWidth - 2 * kSettingsMargin - 2 * kErrorPadding - kErrorIconSize - 6.0;
}

// The text wrapped to the width (anywhere, if a word is too long: paths
// are), at most maxLines lines; the last line holds what remains, cut with an
// ellipsis when it does not fit.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines) {
  // Line breaks become spaces, so the whole text wraps as one paragraph. Each replacement is one
  // character for one.
  const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
  QStringList lines;
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With maxLines at 4, the first three lines are taken as wrapped. The fourth gets everything
    // from its start to the end of the text, not just what fitted, so that elidedText can tell
    // whether an ellipsis is needed.
    if (lines.size() == maxLines - 1) {
      lines.append(QFontMetricsF(font).elidedText(flat.mid(line.textStart()).simplified(), Qt::ElideRight, width));
      break;
    }
    lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

}  // namespace

NodeCardItem::NodeCardItem(const WorkflowNode& node, std::shared_ptr<WorkflowHistory> history,
                           ServiceContainer& services)
    : m_node(node), m_history(std::move(history)), m_services(services) {
  setAcceptedMouseButtons(Qt::NoButton);  // the view handles the pointer
  // The painted card is kept as a pixmap: a change to anything paint shows needs an update(), or
  // the old picture stays.
  setCacheMode(DeviceCoordinateCache);
  setPos(node.position.x, node.position.y);
  buildDots();
  preparePanel();
  // Comes last because it reads the form's size or the pending height that preparePanel leaves
  // behind.
  updateHeight();
}

// Asking for the form builds a pending one. The result is null for a type without settings.
NodeSettingsPanel* NodeCardItem::settingsPanel() {
  buildForm();
  return m_panel;
}

QGraphicsProxyWidget* NodeCardItem::settingsProxy() {
  buildForm();
  return m_proxy;
}

void NodeCardItem::buildForm() {
  // Makes repeated calls harmless: a form already built, or a type without one, is left alone.
  if (!m_formPending) return;
  buildPanel();
  // Replaces the remembered height by the real one, should they differ.
  updateHeight();
}

void NodeCardItem::preparePanel() {
  // Most of a large workflow lies outside the view; its forms (hundreds of
  // widgets with their style) are built as their cards come near it.
  const auto measured = measuredFormHeights().constFind(m_node.type);
  // Besides the first card of a type, this catches types without settings and forms of varying
  // height, as neither gets an entry.
  if (measured == measuredFormHeights().constEnd()) {
    buildPanel();
    return;
  }
  // The form of the previous type goes now, because its successor may not be built for a while.
  // Both pointers are cleared so that updateHeight counts the pending height instead.
  if (m_proxy) {
    m_panel->removeEventFilter(this);
    delete m_proxy;
    m_proxy = nullptr;
    m_panel = nullptr;
  }
  m_formPending = true;
  m_pendingFormHeight = *measured;
}

NodeCardItem::~NodeCardItem() {
  // The proxy and its panel are deleted with the base class's child items, after this destructor
  // has run. Without this, their last events would still be sent through a half-destroyed card.
  if (m_panel) m_panel->removeEventFilter(this);
}

// Creates the dots anew, inputs first and then outputs. setNode relies on that order, and pointers
// obtained earlier from dot() or dots() are dead afterwards.
void NodeCardItem::buildDots() {
  qDeleteAll(m_dots);
  m_dots.clear();
  const auto add = [this](const QList<Port>& ports, bool isInput) {
    for (qsizetype i = 0; i < ports.size(); ++i) {
      auto* dot = new PortDotItem(m_node.id, ports[i], isInput, this);
      dot->setPos(isInput ? 0.0 : kCardWidth, kFirstPortRowY + static_cast<double>(i) * kPortRowHeight);
      // New dots take over the hover mark without animation, so a rebuild under a resting pointer
      // does not replay it.
      dot->setHovered(ports[i].id == m_hoveredPort, false);
      m_dots.append(dot);
    }
  };
  add(m_node.inputs, true);
  add(m_node.outputs, false);
}

void NodeCardItem::buildPanel() {
  // Cleared before the early return below, so a type without settings does not keep a pending
  // height.
  m_formPending = false;
  if (m_proxy) {
    m_panel->removeEventFilter(this);
    delete m_proxy;  // deletes the panel with it
    m_proxy = nullptr;
    m_panel = nullptr;
  }
  if (!NodeSettingsPanel::hasSettings(m_node.type)) return;
  m_panel = new NodeSettingsPanel(m_node, m_history, m_services);
  // Lets the card body painted underneath show through the form.
  m_panel->setAttribute(Qt::WA_TranslucentBackground);
  m_panel->setAutoFillBackground(false);
  m_proxy = new QGraphicsProxyWidget(this);
  m_proxy->setWidget(m_panel);
  m_proxy->setCacheMode(DeviceCoordinateCache);
  m_panel->installEventFilter(this);
  layoutPanel();
}

void NodeCardItem::layoutPanel() {
  if (!m_proxy) return;
  const double width = kCardWidth - 2 * kSettingsMargin;
  const int w = static_cast<int>(width);
  // heightForWidth can answer -1, hence the lower bounds in the next step: with -1 and a minimum
  // hint of 40, the form gets 40.
  int h = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
  h = std::max({h, m_panel->minimumSizeHint().height(), 0});
  m_proxy->setPos(kSettingsMargin, portsBottom(m_node));
  m_proxy->resize(width, h);
  // Written at each layout, so later cards of the type start from the latest height measured.
  if (formHeightIsFixed(m_node.type)) measuredFormHeights().insert(m_node.type, h);
}

double NodeCardItem::errorBandHeight() const {
  const int lines = static_cast<int>(errorLines().size());
  if (lines == 0) return 0.0;
  const double text = lines * QFontMetricsF(Theme::textFont(kErrorFontSize)).lineSpacing();
  // The icon sets the least height. At a line spacing of 15, one line gives 16 + 16 = 32 and two
  // lines give 30 + 16 = 46.
  return std::max(text, kErrorIconSize) + 2 * kErrorPadding;
}

QStringList NodeCardItem::errorLines() const {
  // An error text alone shows nothing; the node must also be marked as failed.
  if (!m_look.failed || m_look.error.trimmed().isEmpty()) return {};
  return wrapText(m_look.error.trimmed(), Theme::textFont(kErrorFontSize), errorTextWidth(), kErrorLines);
}

QRectF NodeCardItem::errorRect() const {
  const double band = errorBandHeight();
  if (band <= 0.0) return {};
  // Measured up from the card's foot, so it is right only once updateHeight has counted the band
  // into m_height.
  return {kSettingsMargin, m_height - kSettingsMargin - band, kCardWidth - 2 * kSettingsMargin, band};
}

// The form and the band each bring one margin below them. A built form counts with its actual
// size, a pending one with the remembered height.
void NodeCardItem::updateHeight() {
  double height = portsBottom(m_node);
  if (m_proxy) height += m_proxy->size().height() + kSettingsMargin;
  else if (m_formPending) height += m_pendingFormHeight + kSettingsMargin;
  if (const double band = errorBandHeight(); band > 0.0) height += band + kSettingsMargin;
  if (height == m_height) return;
  // Must come before m_height changes, since boundingRect depends on it and the scene still needs
  // the old area.
  prepareGeometryChange();
  m_height = height;
  update();
}

bool NodeCardItem::eventFilter(QObject* watched, QEvent* event) {
  // The form's content changed its size (a list loaded, a field grew).
  if (watched == m_panel && event->type() == QEvent::LayoutRequest) {
    layoutPanel();
    updateHeight();
  }
  // The event is only observed here; the panel still gets it.
  return QGraphicsObject::eventFilter(watched, event);
}

void NodeCardItem::setNode(const WorkflowNode& node) {
  // Also covers a node that refers to m_node itself, which the move below would otherwise empty.
  if (node == m_node) return;
  const WorkflowNode before = std::move(m_node);
  m_node = node;
  if (node.position != before.position) setPos(node.position.x, node.position.y);
  const bool portsChanged = node.inputs != before.inputs || node.outputs != before.outputs;
  if (node.id != before.id || portsChanged) {
    // The dots can be kept only if both counts match. The sum is not enough: going from 2 inputs
    // and 1 output to 1 and 2 would leave a dot on the wrong side.
    if (node.id == before.id && node.inputs.size() == before.inputs.size() &&
        node.outputs.size() == before.outputs.size()) {
      // Walks m_dots in the order buildDots filled it: with 2 inputs and 1 output, dots 0 and 1
      // are the inputs and 2 is the output.
      qsizetype i = 0;
      for (const Port& p : node.inputs) m_dots[i++]->setPort(p);
      for (const Port& p : node.outputs) m_dots[i++]->setPort(p);
    } else {
      buildDots();
    }
  }
  if (node.type != before.type) {
    preparePanel();
  } else if (m_panel && (node.data != before.data || node.name != before.name || portsChanged)) {
    // A pending form needs no such call, as buildPanel creates it from m_node as it is by then.
    m_panel->showNode(node);
  }
  // The form hangs directly below the port rows and moves when their number changes.
  if (portsChanged) layoutPanel();
  updateHeight();
  // A mere move or a change of data needs no repaint of the card: setPos handles the first, the
  // form shows the second.
  if (node.name != before.name || node.type != before.type || portsChanged) update();
}

void NodeCardItem::setLook(const Look& look) {
  if (look == m_look) return;
  const bool errorChanged = look.failed != m_look.failed || look.error != m_look.error;
  // Set before the calls below, because errorLines and updateHeight read it.
  m_look = look;
  if (errorChanged) {
    setToolTip(errorLines().isEmpty() ? QString() : m_look.error.trimmed());
    updateHeight();
  }
  update();
}

// Failure outranks running, and running outranks selection, so a selected card that failed shows
// the failure colour.
QColor NodeCardItem::borderColor() const {
  if (m_look.failed) return kFailedColor;
  if (m_look.running) return kRunningColor;
  if (m_look.selected) return kSelectedBorder;
  return kIdleBorder;
}

double NodeCardItem::borderWidth() const { return (m_look.failed || m_look.running || m_look.selected) ? 2.0 : 1.0; }

// Selection has no glow of its own: a selected idle card keeps the drop shadow.
NodeCardItem::Shadow NodeCardItem::shadow() const {
  if (m_look.failed) return Shadow::failedGlow;
  if (m_look.running) return Shadow::runningGlow;
  return Shadow::drop;
}

void NodeCardItem::setHoveredPort(const QString& portId, bool animate) {
  if (portId == m_hoveredPort) return;
  m_hoveredPort = portId;
  // An id that no dot carries clears the mark from all of them.
  for (PortDotItem* dot : std::as_const(m_dots)) dot->setHovered(dot->port().id == portId, animate);
}

// Inputs are searched first, so an id used on both sides yields the input's dot. Null if there is
// none.
PortDotItem* NodeCardItem::dot(const QString& portId) const {
  for (PortDotItem* dot : m_dots)
    if (dot->port().id == portId) return dot;
  return nullptr;
}

// Centred in the header, 6 from the right edge. The run mark is drawn in the same place, and the
// name's width ends before it.
QRectF NodeCardItem::closeButtonRect() const {
  const double top = (kHeaderHeight - kCloseButtonSize) / 2;
  return {kCardWidth - 6.0 - kCloseButtonSize, top, kCloseButtonSize, kCloseButtonSize};
}

void NodeCardItem::setCloseHovered(bool hovered) {
  if (hovered == m_closeHovered) return;
  m_closeHovered = hovered;
  update(closeButtonRect());
}

// Has to cover the shadow as well as the card, or moving the card would leave traces behind.
QRectF NodeCardItem::boundingRect() const {
  return cardRect().adjusted(-kCardShadowMargin, -kCardShadowMargin, kCardShadowMargin, kCardShadowMargin + 5.0);
}

// Leaves out the shadow, so hit tests find the card only within its rounded outline.
QPainterPath NodeCardItem::shape() const {
  QPainterPath path;
  path.addRoundedRect(cardRect(), kCardRadius, kCardRadius);
  return path;
}

void NodeCardItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF card = cardRect();

  // 1. Shadow or glow, behind the card.
  const Shadow kind = shadow();
  paintCardShadow(painter, card, kind);

  // 2. Body.
  QPainterPath body;
  body.addRoundedRect(card, kCardRadius, kCardRadius);
  painter->fillPath(body, kCardBody);

  // 3. Header strip in the type's colour at 0.2, with its bottom border.
  const QColor typeColor = nodeColor(m_node.type);
  QPainterPath header;
  header.addRect(QRectF(0, 0, kCardWidth, kHeaderHeight));
  // Intersecting with the body gives the strip the card's rounded top corners.
  painter->fillPath(body.intersected(header), withAlpha(typeColor, 0.2));
  painter->setPen(QPen(kIdleBorder, 1.0));
  painter->drawLine(QPointF(0, kHeaderHeight - 0.5), QPointF(kCardWidth, kHeaderHeight - 0.5));

  // Icon, name, close button.
  const QRectF icon(12.0, (kHeaderHeight - kHeaderIconSize) / 2, kHeaderIconSize, kHeaderIconSize);
  painter->setFont(Theme::iconFont(static_cast<int>(kHeaderIconSize)));
  painter->setPen(typeColor);
  painter->drawText(icon, Qt::AlignCenter, QString(QChar(nodeIcon(m_node.type))));

  const QRectF close = closeButtonRect();
  const QFont nameFont = Theme::textFont(14, true);
  // Starts at 12 + 18 + 8 = 38 and ends 4 before the close button; longer names are cut with an
  // ellipsis.
  const QRectF name(icon.right() + 8.0, 0, close.left() - 4.0 - (icon.right() + 8.0), kHeaderHeight);
  painter->setFont(nameFont);
  painter->setPen(Qt::white);
  painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(nameFont).elidedText(m_node.name, Qt::ElideRight, name.width()));

  if (m_look.runMark != Look::RunMark::none) {
    struct MarkLook {
      QColor color;
      QString text;
    };
    // The last branch is notRun, the one value left: a dim dash.
    const MarkLook mark = m_look.runMark == Look::RunMark::succeeded ? MarkLook{kRunMarkSucceeded, QStringLiteral("✓")}
                          : m_look.runMark == Look::RunMark::failed  ? MarkLook{kFailedColor, QStringLiteral("✗")}
                                                                     : MarkLook{withAlpha(Qt::white, 0.35), QStringLiteral("–")};
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(mark.color, 0.25));
    painter->drawEllipse(close.center(), 11.0, 11.0);
    painter->setFont(Theme::textFont(14, true));
    painter->setPen(mark.color);
    painter->drawText(close, Qt::AlignCenter, mark.text);
  } else {
    if (m_closeHovered) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(255, 255, 255, 28));
      painter->drawEllipse(close.center(), 12.0, 12.0);
    }
    painter->setFont(Theme::iconFont(static_cast<int>(kCloseGlyphSize)));
    painter->setPen(withAlpha(Qt::white, m_closeHovered ? 1.0 : 0.6));
    painter->drawText(close, Qt::AlignCenter, QString(QChar(kCloseGlyph)));
  }

  // 4. Port rows: inputs left, outputs right, sharing rows.
  const QFont labelFont = Theme::textFont(12);
  const QFontMetricsF labelMetrics(labelFont);
  painter->setFont(labelFont);
  painter->setPen(withAlpha(Qt::white, 0.7));
  const int rows = portRows(m_node);
  for (int i = 0; i < rows; ++i) {
    // kFirstPortRowY is the centre of the first row, where its dot sits, so the label's box starts
    // half a row higher.
    const double top = kFirstPortRowY - kPortRowHeight / 2 + i * kPortRowHeight;
    const bool hasIn = i < m_node.inputs.size();
    const bool hasOut = i < m_node.outputs.size();
    const double full = kCardWidth - 2 * kPortPadding;
    // Two labels in a row share the width with a gap of 8: a full width of 240 would give 116
    // each. A lone label gets all of it.
    const double width = (hasIn && hasOut) ? (full - 8.0) / 2 : full;
    if (hasIn) {
      const QRectF r(kPortPadding, top, width, kPortRowHeight);
      painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                        labelMetrics.elidedText(m_node.inputs[i].name, Qt::ElideRight, width));
    }
    if (hasOut) {
      const QRectF r(kCardWidth - kPortPadding - width, top, width, kPortRowHeight);
      painter->drawText(r, Qt::AlignVCenter | Qt::AlignRight,
                        labelMetrics.elidedText(m_node.outputs[i].name, Qt::ElideRight, width));
    }
  }

  // The failure's reason, in a band at the foot.
  if (const QRectF band = errorRect(); !band.isEmpty()) {
    QPainterPath box;
    box.addRoundedRect(band, 8.0, 8.0);
    painter->fillPath(box, withAlpha(kFailedColor, 0.12));
    painter->setPen(QPen(withAlpha(kFailedColor, 0.45), 1.0));
    painter->drawPath(box);
    const QRectF icon(band.left() + kErrorPadding, band.top() + kErrorPadding, kErrorIconSize, kErrorIconSize);
    painter->setFont(Theme::iconFont(static_cast<int>(kErrorIconSize)));
    painter->setPen(kFailedColor);
    painter->drawText(icon, Qt::AlignCenter, QString(QChar(kErrorGlyph)));
    const QFont errorFont = Theme::textFont(kErrorFontSize);
    const double lineHeight = QFontMetricsF(errorFont).lineSpacing();
    painter->setFont(errorFont);
    painter->setPen(Theme::errorOnBand);
    double y = band.top() + kErrorPadding;
    // These are the same lines, in the same font, that errorBandHeight measured, so they fill the
    // band without running over it.
    for (const QString& line : errorLines()) {
      painter->drawText(QRectF(icon.right() + 6.0, y, errorTextWidth(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        line);
      y += lineHeight;
    }
  }

  // 5. Border last, inside the card's edge.
  const double w = borderWidth();
  painter->setPen(QPen(borderColor(), w));
  painter->setBrush(Qt::NoBrush);
  // The pen straddles its path, so the path is inset by half the width: at 2, it lies 1 inside and
  // the stroke covers 0 to 2. The radius shrinks by the same amount to stay concentric with the
  // card's corner.
  painter->drawRoundedRect(card.adjusted(w / 2, w / 2, -w / 2, -w / 2), kCardRadius - w / 2, kCardRadius - w / 2);
}

}  // namespace vantrell
