/*
 * Paints a combo box whose active workflows carry a dot, in the popup through an item delegate and
 * in the closed box through paintEvent. Both read ActiveRole from the model, shorten the name to
 * leave room for the dot, and place the dot after the measured width of the shortened name.
 */
#include "workflow_chooser.h"

#include "workflow_list_model.h"

#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace vantrell {

namespace {

constexpr int kDot = 8;
constexpr int kGap = 8;

// Takes the left edge and the vertical middle: with centreY 15 the dot spans 11 to 19. The
// painter's state is restored, so callers keep their pen and brush.
void paintDot(QPainter& p, int x, int centreY) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(WorkflowChooser::kActiveDot);
  p.drawEllipse(QRectF(x, centreY - kDot / 2.0, kDot, kDot));
  p.restore();
}

// Draws the entry as usual, then the dot right after the name.
class ActiveDotDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const bool active = index.data(WorkflowListModel::ActiveRole).toBool();
    // Example: with a text width of 200 and a margin of 3, an active name gets at most 200 - 6 - 8
    // - 8 = 178 pixels. The dot then starts no further than 3 + 178 + 8 = 189 and ends at 197,
    // where the right margin begins.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The style insets item text by this much on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    if (active)  // cut the name early, so the dot always fits after it
      opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, textRect.width() - 2 * margin - kDot - kGap);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (active)
      paintDot(*painter, textRect.left() + margin + opt.fontMetrics.horizontalAdvance(opt.text) + kGap,
               textRect.center().y());
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Each entry is widened, active or not, so its width does not depend on the flag.
    return {size.width() + kDot + kGap, qMax(size.height(), 30)};
  }
};

}  // namespace

WorkflowChooser::WorkflowChooser(WorkflowListModel* model, QWidget* parent) : QComboBox(parent) {
  setModel(model);
  setItemDelegate(new ActiveDotDelegate(this));
  view()->setTextElideMode(Qt::ElideRight);
  setPlaceholderText(QStringLiteral("Select a Workflow..."));
  // A combo box may make the first row current when it gets a filled model; -1 brings back the
  // hint.
  setCurrentIndex(-1);
  setCursor(Qt::PointingHandCursor);
}

void WorkflowChooser::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  const bool none = currentIndex() < 0;
  const QString text = none ? placeholderText() : currentText();
  const bool active = !none && currentData(WorkflowListModel::ActiveRole).toBool();
  // The label is drawn by hand below, so the style gets no text or icon to draw.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);

  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).adjusted(4, 0, -2, 0);
  const QString shown =
      fontMetrics().elidedText(text, Qt::ElideRight, field.width() - (active ? kDot + kGap : 0));
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  p.setPen(none ? palette().color(group, QPalette::PlaceholderText) : palette().color(group, QPalette::ButtonText));
  p.drawText(field, Qt::AlignVCenter | Qt::AlignLeft, shown);
  if (active) paintDot(p, field.left() + fontMetrics().horizontalAdvance(shown) + kGap, field.center().y() + 1);
}

}  // namespace vantrell
