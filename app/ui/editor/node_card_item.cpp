#include "node_card_item.h"

#include "canvas_geometry.h"
#include "node_palette.h"
#include "node_settings_panel.h"
#include "port_dot_item.h"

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
#include <vector>

namespace vantrell {

namespace {

using namespace canvas;

// Room around the card for its shadow or glow (3 sigma of the widest blur,
// the spread and the drop shadow's offset).
constexpr double kShadowMargin = 34.0;
constexpr double kHeaderIconSize = 18.0;
constexpr double kCloseGlyphSize = 16.0;
constexpr char16_t kCloseGlyph = 0xE5CD;  // Material "close"
constexpr char16_t kErrorGlyph = 0xE000;  // Material "error"
constexpr double kErrorPadding = 8.0;
constexpr double kErrorIconSize = 16.0;
constexpr int kErrorFontSize = 12;

// A shadow as the card design gives it: colour, offset, blur radius and spread.
struct ShadowSpec {
  QColor color;
  double dy;
  double blur;
  double spread;
};

ShadowSpec specOf(NodeCardItem::Shadow kind) {
  switch (kind) {
    case NodeCardItem::Shadow::runningGlow: {
      QColor c = kRunningColor;
      c.setAlphaF(0.2f);
      return {c, 0.0, 15.0, 2.0};
    }
    case NodeCardItem::Shadow::failedGlow: {
      QColor c = kFailedColor;
      c.setAlphaF(0.3f);
      return {c, 0.0, 15.0, 2.0};
    }
    case NodeCardItem::Shadow::drop:
    default:
      return {QColor(0, 0, 0, 102), 5.0, 10.0, 0.0};  // black at 0.4
  }
}

// Three box blurs whose sizes approximate a Gaussian of the given sigma.
std::vector<int> boxesForGauss(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m =
      std::round((12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0));
  std::vector<int> radii;
  for (int i = 0; i < n; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

// One box-blur pass over an 8-bit buffer, along rows (stride 1) or columns.
void boxPass(uchar* data, int count, int length, int lineStep, int itemStep, int radius, std::vector<int>& scratch) {
  if (radius <= 0) return;
  scratch.resize(static_cast<size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < count; ++line) {
    uchar* p = data + static_cast<qsizetype>(line) * lineStep;
    for (int i = 0; i < length; ++i) scratch[static_cast<size_t>(i)] = p[static_cast<qsizetype>(i) * itemStep];
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? scratch[static_cast<size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      p[static_cast<qsizetype>(i) * itemStep] = static_cast<uchar>(sum / window);
      const int out = i - radius;
      const int in = i + radius + 1;
      if (out >= 0) sum -= scratch[static_cast<size_t>(out)];
      if (in < length) sum += scratch[static_cast<size_t>(in)];
    }
  }
}

// The blurred shadow of a card of the given size, drawn once per size and
// kind and kept: cards of one height share it.
const QImage& shadowImage(const QSizeF& cardSize, NodeCardItem::Shadow kind, double* pad) {
  static QHash<QString, QImage> cache;  // images, not pixmaps: a static may outlive the application
  const ShadowSpec spec = specOf(kind);
  const double sigma = spec.blur * 0.57735 + 0.5;  // the blur radius as a Gaussian's sigma
  const int margin = static_cast<int>(std::ceil(3.0 * sigma + spec.spread)) + 1;
  *pad = margin;
  const QString key = QStringLiteral("%1x%2:%3")
                          .arg(qRound(cardSize.width()))
                          .arg(qRound(cardSize.height()))
                          .arg(static_cast<int>(kind));
  auto it = cache.find(key);
  if (it != cache.end()) return *it;

  const QSize size(qRound(cardSize.width()) + 2 * margin, qRound(cardSize.height()) + 2 * margin);
  QImage mask(size, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const QRectF shape(margin - spec.spread, margin - spec.spread, cardSize.width() + 2 * spec.spread,
                       cardSize.height() + 2 * spec.spread);
    p.drawRoundedRect(shape, kCardRadius + spec.spread, kCardRadius + spec.spread);
  }
  std::vector<int> scratch;
  for (int radius : boxesForGauss(sigma)) {
    boxPass(mask.bits(), size.height(), size.width(), static_cast<int>(mask.bytesPerLine()), 1, radius, scratch);
    boxPass(mask.bits(), size.width(), size.height(), 1, static_cast<int>(mask.bytesPerLine()), radius, scratch);
  }
  QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
  const int alpha = spec.color.alpha();
  for (int y = 0; y < size.height(); ++y) {
    const uchar* in = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < size.width(); ++x)
      out[x] = qPremultiply(qRgba(spec.color.red(), spec.color.green(), spec.color.blue(), in[x] * alpha / 255));
  }
  if (cache.size() > 64) cache.clear();  // heights vary with the forms; keep the cache small
  return *cache.insert(key, shadow);
}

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
  if (!rows) return false;
  for (const SettingsRow& row : *rows)
    for (const SettingsField& field : row.fields)
      if (field.kind == SettingsField::Kind::shelves) return false;
  return true;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Where the error's text goes inside the band: right of the icon.
double errorTextWidth() {
  return kCardWidth - 2 * kSettingsMargin - 2 * kErrorPadding - kErrorIconSize - 6.0;
}

// The text wrapped to the width (anywhere, if a word is too long: paths
// are), at most maxLines lines; the last line holds what remains, cut with an
// ellipsis when it does not fit.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines) {
  const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
  QStringList lines;
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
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
  setCacheMode(DeviceCoordinateCache);
  setPos(node.position.x, node.position.y);
  buildDots();
  preparePanel();
  updateHeight();
}

NodeSettingsPanel* NodeCardItem::settingsPanel() {
  buildForm();
  return m_panel;
}

QGraphicsProxyWidget* NodeCardItem::settingsProxy() {
  buildForm();
  return m_proxy;
}

void NodeCardItem::buildForm() {
  if (!m_formPending) return;
  buildPanel();
  updateHeight();
}

void NodeCardItem::preparePanel() {
  // Most of a large workflow lies outside the view; its forms (hundreds of
  // widgets with their style) are built as their cards come near it.
  const auto measured = measuredFormHeights().constFind(m_node.type);
  if (measured == measuredFormHeights().constEnd()) {
    buildPanel();
    return;
  }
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
  if (m_panel) m_panel->removeEventFilter(this);
}

void NodeCardItem::buildDots() {
  qDeleteAll(m_dots);
  m_dots.clear();
  const auto add = [this](const QList<Port>& ports, bool isInput) {
    for (qsizetype i = 0; i < ports.size(); ++i) {
      auto* dot = new PortDotItem(m_node.id, ports[i], isInput, this);
      dot->setPos(isInput ? 0.0 : kCardWidth, kFirstPortRowY + static_cast<double>(i) * kPortRowHeight);
      dot->setHovered(ports[i].id == m_hoveredPort, false);
      m_dots.append(dot);
    }
  };
  add(m_node.inputs, true);
  add(m_node.outputs, false);
}

void NodeCardItem::buildPanel() {
  m_formPending = false;
  if (m_proxy) {
    m_panel->removeEventFilter(this);
    delete m_proxy;  // deletes the panel with it
    m_proxy = nullptr;
    m_panel = nullptr;
  }
  if (!NodeSettingsPanel::hasSettings(m_node.type)) return;
  m_panel = new NodeSettingsPanel(m_node, m_history, m_services);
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
  int h = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w) : m_panel->sizeHint().height();
  h = std::max({h, m_panel->minimumSizeHint().height(), 0});
  m_proxy->setPos(kSettingsMargin, portsBottom(m_node));
  m_proxy->resize(width, h);
  if (formHeightIsFixed(m_node.type)) measuredFormHeights().insert(m_node.type, h);
}

double NodeCardItem::errorBandHeight() const {
  const int lines = static_cast<int>(errorLines().size());
  if (lines == 0) return 0.0;
  const double text = lines * QFontMetricsF(Theme::textFont(kErrorFontSize)).lineSpacing();
  return std::max(text, kErrorIconSize) + 2 * kErrorPadding;
}

QStringList NodeCardItem::errorLines() const {
  if (!m_look.failed || m_look.error.trimmed().isEmpty()) return {};
  return wrapText(m_look.error.trimmed(), Theme::textFont(kErrorFontSize), errorTextWidth(), kErrorLines);
}

QRectF NodeCardItem::errorRect() const {
  const double band = errorBandHeight();
  if (band <= 0.0) return {};
  return {kSettingsMargin, m_height - kSettingsMargin - band, kCardWidth - 2 * kSettingsMargin, band};
}

void NodeCardItem::updateHeight() {
  double height = portsBottom(m_node);
  if (m_proxy) height += m_proxy->size().height() + kSettingsMargin;
  else if (m_formPending) height += m_pendingFormHeight + kSettingsMargin;
  if (const double band = errorBandHeight(); band > 0.0) height += band + kSettingsMargin;
  if (height == m_height) return;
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
  return QGraphicsObject::eventFilter(watched, event);
}

void NodeCardItem::setNode(const WorkflowNode& node) {
  if (node == m_node) return;
  const WorkflowNode before = std::move(m_node);
  m_node = node;
  if (node.position != before.position) setPos(node.position.x, node.position.y);
  const bool portsChanged = node.inputs != before.inputs || node.outputs != before.outputs;
  if (node.id != before.id || portsChanged) {
    if (node.id == before.id && node.inputs.size() == before.inputs.size() &&
        node.outputs.size() == before.outputs.size()) {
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
    m_panel->showNode(node);
  }
  if (portsChanged) layoutPanel();
  updateHeight();
  if (node.name != before.name || node.type != before.type || portsChanged) update();
}

void NodeCardItem::setLook(const Look& look) {
  if (look == m_look) return;
  const bool errorChanged = look.failed != m_look.failed || look.error != m_look.error;
  m_look = look;
  if (errorChanged) {
    setToolTip(errorLines().isEmpty() ? QString() : m_look.error.trimmed());
    updateHeight();
  }
  update();
}

QColor NodeCardItem::borderColor() const {
  if (m_look.failed) return kFailedColor;
  if (m_look.running) return kRunningColor;
  if (m_look.selected) return kSelectedBorder;
  return kIdleBorder;
}

double NodeCardItem::borderWidth() const { return (m_look.failed || m_look.running || m_look.selected) ? 2.0 : 1.0; }

NodeCardItem::Shadow NodeCardItem::shadow() const {
  if (m_look.failed) return Shadow::failedGlow;
  if (m_look.running) return Shadow::runningGlow;
  return Shadow::drop;
}

void NodeCardItem::setHoveredPort(const QString& portId, bool animate) {
  if (portId == m_hoveredPort) return;
  m_hoveredPort = portId;
  for (PortDotItem* dot : std::as_const(m_dots)) dot->setHovered(dot->port().id == portId, animate);
}

PortDotItem* NodeCardItem::dot(const QString& portId) const {
  for (PortDotItem* dot : m_dots)
    if (dot->port().id == portId) return dot;
  return nullptr;
}

QRectF NodeCardItem::closeButtonRect() const {
  const double top = (kHeaderHeight - kCloseButtonSize) / 2;
  return {kCardWidth - 6.0 - kCloseButtonSize, top, kCloseButtonSize, kCloseButtonSize};
}

void NodeCardItem::setCloseHovered(bool hovered) {
  if (hovered == m_closeHovered) return;
  m_closeHovered = hovered;
  update(closeButtonRect());
}

QRectF NodeCardItem::boundingRect() const {
  return cardRect().adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin + 5.0);
}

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
  double pad = 0.0;
  const QImage& shade = shadowImage(card.size(), kind, &pad);
  painter->drawImage(QPointF(-pad, -pad + specOf(kind).dy), shade);

  // 2. Body.
  QPainterPath body;
  body.addRoundedRect(card, kCardRadius, kCardRadius);
  painter->fillPath(body, kCardBody);

  // 3. Header strip in the type's colour at 0.2, with its bottom border.
  const QColor typeColor = nodeColor(m_node.type);
  QPainterPath header;
  header.addRect(QRectF(0, 0, kCardWidth, kHeaderHeight));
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
    const double top = kFirstPortRowY - kPortRowHeight / 2 + i * kPortRowHeight;
    const bool hasIn = i < m_node.inputs.size();
    const bool hasOut = i < m_node.outputs.size();
    const double full = kCardWidth - 2 * kPortPadding;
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
    painter->setPen(QColor(0xFF, 0xCD, 0xD2));  // a light red that reads on the dark band
    double y = band.top() + kErrorPadding;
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
  painter->drawRoundedRect(card.adjusted(w / 2, w / 2, -w / 2, -w / 2), kCardRadius - w / 2, kCardRadius - w / 2);
}

}  // namespace vantrell
