#include "row_action_button.h"

#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>

namespace vantrell {
namespace {

// Where the button can stand beside the list: not inside a stack of pages,
// which shows assistive technology only its pages.
QWidget* holderOf(QAbstractItemView* view) {
  QWidget* holder = view->parentWidget();
  while (holder && qobject_cast<QStackedWidget*>(holder) && holder->parentWidget()) holder = holder->parentWidget();
  return holder;
}

}  // namespace

RowActionButton::RowActionButton(QAbstractItemView* view, const QString& label, const QString& objectName,
                                 RectOf rectOf, FallbackRow fallbackRow)
    : QToolButton(holderOf(view)), m_view(view), m_rectOf(std::move(rectOf)), m_fallbackRow(std::move(fallbackRow)) {
  setObjectName(objectName);
  setAccessibleName(label);
  setToolTip(label);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  // The pointer keeps working on the painted action (its hover look, its
  // click) as on every other row.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  connect(this, &QToolButton::clicked, this, [this] {
    if (m_row.isValid()) emit triggered(m_row);
  });
  // Beside the list, not a child of its viewport: assistive
  // technology walks a list's rows, never the widgets inside it.
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowActionButton::placeLater);
  auto watchModel = [this] {
    QAbstractItemModel* model = m_view->model();
    if (!model) return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, &RowActionButton::placeLater);
    connect(model, &QAbstractItemModel::modelReset, this, &RowActionButton::placeLater);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RowActionButton::placeLater);
    connect(model, &QAbstractItemModel::dataChanged, this, &RowActionButton::placeLater);
    if (m_view->selectionModel())
      connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &RowActionButton::placeLater);
  };
  watchModel();
  placeLater();
}

void RowActionButton::paintEvent(QPaintEvent*) {
  // The delegate paints the glyph under it; the button shows where the
  // keyboard is.
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Theme::accent, 1, Qt::DotLine));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

bool RowActionButton::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
      if (watched == m_view || watched == m_view->viewport()) placeLater();
      break;
    default:
      break;
  }
  return QToolButton::eventFilter(watched, event);
}

void RowActionButton::placeLater() {
  if (m_placing) return;
  m_placing = true;
  // After the list has laid its rows out anew.
  QMetaObject::invokeMethod(this, &RowActionButton::place, Qt::QueuedConnection);
}

void RowActionButton::place() {
  m_placing = false;
  QAbstractItemModel* model = m_view->model();
  const int rows = model ? model->rowCount() : 0;
  QModelIndex index = m_view->currentIndex();
  if (!index.isValid() && rows > 0 && m_fallbackRow) {
    const int row = m_fallbackRow(rows);
    if (row >= 0 && row < rows) index = model->index(row, 0);
  }
  const QRect rowRect = index.isValid() ? m_view->visualRect(index) : QRect();
  const QRect at = rowRect.isValid() ? m_rectOf(index, rowRect) : QRect();
  if (at.isEmpty() || !m_view->isVisible() || !m_view->viewport()->rect().contains(at)) {
    m_row = QPersistentModelIndex();
    if (hasFocus()) m_view->setFocus(Qt::OtherFocusReason);
    hide();
    return;
  }
  m_row = index;
  setGeometry(at.translated(m_view->viewport()->mapTo(parentWidget(), QPoint(0, 0))));
  show();
  raise();
}

}  // namespace vantrell
