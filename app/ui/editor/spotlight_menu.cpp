/*
 * Shows a searchable list of node types in a frameless dialog and adds the chosen one to the
 * workflow. Typing filters the model, and a click, Enter or an accessible selection all end in
 * choose, which creates the node, hands it to the history and closes the dialog. While the dialog
 * is visible it filters the events of the whole application: showEvent installs that filter and
 * hideEvent removes it, so the two must stay paired. Losing activation to another window closes it
 * as well.
 */
#include "spotlight_menu.h"

#include "node_picker_model.h"

#include "ui/common/accessible_choice.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include "workflow/editor/workflow_history.h"
#include "workflow/graph/node_factory.h"

#include <QFrame>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace vantrell {

namespace {

constexpr char16_t kSearchIcon = icons::search;
const QColor kBackground = Theme::field;
const QColor kEdge = Theme::panelBorder;
constexpr qreal kRadius = 12;

}  // namespace

SpotlightMenu::SpotlightMenu(const NodePosition& position, std::shared_ptr<WorkflowHistory> history, QWidget* parent)
    : QDialog(parent), m_position(position), m_history(std::move(history)) {
  setObjectName(QStringLiteral("spotlightMenu"));
  setAccessibleName(QStringLiteral("Add a node"));
  // A window of its own above the canvas's; the event filter makes a click
  // outside close it, as Escape does.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Leaves the corners outside the rounded shape see-through; paintEvent draws the ground itself.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kWidth, kHeight);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 12, 16, 12);
  searchRow->setSpacing(10);
  auto* magnifier = new QLabel(icons::glyph(kSearchIcon), this);
  magnifier->setFont(Theme::iconFont(22));
  QPalette mp = magnifier->palette();
  mp.setColor(QPalette::WindowText, Theme::muted);
  magnifier->setPalette(mp);
  m_search = new QLineEdit(this);
  m_search->setObjectName(QStringLiteral("spotlightSearch"));
  m_search->setAccessibleName(kSearchHint);
  m_search->setPlaceholderText(kSearchHint);
  m_search->setFont(Theme::textFont(16));
  m_search->setFrame(false);
  m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
  // The filter sees the arrow keys and Enter before the line edit does, so the list can be worked
  // while the focus stays in the search field.
  m_search->installEventFilter(this);
  searchRow->addWidget(magnifier);
  searchRow->addWidget(m_search, 1);
  column->addLayout(searchRow);

  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  Theme::fillGround(*divider, kEdge);
  column->addWidget(divider);

  m_model = new NodePickerModel(this);
  m_list = new QListView(this);
  m_list->setObjectName(QStringLiteral("spotlightList"));
  m_list->setAccessibleName(QStringLiteral("Node types"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(new NodePickerDelegate(m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setUniformItemSizes(true);
  m_list->setMouseTracking(true);
  m_list->viewport()->setAttribute(Qt::WA_Hover);  // rows light up under the pointer
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setStyleSheet(Theme::styleSheet(
      u"QListView { background: transparent; outline: none; padding-top: 6px; }"
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px; }"
      "QScrollBar::handle:vertical { background: @subtle; border-radius: 2px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
  column->addWidget(m_list, 1);

  // Filtering comes first, so that row 0 is the first row of the filtered list. An empty search or
  // one without matches sets no current row here.
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_model->setFilter(text);
    // The best match stands ready for Enter.
    if (!text.isEmpty() && m_model->rowCount() > 0) m_list->setCurrentIndex(m_model->index(0));
  });
  // One user action can raise both signals; m_chosen in choose lets only the first one count.
  connect(m_list, &QListView::clicked, this, &SpotlightMenu::choose);
  connect(m_list, &QListView::activated, this, &SpotlightMenu::choose);
  chooseOnAccessibleSelection(m_list, [this](const QModelIndex& index) { choose(index); });
  m_search->setFocus();
}

// Example: in a room 1600 wide and 900 high starting at 0, 0, the furthest corner is 1200, 400. A
// request for 1500, 300 therefore opens at 1200, 300: only x is moved.
QPoint SpotlightMenu::placeWithin(const QPoint& globalPos, const QWidget* parent) {
  // The room: the parent's window (a picker hanging out of it looks lost and
  // may reach under other windows), and of that what lies on the screen.
  QRect room;
  if (parent) {
    const QWidget* window = parent->window();
    room = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  }
  // screenAt gives null for a point that lies on no screen; the parent's screen then stands in.
  QScreen* screen = QGuiApplication::screenAt(globalPos);
  if (!screen && parent) screen = parent->screen();
  if (screen) {
    const QRect onScreen = screen->availableGeometry();
    // Three cases: a window that overlaps the screen gives the overlap, a window wholly off that
    // screen is kept as it is, and without a window the screen alone is the room.
    room = room.isValid() && room.intersects(onScreen) ? room.intersected(onScreen) : room.isValid() ? room : onScreen;
  }
  // With no room known the point is used unchanged. Below, std::max keeps each upper bound from
  // falling under the lower one, which std::clamp requires: a room 300 wide from 0 would give 300
  // - 400 = -100, and 0 is used instead.
  if (!room.isValid()) return globalPos;
  // Moved as little as needed; a room smaller than the picker keeps its top left.
  return {std::clamp(globalPos.x(), room.left(), std::max(room.left(), room.right() + 1 - kWidth)),
          std::clamp(globalPos.y(), room.top(), std::max(room.top(), room.bottom() + 1 - kHeight))};
}

// The menu deletes itself on closing, so the returned pointer is good only until then and the
// caller must not delete it. It is moved before it is shown, so it does not appear elsewhere
// first.
SpotlightMenu* SpotlightMenu::openAt(const NodePosition& position, const QPoint& globalPos,
                                     std::shared_ptr<WorkflowHistory> history, QWidget* parent) {
  auto* menu = new SpotlightMenu(position, std::move(history), parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->move(placeWithin(globalPos, parent));
  menu->show();
  menu->raise();
  menu->activateWindow();
  menu->m_search->setFocus();
  return menu;
}

void SpotlightMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharp and is
  // not cut off at the widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  p.fillPath(shape, kBackground);
  p.setPen(QPen(kEdge, 1));
  p.drawPath(shape);
}

void SpotlightMenu::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every event of the application passes here while the picker is open.
  qApp->installEventFilter(this);
}

// Accepting, rejecting and closing all hide the dialog, so removing the filter here covers each
// way out and gives the pointer back to the other windows.
void SpotlightMenu::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

bool SpotlightMenu::event(QEvent* event) {
  // A deactivation counts only after the picker has once been active, so one that arrives while it
  // is still opening does not close it. The isVisible check leaves out a deactivation that comes
  // while it is being hidden.
  if (event->type() == QEvent::WindowActivate) m_wasActive = true;
  // The user went to another window (of this program or another one).
  if (event->type() == QEvent::WindowDeactivate && m_wasActive && isVisible()) close();
  return QDialog::event(event);
}

namespace {

// Key events are not listed, so the filter does not hold them back from other windows.
bool isPointerEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Qt delivers a pointer event to the native window object first and then to a widget, so both
// kinds of receiver are tested: a widget by the window it belongs to, a window object against this
// dialog's own handle. Objects of other kinds are let through.
bool SpotlightMenu::eventFilter(QObject* watched, QEvent* event) {
  if (isPointerEvent(event->type())) {
    // The pointer outside the picker reaches nothing else while it is open
    // (the canvas must not start a gesture under it); a press there closes it.
    const bool mine = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() == this
                                              : watched == static_cast<QObject*>(windowHandle());
    if (!mine && (watched->isWidgetType() || watched->isWindowType())) {
      const QEvent::Type type = event->type();
      if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin)
        close();
      // Reached after close as well, so the press that shuts the picker does not also act on what
      // lies under it. Moves, releases and wheel turns outside are swallowed without closing.
      return true;
    }
  }
  // The same filter sits on the application and on the field, and the application's runs first.
  // Returning true ends delivery there, so one key press moves the list by one row, not two.
  if (watched == m_search && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Down:
        moveCurrent(1);
        return true;
      case Qt::Key_Up:
        moveCurrent(-1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        choose(m_list->currentIndex());
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The ends do not wrap. With five rows, Down on row 4 stays at 4; with no current row, Down starts
// at 0 and Up at 4.
void SpotlightMenu::moveCurrent(int step) {
  const int rows = m_model->rowCount();
  if (rows == 0) return;
  const QModelIndex current = m_list->currentIndex();
  const int row = current.isValid() ? std::clamp(current.row() + step, 0, rows - 1) : (step > 0 ? 0 : rows - 1);
  m_list->setCurrentIndex(m_model->index(row));
}

// An invalid index, as from Enter with no current row, returns before m_chosen is set, so the
// picker stays open and a later choice still works.
void SpotlightMenu::choose(const QModelIndex& index) {
  // A double click reports the same choice twice.
  if (m_chosen || !index.isValid()) return;
  m_chosen = true;
  const QString type = index.data(NodePickerModel::TypeRole).toString();
  WorkflowNode node = NodeFactory::createNode(m_position, type);
  // The placement runs before the node is added, so the history receives the node once, already at
  // its final position.
  if (m_placement) node.position = m_placement(node);
  m_history->addNode(node);
  accept();
}

}  // namespace vantrell
