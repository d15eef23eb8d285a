// The workflow editor's canvas screen: real mouse and key events
// on the real view, checked against the editor state and the items drawn.

#include "await_task.h"
#include "main_window_fixture.h"
#include "screen_rig.h"
#include "test_env.h"
#include "wait_until.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "storage/storage_providers.h"
#include "ui/editor/canvas_geometry.h"
#include "ui/editor/canvas_scene.h"
#include "ui/editor/canvas_view.h"
#include "ui/editor/edge_item.h"
#include "ui/editor/node_card_item.h"
#include "ui/editor/node_settings_panel.h"
#include "ui/editor/port_dot_item.h"
#include "ui/editor/spotlight_menu.h"
#include "ui/editor/workflow_canvas.h"
#include "ui/editor/workflow_header.h"
#include "ui/shell/branch_stack.h"
#include "ui/theme/theme.h"
#include "workflow/editor/workflow_commands.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/uuid.h"
#include "workflow/nodes/crypto_utils.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QGraphicsProxyWidget>
#include <QStyleOptionGraphicsItem>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Drives a real WorkflowCanvas with synthesised mouse, wheel, gesture and key events and checks
// the outcome twice: in the editor's state and in the items of the scene. Each canvas test builds
// its own Rig, loads a small graph and turns canvas points into viewport pixels before it sends
// input. Input changes the notifier's state, the scene's cards and edges follow it, and the
// history takes the edits back. Events are delivered directly, so most checks can follow at once;
// animations, window exposure and forms built while idle need a wait first.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// GoogleTest looks for PrintTo in the namespace of the argument's type. The Qt namespace macros
// around these overloads keep them beside QString and QPointF when Qt itself is built inside a
// namespace, so failures print readable values.
inline void PrintTo(const QPointF& p, std::ostream* out) { *out << '(' << p.x() << ", " << p.y() << ')'; }
QT_END_NAMESPACE

namespace vantrell {
namespace {

using test::freshDir;
using test::freshPreferences;
using test::prepareScreens;
using test::presetPreferences;
using test::ScreenLook;
namespace types = node_types;

constexpr double kEps = 1e-6;

// The canvas screen alone, in a container whose store and preferences are
// files of its own.
class Rig {
 public:
  // Preferences and store are placed in the container before anything is read from it, so what the
  // reads build finds the test's own files. The canvas comes after that, and the constructor waits
  // until its window is exposed because events and grabs need a window that is really shown. The
  // check is an EXPECT since GoogleTest's ASSERT macros contain a return and cannot be used in a
  // constructor.
  explicit Rig(QSize size = QSize(1200, 800)) {
    prepareScreens(ScreenLook::application);
    const QString dir = freshDir("canvas");
    presetPreferences(container, freshPreferences(false, dir));
    test::presetStore(container, dir + "/store.sqlite");
    editor = container.read(workflowProvider);
    history = container.read(workflowHistoryProvider);
    canvas = std::make_unique<WorkflowCanvas>(container);
    canvas->resize(size);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get(), test::kHangGuardMs));
  }
  // Menus are closed while the canvas that opened them still exists; then the canvas goes, ahead
  // of the notifier, the history and the container it was built on.
  ~Rig() {
    closeMenus();
    canvas.reset();
  }

  CanvasView* view() const { return canvas->view(); }
  QWidget* viewport() const { return view()->viewport(); }
  CanvasScene* scene() const { return view()->canvasScene(); }
  const WorkflowState& state() const { return editor->state(); }
  // Looks the node up without testing the result, so the id must be in the graph. The reference
  // points into the editor's present state: fetch it again after an edit rather than keeping it.
  const WorkflowNode& node(const QString& id) const { return *state().graph.nodes.find(id); }
  NodeCardItem* card(const QString& id) const { return scene()->card(id); }
  // The whole graph as text. Tests take it before a gesture and compare it after undo, which also
  // catches a change in a field that no single check names.
  std::string json() const { return state().graph.toMap().dump(); }

  // Loads a workflow of the given nodes and edges.
  void load(const QList<WorkflowNode>& nodes, const QList<Edge>& edges = {}) {
    WorkflowGraph graph;
    graph.id = newUuid();
    graph.name = QStringLiteral("Canvas test");
    // Nodes go in one by one in the order given. That order counts: tests expect later cards to
    // stand higher, Tab to walk the cards in this order, and the last entry to be the newest node.
    for (const WorkflowNode& n : nodes) graph.nodes.insert(n.id, n);
    for (const Edge& e : edges) graph.edges.insert(e.id, e);
    editor->loadWorkflow(graph);
  }

  // Viewport point of a canvas point.
  QPoint at(const QPointF& scenePoint) const { return view()->toViewport(scenePoint).toPoint(); }
  QPoint at(double x, double y) const { return at(QPointF(x, y)); }

  // Mouse and wheel events go to the viewport, because a QGraphicsView receives them there and
  // reads their positions in viewport pixels. Key events go to the view itself.
  void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(viewport(), b, m, p);
  }
  void moveTo(QPoint p) { QTest::mouseMove(viewport(), p); }
  void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(viewport(), b, {}, p); }
  void click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    press(p, b);
    release(p, b);
  }
  // Press, a few moves on the way, release.
  void drag(QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton, int steps = 5) {
    press(from, b);
    // Each point is worked out from the start, multiplying before dividing, so rounding does not
    // add up and the last move falls exactly on the target. A drag by (-40, 80) in five steps
    // passes (-8, 16), (-16, 32), (-24, 48) and (-32, 64) on its way.
    for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * i / steps);
    release(to, b);
  }
  // The pointer moves with no button held.
  void hover(QPoint p) {
    // The first NoButton is the button that caused the event, the second the set of buttons held;
    // both are empty for a plain move. sendEvent returns after delivery, so the hover state can be
    // checked on the next statement.
    QMouseEvent move(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
  }
  void wheel(QPoint p, int angle, Qt::KeyboardModifiers m = {}) {
    // Imitates a notched mouse wheel: no pixel delta, no scroll phase, and an angle in eighths of
    // a degree, where 120 is one usual notch. The trackpad scroll in the zoom test fills in pixel
    // delta and phase instead, and is expected to pan rather than zoom.
    QWheelEvent event(p, viewport()->mapToGlobal(p), QPoint(), QPoint(0, angle), Qt::NoButton, m, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(viewport(), &event);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(view(), k, m); }

  static QList<SpotlightMenu*> openMenus() {
    QList<SpotlightMenu*> menus;
    // Searches all widgets of the application instead of the canvas's children, so a menu is found
    // whatever its parent is. Hidden menus that still await deletion are left out.
    for (QWidget* w : QApplication::allWidgets())
      if (auto* menu = qobject_cast<SpotlightMenu*>(w); menu && menu->isVisible()) menus.append(menu);
    return menus;
  }
  static void closeMenus() {
    // The loop runs over a list collected beforehand, so a menu that vanishes on closing does not
    // disturb it.
    for (SpotlightMenu* menu : openMenus()) menu->close();
    // A widget released with deleteLater stays alive until the event loop deals with it. Sending
    // the deferred deletions here means that a menu from one step cannot linger into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Declared first and therefore destroyed last: members go in reverse order, so the canvas,
  // history and notifier are released before the container they came from.
  ServiceContainer container;
  std::shared_ptr<WorkflowNotifier> editor;
  std::shared_ptr<WorkflowHistory> history;
  std::unique_ptr<WorkflowCanvas> canvas;
};

// Builds a node with the ports and data the factory gives its type. An empty name keeps the
// factory's own name; a given one replaces it.
WorkflowNode make(const QString& type, double x, double y, const QString& name = QString()) {
  WorkflowNode n = NodeFactory::createNode(NodePosition{x, y}, type);
  if (!name.isEmpty()) n.name = name;
  return n;
}

// Ports are chosen by their zero-based place in the node's lists, which is not checked. The ids
// come from the node objects, so the edge fits only a graph loaded with these same nodes, not with
// others made from the same type.
Edge connect(const WorkflowNode& from, int output, const WorkflowNode& to, int input) {
  return Edge{newUuid(), from.id, from.outputs[output].id, to.id, to.inputs[input].id};
}

// Where to press on a card without hitting a port, the close button or the
// name: the header strip left of the name.
QPointF headerPoint(const WorkflowNode& n) { return {n.position.x + 140.0, n.position.y + 20.0}; }

// Expected centre of a port dot: inputs on the left edge, outputs 280 to the right, the first row
// 56 below the card's top and each further row 24 lower. For a node at (100, 200), output row 1
// gives (380, 280). Tests aim at ports with it, so a change in the card layout makes them miss.
QPointF anchorOf(const WorkflowNode& n, bool input, int row) {
  return {n.position.x + (input ? 0.0 : 280.0), n.position.y + 56.0 + 24.0 * row};
}

// Compares the axes separately and names the one that is off. It does not stop the test, so a
// wrong point does not hide the checks after it.
void expectNear(const QPointF& a, const QPointF& b, double eps = kEps) {
  EXPECT_NEAR(a.x(), b.x(), eps) << "x";
  EXPECT_NEAR(a.y(), b.y(), eps) << "y";
}

// ------------------------------------------------------------------ screen

TEST(EditorCanvasTest, WithoutWorkflowShowsThePlaceholderAndRightClickOpensNothing) {
  Rig rig;
  EXPECT_FALSE(rig.state().isLoaded());
  EXPECT_EQ(rig.canvas->objectName(), "WorkflowCanvas");
  EXPECT_FALSE(rig.canvas->isSurfaceShown());
  EXPECT_TRUE(rig.canvas->placeholder()->isVisible());
  EXPECT_EQ(rig.canvas->placeholder()->text(), "Please select an existing workflow or create a new one.");
  EXPECT_TRUE(rig.canvas->placeholder()->alignment() & Qt::AlignHCenter);
  EXPECT_FALSE(rig.view()->isVisible());
  EXPECT_TRUE(rig.canvas->header()->isVisible());
  // The label's position is mapped into the canvas's coordinates first, since the header's
  // geometry is given in those; the comparison then says that the text starts below the header.
  EXPECT_LT(rig.canvas->header()->geometry().bottom(),
            rig.canvas->placeholder()->mapTo(rig.canvas.get(), QPoint()).y());

  // Three ways to the picker are tried before one check: a right click on the label, one on the
  // view, and Ctrl+K.
  QTest::mouseClick(rig.canvas->placeholder(), Qt::RightButton);
  rig.click(QPoint(300, 300), Qt::RightButton);  // even sent to the hidden view
  rig.key(Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(Rig::openMenus().isEmpty());

  // Saving an image does not create directories, so the target directory is made first; mkpath
  // also succeeds when it is already there.
  QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
  ASSERT_TRUE(rig.canvas->grab().save(VANTRELL_SCREENSHOT_DIR "/editor-empty.png"));
}

// A stored workflow may hold a node type this program does not know (an
// imported file) and an edge to a node that is gone: it still opens.
TEST(EditorCanvasTest, AnUnknownNodeTypeAndADanglingEdgeStillOpen) {
  Rig rig;
  const WorkflowNode known = make(types::textInput, 0, 0);
  WorkflowNode unknown = make(types::saveFile, 400, 0, QStringLiteral("Mystery Step"));
  // The type is overwritten only after the factory has built the node, so the node keeps a real
  // type's ports while its type is one the program has no form for.
  unknown.type = QStringLiteral("quantum_teleporter");
  // The source end is real; the target names a node and a port that are not in the graph.
  Edge dangling{newUuid(), known.id, known.outputs[0].id, QStringLiteral("gone"), QStringLiteral("gone_in")};
  rig.load({known, unknown}, {dangling, connect(known, 0, unknown, 0)});
  ASSERT_TRUE(rig.canvas->isSurfaceShown());
  ASSERT_EQ(rig.scene()->cards().size(), 2);
  NodeCardItem* card = rig.card(unknown.id);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->settingsPanel(), nullptr);  // no form for a type without one
  EXPECT_NE(rig.card(known.id)->settingsPanel(), nullptr);
  // Drawn, with its ports, and the edge to the missing node is skipped.
  rig.canvas->grab();
  // The dots match the node's own port lists and not a description looked up by type, which is why
  // a card of unknown type still has its ports.
  EXPECT_EQ(card->dots().size(), unknown.inputs.size() + unknown.outputs.size());
  // Two outcomes are accepted for the dangling edge: no item at all, or an item whose path is
  // empty. Either way nothing is drawn for it.
  EXPECT_EQ(rig.scene()->edgeItem(dangling.id) ? rig.scene()->edgeItem(dangling.id)->path().isEmpty() : true, true);
  // And it can still be edited around.
  rig.drag(rig.at(headerPoint(unknown)), rig.at(headerPoint(unknown) + QPointF(40, 0)));
  // At zoom 1.0 a drag of 40 pixels is 40 canvas units: x goes from 400 to 440 and y stays 0.
  EXPECT_EQ(rig.node(unknown.id).position, (NodePosition{440, 0}));
}

TEST(EditorCanvasTest, TheWorkflowsRouteShowsTheCanvas) {
  test::MainWindowFixture f(true);
  f.router().go("/workflows");
  QWidget* screen = f.shell()->branch(3)->currentScreen();
  ASSERT_NE(qobject_cast<WorkflowCanvas*>(screen), nullptr);
  EXPECT_EQ(screen->objectName(), "WorkflowCanvas");
}

TEST(EditorCanvasTest, TheHistoryIsOneForTheWindowAcrossEdits) {
  Rig rig;
  rig.load({make(types::textInput, 0, 0)});
  EXPECT_EQ(rig.container.read(workflowHistoryProvider), rig.history);
  rig.history->addNode(make(types::textInput, 300, 0));
  // Both sides are shared pointers, so this compares identity. If an edit made the container build
  // a new history, the recorded steps would stay behind in the old one and the check below would
  // find nothing to undo.
  EXPECT_EQ(rig.container.read(workflowHistoryProvider), rig.history);
  EXPECT_TRUE(rig.container.read(workflowHistoryProvider)->canUndo());
}

TEST(EditorCanvasTest, CardsStandAtTheirNodesInNodeOrderAboveTheEdgeLayer) {
  Rig rig;
  const WorkflowNode a = make(types::textInput, 100, 100);
  // The cards overlap on purpose: the first covers x from 100 to 380, the second from 150 to 430.
  // Which is on top is therefore visible to the user, and the z values decide it.
  const WorkflowNode b = make(types::jsonExtractor, 150, 120);
  rig.load({a, b}, {connect(a, 0, b, 0)});
  ASSERT_TRUE(rig.canvas->isSurfaceShown());
  EXPECT_FALSE(rig.canvas->placeholder()->isVisible());
  ASSERT_EQ(rig.scene()->cards().size(), 2);
  EXPECT_EQ(rig.scene()->cards()[0]->nodeId(), a.id);
  EXPECT_EQ(rig.card(a.id)->pos(), QPointF(100, 100));
  EXPECT_EQ(rig.card(a.id)->cardRect().width(), 280.0);
  EXPECT_LT(rig.card(a.id)->zValue(), rig.card(b.id)->zValue());
  EdgeItem* edge = rig.scene()->edgeItem(rig.state().graph.edges.keys().first());
  ASSERT_NE(edge, nullptr);
  // Together with the next check this fixes the stacking: finished edges lowest, the edge being
  // drawn above them, and the lowest card above both.
  EXPECT_LT(edge->zValue(), rig.scene()->draftItem()->zValue());
  EXPECT_LT(rig.scene()->draftItem()->zValue(), rig.card(a.id)->zValue());
  // The layer lets the pointer through: the card below the curve is hit.
  EXPECT_EQ(edge->acceptedMouseButtons(), Qt::NoButton);
  // Refusing mouse buttons is not enough by itself, as the item could still be found by hit tests.
  // An empty shape takes it out of those too.
  EXPECT_TRUE(edge->shape().isEmpty());
}

// While a field of a card's form has the keyboard, the card stands above
// the others (a choice list's pop-up stays visible); then back in node order.
TEST(EditorCanvasTest, ACardWhoseFormHasTheKeyboardStandsAboveTheOthers) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 150, 130);
  rig.load({a, b});
  // A scene takes part in keyboard focus through a view in the active window. Without waiting for
  // activation, the focus change below might not come about.
  rig.canvas->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.canvas.get(), test::kHangGuardMs));
  rig.view()->setFocus();
  auto* field = new QGraphicsRectItem(20, 80, 100, 20, rig.card(a.id));  // stands in for a form field
  // QGraphicsItem ignores setFocus unless this flag is set. The item is a child of the card, so
  // its focus counts as focus within that card.
  field->setFlag(QGraphicsItem::ItemIsFocusable);
  field->setFocus();
  ASSERT_EQ(rig.scene()->focusItem(), field);
  EXPECT_GT(rig.card(a.id)->zValue(), rig.card(b.id)->zValue());
  rig.editor->selectNode(b.id);  // the next state keeps it raised
  EXPECT_GT(rig.card(a.id)->zValue(), rig.card(b.id)->zValue());
  // The point is clear of both cards, whose right edges are at 380 and 430, so the press falls on
  // the empty surface.
  rig.click(QPoint(900, 600));  // the canvas takes the keyboard back
  EXPECT_EQ(rig.scene()->focusItem(), nullptr);
  EXPECT_LT(rig.card(a.id)->zValue(), rig.card(b.id)->zValue());
}

// ------------------------------------------------------------------ geometry

TEST(EditorCanvasTest, PortDotsSitOnTheAnchors) {
  Rig rig;
  WorkflowNode router = make(types::conditionRouter, 100, 200);  // one input, two outputs
  WorkflowNode target = make(types::jsonExtractor, 600, 400);
  rig.load({router, target}, {connect(router, 1, target, 0)});
  NodeCardItem* card = rig.card(router.id);
  ASSERT_NE(card, nullptr);
  PortDotItem* second = card->dot(router.outputs[1].id);
  PortDotItem* input = card->dot(router.inputs[0].id);
  ASSERT_TRUE(second && input);
  // Second output of the router at (100, 200): x is 100 + 280 and y is 200 + 56 + 24. The input
  // sits on the left edge in row 0, at y 256.
  EXPECT_EQ(second->scenePos(), QPointF(380, 280));
  EXPECT_EQ(input->scenePos(), QPointF(100, 256));
  EXPECT_EQ(card->dot(router.outputs[0].id)->scenePos(), QPointF(380, 256));
  EdgeItem* edge = rig.scene()->edgeItem(rig.state().graph.edges.keys().first());
  EXPECT_EQ(edge->start(), QPointF(380, 280));
  // The edge ends on the target's input anchor, 400 + 56 = 456, so the line and the dot agree
  // because both follow the same anchor.
  EXPECT_EQ(edge->end(), QPointF(600, 456));
  EXPECT_EQ(edge->path().elementAt(0), QPointF(380, 280));
}

TEST(EditorCanvasTest, ARightToLeftEdgeIsAnSCurveLeavingRightAndEnteringFromTheLeft) {
  Rig rig;
  WorkflowNode right = make(types::textInput, 600, 100);
  WorkflowNode left = make(types::jsonExtractor, 100, 400);
  rig.load({right, left}, {connect(right, 0, left, 0)});
  const QPainterPath path = rig.scene()->edgeItem(rig.state().graph.edges.keys().first())->path();
  // QPainterPath stores one cubic curve as four elements: the start, the two control points and
  // the end. Any other count would mean the edge is not a single curve.
  ASSERT_EQ(path.elementCount(), 4);
  // The start is the right card's output, 600 + 280 and 100 + 56; the end is the left card's
  // input, 100 and 400 + 56.
  const QPointF s(880, 156), e(100, 456);
  // Half the horizontal distance of 780. The control points therefore lie at (1270, 156) and
  // (-290, 456), outside both ends, which gives the S shape even though the target is to the left.
  const double reach = 0.5 * std::abs(e.x() - s.x());  // 390
  EXPECT_TRUE(path.elementAt(0).isMoveTo());
  EXPECT_EQ(path.elementAt(1).type, QPainterPath::CurveToElement);
  expectNear(path.elementAt(0), s);
  expectNear(path.elementAt(1), QPointF(s.x() + reach, s.y()));  // leaves rightwards
  expectNear(path.elementAt(2), QPointF(e.x() - reach, e.y()));  // enters from the left
  expectNear(path.elementAt(3), e);
  EXPECT_EQ(canvas::edgePath(s, e), path);
}

TEST(EditorCanvasTest, TheEdgeStrokeIsWidthThreeRoundGrey) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 0, 0);
  WorkflowNode b = make(types::jsonExtractor, 400, 0);
  rig.load({a, b}, {connect(a, 0, b, 0)});
  const QPen pen = rig.scene()->edgeItem(rig.state().graph.edges.keys().first())->pen();
  EXPECT_EQ(pen.widthF(), 3.0);
  EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
  // Colours are compared as 0xAARRGGBB, so the leading FF also checks that the stroke is opaque.
  // The draft line below differs from a finished edge in colour, not in width.
  EXPECT_EQ(pen.color().rgba(), 0xFF9E9E9Eu);
  EXPECT_EQ(rig.scene()->draftItem()->pen().color().rgba(), 0xFF7C4DFFu);
  EXPECT_EQ(rig.scene()->draftItem()->pen().widthF(), 3.0);
  EXPECT_EQ(rig.view()->backgroundBrush().color().rgba(), 0xFF1E1E1Eu);
}

// A long curve is drawn only where it is in view; what is in view looks as
// the whole curve drawn.
TEST(EditorCanvasTest, ALongEdgeDrawnInPartLooksAsDrawnWhole) {
  // The curves cover three shapes: falling to the right, level on a half pixel, and running back
  // from right to left.
  const QList<QPair<QPointF, QPointF>> curves = {{QPointF(0, 100), QPointF(3000, 900)},
                                                 {QPointF(0, 300.5), QPointF(3000, 300.5)},
                                                 {QPointF(2600, 50), QPointF(100, 700)}};
  // A slice of the canvas from x 900 to 1300, well inside each curve, so neither end of a curve is
  // in it.
  const QRect window(900, 0, 400, 1000);
  for (const auto& [s, e] : curves) {
    EdgeItem item(QColor::fromRgba(0xFF9E9E9E));
    item.setEnds(s, e);
    // Paints the item straight into an image, without a scene or view. Both calls give an image of
    // the same slice; what differs is the exposed rectangle, which tells the item how much of
    // itself is needed.
    const auto draw = [&](const QRectF& exposed) {
      QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      // Moves canvas point (900, 0) to pixel (0, 0) of the image.
      painter.translate(-window.topLeft());
      QStyleOptionGraphicsItem option;
      option.exposedRect = exposed;
      item.paint(&painter, &option, nullptr);
      return image;
    };
    // The whole bounding rectangle is exposed here, so this image is the reference for the one
    // drawn with just the slice exposed.
    const QImage whole = draw(item.boundingRect());
    const QImage part = draw(QRectF(window));
    int worst = 0;
    qint64 inked = 0;
    for (int y = 0; y < window.height(); ++y)
      for (int x = 0; x < window.width(); ++x) {
        worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(part.pixel(x, y))));
        // Counts the reference pixels with any coverage. A curve crossing 400 columns inks more
        // than 300 of them, so two blank images cannot pass as equal.
        inked += qAlpha(whole.pixel(x, y)) > 0;
      }
    EXPECT_GT(inked, 300) << "the curve crosses the window";
    // The largest difference in coverage at a single pixel, out of 255. Some slack is needed
    // because antialiasing can round differently when a curve is drawn in pieces; a gap or a
    // shifted line would differ by far more.
    EXPECT_LE(worst, 32) << s.x() << "," << s.y();
  }
}

// ------------------------------------------------------------------ card look

TEST(EditorCanvasTest, BorderAndShadowFollowSelectionRunAndFailure) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  rig.load({a, b});
  NodeCardItem* card = rig.card(a.id);
  EXPECT_EQ(card->borderColor().rgba(), 0xFF424242u);
  EXPECT_EQ(card->borderWidth(), 1.0);
  EXPECT_EQ(card->shadow(), NodeCardItem::Shadow::drop);

  rig.editor->selectNode(a.id);
  EXPECT_EQ(card->borderColor().rgba(), 0xFF7C4DFFu);
  EXPECT_EQ(card->borderWidth(), 2.0);
  EXPECT_EQ(card->shadow(), NodeCardItem::Shadow::drop);  // selected only: purple border, drop shadow

  // The node is still selected here, so the yellow border shows that running takes precedence over
  // the selection.
  rig.editor->setExecutingNode(a.id);
  EXPECT_EQ(card->borderColor().rgba(), 0xFFFFFF00u);
  EXPECT_EQ(card->borderWidth(), 2.0);
  EXPECT_EQ(card->shadow(), NodeCardItem::Shadow::runningGlow);

  rig.editor->setFailedNode(a.id);  // failed and selected
  // Failure has to win over the selection as well, and that proves something only while the node
  // is really still selected; hence the assertion before the colour checks.
  ASSERT_EQ(rig.state().selectedNodeId, a.id);
  EXPECT_EQ(card->borderColor().rgba(), 0xFFFF5252u);
  EXPECT_EQ(card->borderWidth(), 2.0);
  EXPECT_EQ(card->shadow(), NodeCardItem::Shadow::failedGlow);
  EXPECT_EQ(rig.card(b.id)->borderColor().rgba(), 0xFF424242u);

  // The red border is what is drawn: sample the card's left edge.
  const QImage shot = rig.viewport()->grab().toImage();
  // Bounds are used in place of the exact red because the sampled pixel may be blended at the
  // edge. Red 255 and green 82 pass; the idle grey (66) and the purple (124) have too little red,
  // and the running yellow has too much green.
  const QColor edge = shot.pixelColor(rig.at(100.5, 150) + QPoint(0, 0));
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.green(), 140);
}

TEST(EditorCanvasTest, AHoveredDotGrowsWhiteBorderedAndTheStateKnowsIt) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  rig.load({a});
  PortDotItem* dot = rig.card(a.id)->dot(a.outputs[0].id);
  EXPECT_EQ(dot->diameter(), 12.0);
  // Started before the hover starts the animation, so however long a busy
  // machine takes between the two, the animation's time lies within it.
  QElapsedTimer clock;
  clock.start();
  // The first output's anchor for a card at (100, 100): 100 + 280 and 100 + 56.
  rig.hover(rig.at(380, 156));
  ASSERT_TRUE(rig.state().hoveredPort.has_value());
  EXPECT_EQ(rig.state().hoveredPort->portId, a.outputs[0].id);
  EXPECT_TRUE(dot->isHovered());
  // Animated: on the way at first, there after 150 ms and not before (a busy
  // machine may get there later; how much later is not this test's business).
  EXPECT_LT(dot->diameter(), 16.0);
  // The comparison is exact on purpose: the animation has to finish on its target size and not
  // just close to it.
  ASSERT_TRUE(test::waitUntil([&] { return dot->diameter() == 16.0; }));
  // Less a frame: the animation clock may count the frame it started in.
  EXPECT_GE(clock.elapsed(), canvas::kDotAnimationMs - 20);
  EXPECT_EQ(dot->borderColor().rgb(), QColor(Qt::white).rgb());
  EXPECT_EQ(dot->hoverProgress(), 1.0);
  rig.hover(rig.at(700, 500));
  EXPECT_FALSE(rig.state().hoveredPort.has_value());
  EXPECT_TRUE(test::waitUntil([&] { return dot->diameter() == 12.0; }));
  EXPECT_EQ(dot->borderColor().rgb(), canvas::kIdleDotBorder.rgb());
}

// Cards and lines are no widgets: the canvas itself says what it holds.
TEST(EditorCanvasTest, ScreenReadersHearHowManyNodesAndConnectionsTheCanvasHolds) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::saveFile, 500, 100);
  const auto heard = [&] {
    // The interface is asked again at each call, so the text is what a screen reader would get at
    // that moment, not a copy from an earlier load.
    return QAccessible::queryAccessibleInterface(rig.view())->text(QAccessible::Description);
  };
  rig.load({a});
  EXPECT_EQ(heard(), QStringLiteral("1 node, 0 connections"));
  // Loads into the same canvas, replacing the first graph. The text must follow to two nodes, not
  // three, and use the singular for the one connection.
  rig.load({a, b}, {connect(a, 0, b, 0)});
  EXPECT_EQ(heard(), QStringLiteral("2 nodes, 1 connection"));
}

// ------------------------------------------------------------------ gestures

TEST(EditorCanvasTest, PressingACardSelectsItAndDraggingMovesItOneUndoStep) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 300);
  rig.load({a, b}, {connect(a, 0, b, 0)});
  // Taken after loading and before the press, so undo has to bring back this exact text.
  const std::string before = rig.json();

  rig.press(rig.at(headerPoint(a)));
  EXPECT_EQ(rig.state().selectedNodeId, a.id);  // at touch-down
  rig.moveTo(rig.at(headerPoint(a)) + QPoint(40, 10));
  // Both moves are measured from the pressed point, not from each other, so the card ends at 100 +
  // 120 and 100 + 70. Were the offsets added up, it would stand at (260, 180).
  rig.moveTo(rig.at(headerPoint(a)) + QPoint(120, 70));
  EXPECT_EQ(rig.node(a.id).position, (NodePosition{220, 170}));  // at every move
  rig.release(rig.at(headerPoint(a)) + QPoint(120, 70));
  EXPECT_EQ(rig.card(a.id)->pos(), QPointF(220, 170));
  // The edge follows the moved card: its start is 220 + 280 and 170 + 56.
  EXPECT_EQ(rig.scene()->edgeItem(rig.state().graph.edges.keys().first())->start(), QPointF(500, 226));

  rig.history->undo();
  EXPECT_EQ(rig.json(), before);
  // With one undo the history is empty again. So the two moves made a single step, and neither the
  // selection nor loading the workflow left a step of its own.
  EXPECT_FALSE(rig.history->canUndo());
}

TEST(EditorCanvasTest, AtDoubleZoomADragMovesHalfAsManyCanvasUnits) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 200);
  rig.load({a});
  // The second argument is the canvas point shown at the viewport's top left corner. With (0, 0)
  // and zoom 2.0, canvas (100, 200) appears at pixel (200, 400).
  rig.view()->setView(2.0, QPointF(0, 0));
  EXPECT_EQ(rig.at(100, 200), QPoint(200, 400));
  const QPoint from = rig.at(headerPoint(a));
  rig.drag(from, from + QPoint(100, 60));
  // 100 by 60 pixels at zoom 2.0 are 50 by 30 canvas units, added to (100, 200).
  EXPECT_EQ(rig.node(a.id).position, (NodePosition{150, 230}));
  // The card stays under the pointer: the pressed canvas point moved with it.
  expectNear(rig.view()->toScene(from + QPoint(100, 60)), headerPoint(rig.node(a.id)));

  // Panning at 2.0× moves the view by half as many canvas units too.
  const QPointF origin = rig.view()->origin();
  // Pixel (900, 600) is canvas (450, 300) here, just right of the moved card's edge at 430, so the
  // drag pans. The content follows the pointer by (-100, -40) pixels, so the origin moves the
  // other way by (50, 20) units. The tolerance of 0.51 is one pixel at this zoom.
  rig.drag(QPoint(900, 600), QPoint(800, 560));
  expectNear(rig.view()->origin(), origin + QPointF(50, 20), 0.51);
}

TEST(EditorCanvasTest, TappingTheEmptySurfaceClearsTheSelectionAndDraggingItPansWithoutLimit) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  rig.load({a});
  rig.click(rig.at(headerPoint(a)));
  EXPECT_EQ(rig.state().selectedNodeId, a.id);
  rig.click(QPoint(800, 600));
  EXPECT_FALSE(rig.state().selectedNodeId.has_value());

  // The tap that cleared the selection must not have moved the view, otherwise the pan below would
  // be measured from a wrong start.
  expectNear(rig.view()->origin(), QPointF(0, 0));
  rig.drag(QPoint(800, 600), QPoint(900, 650));
  // Dragging right and down brings in what lies to the left and above, so the origin becomes
  // negative.
  expectNear(rig.view()->origin(), QPointF(-100, -50));
  EXPECT_EQ(rig.node(a.id).position, (NodePosition{100, 100}));  // the card did not move
  // Far past every edge of the surface.
  rig.view()->setView(1.0, QPointF(-20000, 25000));
  expectNear(rig.view()->origin(), QPointF(-20000, 25000));
  rig.drag(QPoint(800, 600), QPoint(300, 100));
  // A drag by (-500, -500) adds 500 to both coordinates, far outside the area around the cards, so
  // the view is not held back at its edge.
  expectNear(rig.view()->origin(), QPointF(-19500, 25500));
  rig.view()->setView(0.2, QPointF(40000, -30000));
  // At zoom 0.2 one pixel covers 5 canvas units, hence the wide tolerance.
  expectNear(rig.view()->origin(), QPointF(40000, -30000), 5.0);
}

TEST(EditorCanvasTest, AFarCardGetsItsFormWhenPannedIntoViewAndKeepsItsHeight) {
  Rig rig;
  WorkflowNode near = make(types::sqlQuery, 100, 100);
  near.data["query"] = "SELECT 1";
  WorkflowNode far = make(types::sqlQuery, 2000, 1400);
  far.data["query"] = "SELECT 2";
  rig.load({near, far});
  NodeCardItem* nearCard = rig.card(near.id);
  NodeCardItem* farCard = rig.card(far.id);
  // The window is 1200 by 800, so a card at (2000, 1400) starts out of view and has its height
  // before its form exists.
  ASSERT_FALSE(nearCard->isFormPending());
  ASSERT_TRUE(farCard->isFormPending());
  // Both nodes have the same type, so the near card's finished height is what the far card must
  // already report. If the height changed once the form is built, cards would jump while the user
  // pans.
  const double height = nearCard->height();
  EXPECT_GT(height, canvas::portsBottom(near) + 60.0);  // the form's rows are counted in
  EXPECT_EQ(farCard->height(), height);

  // Panned by a drag on the empty surface until the far card is in view.
  rig.drag(QPoint(1000, 700), QPoint(200, 100));
  expectNear(rig.view()->origin(), QPointF(800, 600));
  QCoreApplication::processEvents();
  EXPECT_FALSE(farCard->isFormPending());
  EXPECT_EQ(farCard->height(), height);  // no jump
  QGraphicsProxyWidget* proxy = farCard->settingsProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->isVisible());
  // A proxy's geometry is relative to its card, so the forms of two cards at different places can
  // be compared directly.
  EXPECT_EQ(proxy->geometry(), nearCard->settingsProxy()->geometry());
  auto* query = farCard->settingsPanel()->findChild<QPlainTextEdit*>(QStringLiteral("field_query"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->toPlainText(), QStringLiteral("SELECT 2"));
  EXPECT_TRUE(query->isVisible());

  // The form works like one built at once: an edit reaches the editor.
  query->setPlainText(QStringLiteral("SELECT 3"));
  EXPECT_EQ(rig.node(far.id).data.value("query", std::string()), "SELECT 3");
}

// A field that is not being typed in shows the editor's value after any
// change from outside (undo, redo, reload); the next keystroke then writes
// what is on screen, never the text that was thrown away.
TEST(EditorCanvasTest, FormFieldsFollowUndoRedoAndReloadSoTheNextKeystrokeWritesWhatIsShown) {
  Rig rig;
  WorkflowNode text = make(types::textInput, 100, 100);
  text.data["text"] = "stored text";
  WorkflowNode delay = make(types::delayTimer, 450, 100);
  delay.data["seconds"] = "7";
  WorkflowNode ldap = make(types::ldapQuery, 800, 100);
  rig.load({text, delay, ldap});
  auto db = rig.container.read(dbProvider);
  // The graph as loaded goes to the database first, since the reload further down has to find it
  // there in this state.
  test::awaitTask(db->saveWorkflow(WorkflowNotifier::rowOf(rig.state().graph)));

  // The field pointers are taken once and used until the end, through undo, redo and reload. The
  // test therefore also relies on a card keeping its form when the same node id is loaded again.
  auto* block = rig.card(text.id)->settingsPanel()->findChild<QPlainTextEdit*>(QStringLiteral("field_text"));
  auto* seconds = rig.card(delay.id)->settingsPanel()->findChild<QLineEdit*>(QStringLiteral("field_seconds"));
  auto* password = rig.card(ldap.id)->settingsPanel()->findChild<QLineEdit*>(QStringLiteral("field_password"));
  ASSERT_TRUE(block && seconds && password);
  auto stored = [&](const WorkflowNode& n, const char* key) {
    // Fetches the node afresh at each call, because the local node objects still hold what was
    // loaded. A missing key reads as an empty string.
    return QString::fromStdString(rig.node(n.id).data.value(key, std::string()));
  };
  auto typeInto = [&](QWidget* field, const QString& keys) {
    // Focus first, then the cursor to the end, so keys are appended to what the field shows:
    // typing 5 into a field showing 7 gives 75.
    field->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->end(false);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, keys);
  };
  auto shownAsStored = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(block->toPlainText(), stored(text, "text"));
    EXPECT_EQ(seconds->text(), stored(delay, "seconds"));
    // The password is stored encrypted while its field shows the plain text, so the stored value
    // is decrypted before the two are compared.
    EXPECT_EQ(password->text(),
              rig.container.read(cryptoProvider)->decrypt(stored(ldap, "password")));
  };

  typeInto(block, QStringLiteral(" and more"));
  typeInto(seconds, QStringLiteral("5"));
  typeInto(password, QStringLiteral("pw"));
  ASSERT_EQ(stored(delay, "seconds"), QStringLiteral("75"));
  // x 1100 is right of the last card, which ends at 1080. The fields have to lose focus first,
  // because the rule tested here is about fields that are not being typed in.
  rig.click(rig.at(1100, 600));  // the canvas takes the keyboard back

  // The typing in one field is one step, however many keys it took: the two undos take back two
  // keys of the password and one of the seconds. The typing in the text block, the oldest step,
  // stays.
  rig.history->undo();  // the password's typing
  rig.history->undo();  // the seconds' typing
  EXPECT_EQ(stored(delay, "seconds"), QStringLiteral("7"));
  shownAsStored("after undo");
  rig.history->redo();
  EXPECT_EQ(stored(delay, "seconds"), QStringLiteral("75"));
  shownAsStored("after redo");

  test::awaitTask(WorkflowCommands(rig.editor, db, nullptr, nullptr).reload());
  // The words typed after the save are gone, so the stored row has replaced the edited graph.
  EXPECT_EQ(stored(text, "text"), QStringLiteral("stored text"));
  shownAsStored("after reload");

  // The next keystroke goes on from what is shown.
  typeInto(seconds, QStringLiteral("0"));
  // The reloaded 7 with a 0 after it. A field that still held the discarded 75 would have written
  // 750.
  EXPECT_EQ(stored(delay, "seconds"), QStringLiteral("70"));
  typeInto(block, QStringLiteral("!"));
  EXPECT_EQ(stored(text, "text"), QStringLiteral("stored text!"));
  EXPECT_EQ(block->toPlainText(), QStringLiteral("stored text!"));
}

TEST(EditorCanvasTest, TheFormsOfCardsOutOfViewAreBuiltWhileIdle) {
  Rig rig;
  WorkflowNode near = make(types::httpRequest, 100, 100);
  WorkflowNode far = make(types::httpRequest, 6000, 5000);
  far.data["url"] = "https://example.org";
  rig.load({near, far});
  NodeCardItem* farCard = rig.card(far.id);
  // Checked before the event loop gets to run, which shows that the form was not built during
  // loading.
  ASSERT_TRUE(farCard->isFormPending());
  const double height = rig.card(near.id)->height();
  // Runs the event loop until the form is there or the time is up. No pan or click is sent, so
  // idle time alone has to get it built.
  QTRY_VERIFY(!farCard->isFormPending());
  EXPECT_EQ(farCard->height(), height);
  auto* url = farCard->settingsPanel()->findChild<QLineEdit*>(QStringLiteral("field_url"));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->text(), QStringLiteral("https://example.org"));
  expectNear(rig.view()->origin(), QPointF(0, 0));  // nothing scrolled
}

TEST(EditorCanvasTest, TheCloseButtonRemovesTheNode) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  rig.load({a, b}, {connect(a, 0, b, 0)});
  NodeCardItem* card = rig.card(a.id);
  // The button's rectangle is in the card's coordinates; it goes through the scene to viewport
  // pixels, so the click follows the card wherever it stands.
  const QPoint close = rig.at(card->mapToScene(card->closeButtonRect().center()));
  rig.hover(close);
  EXPECT_TRUE(card->isCloseHovered());
  rig.click(close);
  EXPECT_FALSE(rig.state().graph.nodes.contains(a.id));
  EXPECT_EQ(rig.scene()->card(a.id), nullptr);
  // Removing a node takes its edges along. The single undo below brings back both, so the removal
  // is one step.
  EXPECT_TRUE(rig.state().graph.edges.isEmpty());
  EXPECT_EQ(rig.scene()->edgeCount(), 0);
  rig.history->undo();
  EXPECT_NE(rig.scene()->card(a.id), nullptr);
  EXPECT_EQ(rig.scene()->edgeCount(), 1);
}

TEST(EditorCanvasTest, DraggingFromAnOutputToAnInputAddsAnEdge) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 200);
  rig.load({a, b});
  const QPoint from = rig.at(anchorOf(a, false, 0));
  const QPoint to = rig.at(anchorOf(b, true, 0));

  // Pressing a port starts an edge and not a card move; the draft is checked after the first move,
  // while the button is still held.
  rig.press(from);
  rig.moveTo(from + QPoint(30, 20));
  ASSERT_TRUE(rig.state().draftEdge.has_value());
  EXPECT_EQ(rig.state().draftEdge->sourcePortId, a.outputs[0].id);
  EXPECT_TRUE(rig.scene()->draftItem()->isVisible());
  EXPECT_EQ(rig.scene()->draftItem()->start(), anchorOf(a, false, 0));
  // An open spot left of the target card. The expected end adds the offset between the anchor and
  // the pressed point, so the line would not jump if the press were off the dot's centre. At zoom
  // 1.0 the anchor is a whole pixel and the offset is zero.
  rig.moveTo(QPoint(450, 400));
  // The loose end follows the pointer.
  EXPECT_EQ(rig.scene()->draftItem()->end(),
            rig.view()->toScene(QPoint(450, 400)) + (anchorOf(a, false, 0) - rig.view()->toScene(from)));
  rig.moveTo(to);
  ASSERT_TRUE(rig.state().hoveredPort.has_value());  // entered the target dot while drawing
  EXPECT_EQ(rig.state().hoveredPort->portId, b.inputs[0].id);
  rig.release(to);

  // The release does two things: it ends the draft and, as an input lies under the pointer, adds
  // the edge to the graph.
  EXPECT_FALSE(rig.state().draftEdge.has_value());
  EXPECT_FALSE(rig.scene()->draftItem()->isVisible());
  ASSERT_EQ(rig.state().graph.edges.size(), 1);
  const Edge edge = rig.state().graph.edges.values().first();
  EXPECT_EQ(edge.sourcePortId, a.outputs[0].id);
  EXPECT_EQ(edge.targetPortId, b.inputs[0].id);
  EXPECT_EQ(rig.scene()->edgeCount(), 1);
  rig.history->undo();
  EXPECT_TRUE(rig.state().graph.edges.isEmpty());
  EXPECT_EQ(rig.scene()->edgeCount(), 0);
}

TEST(EditorCanvasTest, ADraftDroppedNearAnInputAtDoubleZoomSnapsToIt) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 450, 150);
  rig.load({a, b});
  // Zoomed and panned, so the distance to the input must be judged in canvas units. The drop at
  // canvas (430, 206) is pixel (760, 312), which is 40 pixels but 20 units from the anchor; a dot
  // is at most 8 units in radius.
  rig.view()->setView(2.0, QPointF(50, 50));
  // 20 canvas units left of the input anchor: off the dot, inside the snap radius.
  rig.drag(rig.at(anchorOf(a, false, 0)), rig.at(anchorOf(b, true, 0) - QPointF(20, 0)));
  ASSERT_EQ(rig.state().graph.edges.size(), 1);
  EXPECT_EQ(rig.state().graph.edges.values().first().targetPortId, b.inputs[0].id);
}

TEST(EditorCanvasTest, RightClickOverAPortRemovesItsEdgesAndOpensNoPicker) {
  Rig rig;
  WorkflowNode watcher = make(types::folderWatcher, 100, 100);  // outputs: trigger, path
  WorkflowNode reader = make(types::readFile, 500, 100);        // inputs: trigger, path
  WorkflowNode agent = make(types::llmAgent, 500, 300);
  rig.load({watcher, reader, agent},
           {connect(watcher, 0, reader, 0), connect(watcher, 1, reader, 1), connect(watcher, 0, agent, 0)});
  // A spy records only what is emitted after it is made, so it has to exist before the first
  // click.
  QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);
  const std::string before = rig.json();

  rig.hover(rig.at(anchorOf(watcher, false, 0)));
  rig.click(rig.at(anchorOf(watcher, false, 0)), Qt::RightButton);
  EXPECT_EQ(opened.count(), 0);
  EXPECT_TRUE(Rig::openMenus().isEmpty());
  ASSERT_EQ(rig.state().graph.edges.size(), 1);  // both trigger edges went, the path edge stayed
  EXPECT_EQ(rig.state().graph.edges.values().first().sourcePortId, watcher.outputs[1].id);
  EXPECT_EQ(rig.scene()->edgeCount(), 1);

  // On an input dot too, at another zoom.
  rig.view()->setView(0.5, QPointF(0, 0));
  // At zoom 0.5 the reader's second input, canvas (500, 180), is at pixel (250, 90).
  rig.click(rig.at(anchorOf(reader, true, 1)), Qt::RightButton);
  EXPECT_TRUE(rig.state().graph.edges.isEmpty());
  EXPECT_EQ(opened.count(), 0);
  // Two undos answer two right clicks. The first click removed two edges, so each click counts as
  // one step whatever number of edges it takes away.
  rig.history->undo();
  rig.history->undo();
  EXPECT_EQ(rig.json(), before);
}

TEST(EditorCanvasTest, RightClickElsewhereOpensThePickerAtThePressedPoint) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  rig.load({a});
  QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);

  // The initial view: the canvas point under the pointer.
  rig.click(QPoint(700, 500), Qt::RightButton);
  ASSERT_EQ(opened.count(), 1);
  // With zoom 1.0 and origin (0, 0) the pixel and the canvas point have the same numbers; the
  // panned and zoomed case further down tells them apart.
  EXPECT_EQ(opened[0][0].value<NodePosition>(), (NodePosition{700, 500}));
  EXPECT_EQ(rig.view()->toScene(QPoint(700, 500)), QPointF(700, 500));
  EXPECT_EQ(opened[0][1].toPoint(), rig.viewport()->mapToGlobal(QPoint(700, 500)));
  auto* menu = opened[0][2].value<SpotlightMenu*>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(Rig::openMenus(), QList<SpotlightMenu*>{menu});
  // An open picker holds the pointer, so it is closed before the next click on the canvas.
  Rig::closeMenus();

  // On a card (not over a port).
  rig.click(rig.at(a.position.x + 140, a.position.y + 60), Qt::RightButton);
  ASSERT_EQ(opened.count(), 2);
  EXPECT_EQ(opened[1][0].value<NodePosition>(), (NodePosition{240, 160}));
  Rig::closeMenus();

  // Panned and zoomed: still the canvas point under the pointer.
  rig.view()->setView(2.0, QPointF(-100, -50));
  rig.click(QPoint(300, 200), Qt::RightButton);
  ASSERT_EQ(opened.count(), 3);
  const QPointF under = rig.view()->toScene(QPoint(300, 200));
  // Confirms that this case can fail: 300 / 2 - 100 and 200 / 2 - 50 give (50, 50), so a picker
  // that reported raw pixels would be noticed.
  EXPECT_NE(under, QPointF(300, 200));
  EXPECT_EQ(opened[2][0].value<NodePosition>(), (NodePosition{under.x(), under.y()}));
  EXPECT_EQ(rig.state().graph.nodes.size(), 1);  // the picker adds; opening adds nothing
}

// Whatever the pan and zoom, the card chosen in the picker lands with its
// top left corner where the right button was pressed.
TEST(EditorCanvasTest, ACardAddedByRightClickLandsUnderThePointerAtAnyPanAndZoom) {
  struct Case {
    const char* what;
    double zoom;
    QPointF origin;
    QPoint pressed;
  };
  // The pressed points correspond to canvas (640, 420), (150, 520), (50, 50) and (2040, 1520): the
  // pixel divided by the zoom, plus the origin.
  const Case cases[] = {
      {"initial view", 1.0, {0, 0}, {640, 420}},
      {"panned", 1.0, {-350, 220}, {500, 300}},
      {"zoomed in and panned", 2.0, {-100, -50}, {300, 200}},
      {"zoomed out and panned", 0.5, {400, 300}, {820, 610}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, so the node count starts at one and no menu or view transform is
    // left from the case before.
    Rig rig;
    rig.load({make(types::textInput, 0, 0)});
    rig.view()->setView(c.zoom, c.origin);
    QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);
    rig.click(c.pressed, Qt::RightButton);
    ASSERT_EQ(opened.count(), 1);
    auto* menu = opened[0][2].value<SpotlightMenu*>();
    ASSERT_NE(menu, nullptr);
    auto* search = menu->findChild<QLineEdit*>(QStringLiteral("spotlightSearch"));
    auto* list = menu->findChild<QListView*>(QStringLiteral("spotlightList"));
    ASSERT_TRUE(search && list);
    QTest::keyClicks(search, QStringLiteral("cron"));
    // The search must leave exactly one row; only then is the first row certain to be the wanted
    // node.
    ASSERT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_EQ(rig.state().graph.nodes.size(), 2);
    const WorkflowNode& added = rig.state().graph.nodes.values().last();
    EXPECT_EQ(added.type, types::cronTrigger);
    expectNear(rig.view()->toViewport(QPointF(added.position.x, added.position.y)), QPointF(c.pressed), 1e-6);
    Rig::closeMenus();
  }
}

// The right press opens the picker, and the picker takes the pointer: the
// release of that button reaches the picker, never the canvas. However the
// picker then closes, the canvas takes the next left press as any other.
TEST(EditorCanvasTest, AfterThePickerClosesTheCanvasTakesTheNextPress) {
  enum class Close { choose, escape, clickOutside };
  const struct {
    const char* name;
    Close close;
    int nodesAdded;
  } cases[] = {
      {"a node chosen", Close::choose, 1},
      {"Escape", Close::escape, 0},
      {"a click outside", Close::clickOutside, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    WorkflowNode card = make(types::saveFile, 100, 100);
    rig.load({card});
    QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);

    const QPoint pressed(700, 450);
    // Only the press goes to the canvas. The matching release is sent to the menu below, as it
    // would be with a real pop-up that has taken the pointer.
    rig.press(pressed, Qt::RightButton);
    ASSERT_EQ(opened.count(), 1);
    // A guarded pointer, since the menu may delete itself once it closes; it then turns null
    // instead of dangling, and the wait after the switch accepts either that or a hidden menu.
    QPointer<SpotlightMenu> menu = opened[0][2].value<SpotlightMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, test::kHangGuardMs));
    const QPoint onMenu = menu->mapFromGlobal(rig.viewport()->mapToGlobal(pressed));
    QTest::mouseRelease(menu, Qt::RightButton, {}, onMenu);

    auto* search = menu->findChild<QLineEdit*>(QStringLiteral("spotlightSearch"));
    auto* list = menu->findChild<QListView*>(QStringLiteral("spotlightList"));
    ASSERT_TRUE(search && list);
    switch (c.close) {
      case Close::choose:
        QTest::keyClicks(search, "cron");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        break;
      case Close::escape:
        QTest::keyClick(search, Qt::Key_Escape);
        break;
      case Close::clickOutside: {
        // Through the window system, where a real click outside arrives.
        QWidget* window = rig.canvas->window();
        const QPoint outside = window->mapFromGlobal(rig.viewport()->mapToGlobal(QPoint(40, 600)));
        // Sent to the native window and not to a widget. Qt then decides who receives it, so the
        // open pop-up gets to see the click and close.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, outside);
        break;
      }
    }
    ASSERT_TRUE(test::waitUntil([&] { return menu.isNull() || !menu->isVisible(); }));
    ASSERT_EQ(rig.state().graph.nodes.size(), 1 + c.nodesAdded);

    // A press on the card selects it, a drag moves it.
    const QPoint header = rig.at(headerPoint(card));
    // This is the first left press after the picker closed. If the view still believed the right
    // button to be held, the press would neither select the card nor start the drag.
    rig.press(header);
    EXPECT_EQ(rig.state().selectedNodeId, card.id);
    rig.moveTo(header + QPoint(20, 5));
    rig.moveTo(header + QPoint(60, 30));
    rig.release(header + QPoint(60, 30));
    EXPECT_EQ(rig.node(card.id).position, (NodePosition{160, 130}));

    // The first click into a field of the card reaches the field.
    auto* path = rig.card(card.id)->settingsPanel()->findChild<QLineEdit*>();
    ASSERT_NE(path, nullptr);
    QGraphicsProxyWidget* proxy = rig.card(card.id)->settingsProxy();
    // The field's centre is mapped to the form's top widget, whose coordinates are the proxy's
    // own, and from there to the scene. This happens after the drag, so it uses the card's new
    // place.
    const QPointF inField = proxy->mapToScene(QPointF(path->mapTo(proxy->widget(), path->rect().center())));
    rig.click(rig.at(inField));
    // For the scene, a widget inside a proxy has the keyboard when the proxy is the focus item.
    EXPECT_EQ(rig.scene()->focusItem(), proxy);
  }
}

// Opened near an edge of the window, the picker moves in as far as needed to
// lie inside it; the new card still goes where the user pressed.
TEST(EditorCanvasTest, ThePickerOpensInsideTheWindowNearItsEdges) {
  Rig rig(QSize(700, 600));
  rig.load({make(types::textInput, 100, 100)});
  QWidget* window = rig.canvas->window();
  window->move(0, 0);
  // What the picker must keep to: the window, as far as it lies on the screen.
  const QRect screen = window->screen()->availableGeometry();
  const QRect room = QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).intersected(screen);
  // If the window reached past the screen, the screen's edge and not the window's would stop the
  // menu, and the test would prove less than it says.
  ASSERT_LT(room.bottom(), screen.bottom()) << "the window must end above the screen's foot";
  // The menu is 500 tall. With less room it could not fit, and the clamp below would get a lower
  // bound above its upper one.
  ASSERT_GE(room.height(), 500);
  QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);
  const QSize view = rig.viewport()->size();
  const QList<QPoint> points{QPoint(view.width() - 10, view.height() - 10), QPoint(view.width() - 5, 30),
                             QPoint(20, view.height() - 5), QPoint(150, 20)};
  for (const QPoint& p : points) {
    SCOPED_TRACE(QStringLiteral("at %1, %2").arg(p.x()).arg(p.y()).toStdString());
    rig.press(p, Qt::RightButton);
    ASSERT_FALSE(opened.isEmpty());
    // Takes the record out of the spy, so each round reads its own opening.
    QPointer<SpotlightMenu> menu = opened.takeLast()[2].value<SpotlightMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(room.contains(menu->geometry())) << "menu at " << menu->x() << ", " << menu->y();
    EXPECT_EQ(menu->size(), QSize(400, 500));
    // As near the pressed point as the room allows.
    const QPoint global = rig.viewport()->mapToGlobal(p);
    // QRect's right() is one less than left plus width, hence the + 1. With room from 0 to 700 the
    // menu's left side can be at most 699 + 1 - 400 = 300, so a press at x 690 opens it at 300.
    EXPECT_EQ(menu->x(), std::clamp(global.x(), room.left(), room.right() + 1 - 400));
    EXPECT_EQ(menu->y(), std::clamp(global.y(), room.top(), room.bottom() + 1 - 500));
    Rig::closeMenus();
  }
}

TEST(EditorCanvasTest, ZoomStopsAtBothLimitsWithTheWheelAndThePinch) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  rig.load({a});
  EXPECT_EQ(rig.view()->zoom(), 1.0);
  const QPoint pointer(400, 300);
  const QPointF under = rig.view()->toScene(pointer);
  rig.wheel(pointer, 120);
  EXPECT_GT(rig.view()->zoom(), 1.1);
  expectNear(rig.view()->toScene(pointer), under, 1.0);  // zooms about the pointer
  // Far more notches than needed, so the zoom runs into its limit and must rest exactly on it. The
  // transform is checked too, so that the reported zoom and the one drawn cannot drift apart.
  for (int i = 0; i < 30; ++i) rig.wheel(pointer, 120);
  EXPECT_EQ(rig.view()->zoom(), 2.0);
  EXPECT_DOUBLE_EQ(rig.view()->transform().m11(), 2.0);
  for (int i = 0; i < 60; ++i) rig.wheel(pointer, -120);
  EXPECT_EQ(rig.view()->zoom(), 0.2);
  EXPECT_DOUBLE_EQ(rig.view()->transform().m11(), 0.2);

  // A native zoom gesture carries a relative change: 0.5 multiplies the zoom by 1.5, so 0.2
  // becomes 0.3. Doubling from there reaches 2.0 on the third pinch, and halving reaches 0.2 again
  // on the fourth; the rest must change nothing.
  const auto pinch = [&](double value) {
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(pointer),
                              QPointF(pointer), QPointF(rig.viewport()->mapToGlobal(pointer)), value, QPointF());
    QApplication::sendEvent(rig.viewport(), &event);
  };
  pinch(0.5);
  EXPECT_NEAR(rig.view()->zoom(), 0.3, 1e-9);
  for (int i = 0; i < 10; ++i) pinch(1.0);
  EXPECT_EQ(rig.view()->zoom(), 2.0);
  for (int i = 0; i < 20; ++i) pinch(-0.5);
  EXPECT_EQ(rig.view()->zoom(), 0.2);

  // Two-finger trackpad scrolling pans.
  const QPointF origin = rig.view()->origin();
  // Has a pixel delta and a scroll phase, unlike the wheel helper. At zoom 0.2 a pixel is 5 units,
  // so (30, -20) pixels move the origin by (-150, 100); the tolerance is about one pixel.
  QWheelEvent scroll(pointer, rig.viewport()->mapToGlobal(pointer), QPoint(30, -20), QPoint(30, -20), Qt::NoButton,
                     Qt::NoModifier, Qt::ScrollUpdate, false);
  QApplication::sendEvent(rig.viewport(), &scroll);
  EXPECT_EQ(rig.view()->zoom(), 0.2);
  expectNear(rig.view()->origin(), origin + QPointF(-150, 100), 5.1);
}

// ------------------------------------------------------------------ keyboard

TEST(EditorCanvasTest, UndoAndRedoWalkEveryGestureBackToTheIdenticalGraph) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  WorkflowNode c = make(types::saveFile, 500, 350);
  rig.load({a, b, c}, {connect(b, 0, c, 0)});
  const std::string start = rig.json();

  rig.drag(rig.at(headerPoint(a)), rig.at(headerPoint(a)) + QPoint(-40, 80));          // 1: move
  // The moved node is read from the rig, because the local copy still has its old position: the
  // output is now at (340, 236).
  rig.drag(rig.at(anchorOf(rig.node(a.id), false, 0)), rig.at(anchorOf(b, true, 0)));  // 2: connect
  ASSERT_EQ(rig.state().graph.edges.size(), 2);
  rig.click(rig.at(anchorOf(c, true, 0)), Qt::RightButton);  // 3: disconnect
  // Selects the card so that the keys below act on it. Selecting is no step of its own, which the
  // count of five undos relies on.
  rig.click(rig.at(headerPoint(c)));
  rig.key(Qt::Key_Right);   // 4: nudge
  rig.key(Qt::Key_Delete);  // 5: remove
  ASSERT_EQ(rig.state().graph.nodes.size(), 2);
  const std::string end = rig.json();

  // One undo for each numbered gesture. The empty history afterwards shows that none of them left
  // a second step.
  for (int i = 0; i < 5; ++i) rig.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rig.json(), start);
  EXPECT_FALSE(rig.history->canUndo());
  EXPECT_EQ(rig.scene()->cards().size(), 3);
  EXPECT_EQ(rig.scene()->edgeCount(), 1);
  EXPECT_EQ(rig.card(a.id)->pos(), QPointF(100, 100));
  for (int i = 0; i < 5; ++i) rig.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  // Redo must rebuild the same graph with the same ids, not just an equal number of nodes and
  // edges; the text comparison covers that.
  EXPECT_EQ(rig.json(), end);
  EXPECT_EQ(rig.scene()->cards().size(), 2);
  EXPECT_EQ(rig.scene()->edgeCount(), 1);
}

TEST(EditorCanvasTest, DeleteRemovesTheSelectedNode) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  rig.load({a, b}, {connect(a, 0, b, 0)});
  rig.key(Qt::Key_Delete);  // nothing selected: nothing happens
  EXPECT_EQ(rig.state().graph.nodes.size(), 2);
  rig.click(rig.at(headerPoint(b)));
  rig.key(Qt::Key_Delete);
  EXPECT_FALSE(rig.state().graph.nodes.contains(b.id));
  EXPECT_TRUE(rig.state().graph.edges.isEmpty());
  EXPECT_EQ(rig.scene()->cards().size(), 1);
}

TEST(EditorCanvasTest, EscapeCancelsTheEdgeBeingDrawn) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  rig.load({a, b});
  // A selection is made first so that there is something Escape could wrongly clear; it should end
  // the draft and nothing else.
  rig.click(rig.at(headerPoint(a)));
  const QPoint from = rig.at(anchorOf(a, false, 0));
  const QPoint to = rig.at(anchorOf(b, true, 0));
  rig.press(from);
  rig.moveTo(from + QPoint(40, 0));
  rig.moveTo(to);
  ASSERT_TRUE(rig.state().draftEdge.has_value());
  rig.key(Qt::Key_Escape);
  EXPECT_FALSE(rig.state().draftEdge.has_value());
  EXPECT_FALSE(rig.scene()->draftItem()->isVisible());
  EXPECT_EQ(rig.state().selectedNodeId, a.id);  // only the draft went
  // The button is still down after Escape. Neither a further move nor the release over the input
  // may revive the draft or add the edge.
  rig.moveTo(to + QPoint(2, 2));
  rig.release(to);
  EXPECT_TRUE(rig.state().graph.edges.isEmpty());
  EXPECT_FALSE(rig.state().draftEdge.has_value());
  EXPECT_FALSE(rig.history->canUndo());
}

TEST(EditorCanvasTest, CopyAndPasteGoThroughTheClipboard) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100, QStringLiteral("Prompt"));
  rig.load({a});
  // The clipboard belongs to the whole application, so text left by an earlier test is cleared
  // first.
  QGuiApplication::clipboard()->clear();
  rig.key(Qt::Key_C, Qt::ControlModifier);  // nothing selected: the clipboard stays empty
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  rig.click(rig.at(headerPoint(a)));
  rig.key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  rig.key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(rig.state().graph.nodes.size(), 2);
  const WorkflowNode copy = rig.state().graph.nodes.values().last();
  EXPECT_NE(copy.id, a.id);
  EXPECT_EQ(copy.name, "Prompt");
  // The copy is placed 40 units right of and below the original, so it does not hide it.
  EXPECT_EQ(copy.position, (NodePosition{140, 140}));
  EXPECT_EQ(rig.state().selectedNodeId, copy.id);
  ASSERT_NE(rig.card(copy.id), nullptr);
  EXPECT_EQ(rig.card(copy.id)->pos(), QPointF(140, 140));
  EXPECT_GT(rig.card(copy.id)->zValue(), rig.card(a.id)->zValue());  // drawn above
  rig.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rig.state().graph.nodes.size(), 1);

  // Text that does not describe a node must leave the graph as it is.
  QGuiApplication::clipboard()->setText(QStringLiteral("not a node"));
  rig.key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(rig.state().graph.nodes.size(), 1);
}

TEST(EditorCanvasTest, FitToViewShowsEveryCard) {
  Rig rig;
  rig.load(
      {make(types::textInput, -300, 100), make(types::jsonExtractor, 2500, 1900), make(types::llmAgent, 4000, -200)});
  const auto allShown = [&] {
    // What the viewport shows, in canvas units; a card counts as shown only if it lies wholly
    // inside.
    const QRectF shown = rig.view()->mapToScene(rig.viewport()->rect()).boundingRect();
    for (NodeCardItem* card : rig.scene()->cards())
      if (!shown.contains(card->mapRectToScene(card->cardRect()))) return false;
    return true;
  };
  EXPECT_FALSE(allShown());
  rig.key(Qt::Key_F);
  EXPECT_TRUE(allShown());
  // The cards span x from -300 to 4280, so a view 1200 wide needs a zoom of at most about 0.26.
  // That is above the lower limit of 0.2, so everything can fit.
  EXPECT_LT(rig.view()->zoom(), 1.0);
  EXPECT_GE(rig.view()->zoom(), 0.2);

  rig.view()->setView(2.0, QPointF(5000, 5000));
  EXPECT_FALSE(allShown());
  emit rig.canvas->header()->fitToViewRequested();  // the header's button
  EXPECT_TRUE(allShown());
}

TEST(EditorCanvasTest, TabSelectsCardsAndArrowsMoveThemOneStepPerPress) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  rig.load({a, b});
  rig.view()->setFocus();
  rig.key(Qt::Key_Tab);
  EXPECT_EQ(rig.state().selectedNodeId, a.id);
  rig.key(Qt::Key_Tab);
  EXPECT_EQ(rig.state().selectedNodeId, b.id);
  // Tab goes round: after the last card comes the first. Shift+Tab, which Qt delivers as Backtab,
  // goes round the other way.
  rig.key(Qt::Key_Tab);
  EXPECT_EQ(rig.state().selectedNodeId, a.id);
  rig.key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(rig.state().selectedNodeId, b.id);

  rig.key(Qt::Key_Right);
  rig.key(Qt::Key_Right);
  rig.key(Qt::Key_Up);
  // Each arrow press moves the card 10 units: twice right gives 520, once up gives 90.
  EXPECT_EQ(rig.node(b.id).position, (NodePosition{520, 90}));
  EXPECT_EQ(rig.card(b.id)->pos(), QPointF(520, 90));
  rig.key(Qt::Key_Z, Qt::ControlModifier);
  // Undo takes back the last press alone, so repeated arrow presses are not merged into one step.
  EXPECT_EQ(rig.node(b.id).position, (NodePosition{520, 100}));
  rig.key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rig.node(b.id).position, (NodePosition{510, 100}));
  EXPECT_EQ(rig.node(a.id).position, (NodePosition{100, 100}));
}

TEST(EditorCanvasTest, CtrlKAndSpaceOpenThePickerAtTheViewCentre) {
  Rig rig;
  rig.load({make(types::textInput, 100, 100)});
  QSignalSpy opened(rig.view(), &CanvasView::pickerOpened);
  // Zoomed and panned so that the canvas point at the centre differs from its pixel: in a viewport
  // 1200 wide, pixel 600 is canvas x 600 / 0.5 - 200 = 1000.
  rig.view()->setView(0.5, QPointF(-200, 400));
  rig.key(Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(opened.count(), 1);
  const QPointF centre = rig.view()->toScene(QPointF(rig.viewport()->width() / 2.0, rig.viewport()->height() / 2.0));
  const NodePosition at = opened[0][0].value<NodePosition>();
  EXPECT_NEAR(at.x, centre.x(), kEps);
  EXPECT_NEAR(at.y, centre.y(), kEps);
  Rig::closeMenus();
  rig.key(Qt::Key_Space);
  EXPECT_EQ(opened.count(), 2);
}

// The picker opened from the keyboard has no pressed point: the new card goes
// to the view's centre when there is room, else next to what stands there.
TEST(EditorCanvasTest, ANodeAddedWithCtrlKLandsInFreeSpaceNearTheCentre) {
  Rig rig;
  // A workflow without nodes still counts as loaded; with none loaded, Ctrl+K would open nothing.
  rig.load({});
  const QPointF centre = rig.view()->toScene(QPointF(rig.viewport()->width() / 2.0, rig.viewport()->height() / 2.0));
  const auto addWithCtrlK = [&](const char* search) -> QString {
    rig.view()->setFocus();
    rig.key(Qt::Key_K, Qt::ControlModifier);
    const QList<SpotlightMenu*> menus = Rig::openMenus();
    EXPECT_EQ(menus.size(), 1);
    // Leaves with an empty id if there is not exactly one menu, as first() needs an entry. An
    // ASSERT cannot be used in a lambda that returns a value, so the callers assert that the id is
    // not empty.
    if (menus.size() != 1) return {};
    auto* field = menus.first()->findChild<QLineEdit*>(QStringLiteral("spotlightSearch"));
    QTest::keyClicks(field, search);
    QTest::keyClick(field, Qt::Key_Return);
    return rig.state().graph.nodes.keys().last();
  };
  const QString first = addWithCtrlK("llama");
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(rig.node(first).position, (NodePosition{centre.x(), centre.y()}));  // room there

  for (const char* search : {"cron", "json", "sql"}) {
    SCOPED_TRACE(search);
    const QString added = addWithCtrlK(search);
    ASSERT_FALSE(added.isEmpty());
    NodeCardItem* card = rig.card(added);
    ASSERT_NE(card, nullptr);
    // Card rectangles are in each card's own coordinates, so all are mapped to the scene before
    // they are tested for overlap.
    const QRectF placed = card->mapRectToScene(card->cardRect());
    for (NodeCardItem* other : rig.scene()->cards())
      if (other != card) EXPECT_FALSE(placed.intersects(other->mapRectToScene(other->cardRect())));
    // Near the centre: within a card's size or two of it.
    EXPECT_LT(QLineF(placed.topLeft(), centre).length(), 900.0);
  }
}

// ------------------------------------------------------------------ lifecycle

TEST(EditorCanvasTest, TheViewTransformStartsAnewOnlyAfterATimeWithoutWorkflow) {
  Rig rig;
  rig.load({make(types::textInput, 100, 100)});
  rig.view()->setView(1.5, QPointF(300, -200));
  rig.load({make(types::jsonExtractor, 50, 50)});  // another workflow into the shown canvas: kept
  EXPECT_EQ(rig.view()->zoom(), 1.5);
  expectNear(rig.view()->origin(), QPointF(300, -200), 1.0);
  EXPECT_EQ(rig.scene()->cards().size(), 1);

  // Puts the editor back to having no workflow, so the surface is hidden and its cards go. The
  // next load must then start from the initial view, unlike the load before, which went straight
  // from one workflow to another.
  rig.editor->loadWorkflow(WorkflowState::emptyGraph(WorkflowState::kNoWorkflowName));
  EXPECT_FALSE(rig.canvas->isSurfaceShown());
  EXPECT_TRUE(rig.canvas->placeholder()->isVisible());
  EXPECT_TRUE(rig.scene()->cards().isEmpty());
  rig.load({make(types::textInput, 100, 100)});
  EXPECT_TRUE(rig.canvas->isSurfaceShown());
  EXPECT_EQ(rig.view()->zoom(), 1.0);
  expectNear(rig.view()->origin(), QPointF(0, 0));
}

TEST(EditorCanvasTest, ADragStepTouchesOnlyTheMovedCardAndItsEdges) {
  Rig rig;
  WorkflowNode a = make(types::textInput, 100, 100);
  WorkflowNode b = make(types::jsonExtractor, 500, 100);
  WorkflowNode c = make(types::textInput, 100, 400);
  WorkflowNode d = make(types::jsonExtractor, 500, 400);
  rig.load({a, b, c, d}, {connect(a, 0, b, 0), connect(c, 0, d, 0)});
  const QString ab = rig.state().graph.edges.keys()[0];
  const QString cd = rig.state().graph.edges.keys()[1];
  // The item pointers are kept so that equality later means the very same items, not new ones that
  // look alike.
  QList<NodeCardItem*> cards = rig.scene()->cards();
  EdgeItem* abItem = rig.scene()->edgeItem(ab);
  EdgeItem* cdItem = rig.scene()->edgeItem(cd);
  const QPainterPath cdPath = cdItem->path();

  const QPoint from = rig.at(headerPoint(a));
  rig.press(from);
  rig.moveTo(from + QPoint(10, 10));
  rig.moveTo(from + QPoint(30, 50));
  EXPECT_EQ(rig.scene()->cards(), cards);  // no card rebuilt
  EXPECT_EQ(rig.scene()->edgeItem(ab), abItem);
  EXPECT_EQ(rig.scene()->edgeItem(cd), cdItem);
  // The card has moved by (30, 50) to (130, 150), so its output is at 130 + 280 and 150 + 56. The
  // other edge's path must stay as it was.
  EXPECT_EQ(abItem->start(), QPointF(410, 206));
  EXPECT_EQ(cdItem->path(), cdPath);
  rig.release(from + QPoint(30, 50));
}

// A failed card says why, at its foot and in full as its tooltip, so the
// user need not open the dashboard; the next run's highlights take it away.
TEST(EditorCanvasTest, AFailedCardShowsWhyItFailed) {
  Rig rig(QSize(1000, 640));
  WorkflowNode watcher = make(types::folderWatcher, 60, 80);
  WorkflowNode reader = make(types::readFile, 420, 80);
  rig.load({watcher, reader}, {connect(watcher, 1, reader, 1)});
  NodeCardItem* card = rig.card(reader.id);
  // The height without an error, against which both the growth and the return to normal are
  // measured.
  const double plainHeight = card->height();
  const QString error = QStringLiteral("Exception: Read File Node: File does not exist: /home/user/Inbox");

  rig.editor->setFailedNode(reader.id, error);
  EXPECT_TRUE(card->look().failed);
  EXPECT_EQ(card->toolTip(), error);
  const QStringList lines = card->errorLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_LE(lines.size(), NodeCardItem::kErrorLines);
  // Wrapping drops the spaces at line ends, so both texts are compared without spaces. Equality
  // then means that no other character was lost between the lines.
  EXPECT_EQ(lines.join(QLatin1Char(' ')).remove(QLatin1Char(' ')), QString(error).remove(QLatin1Char(' ')));
  const QRectF band = card->errorRect();
  EXPECT_FALSE(band.isEmpty());
  EXPECT_TRUE(card->cardRect().contains(band));
  EXPECT_GT(card->height(), plainHeight);
  // The card grows by the band's height and 12 units more, so the band does not cover the form
  // above it.
  EXPECT_DOUBLE_EQ(card->height(), plainHeight + band.height() + 12.0);
  // The ports keep their anchors.
  EXPECT_EQ(card->dot(reader.inputs[1].id)->scenePos(), QPointF(420, 80 + 56 + 24));
  QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
  ASSERT_TRUE(rig.canvas->grab().save(VANTRELL_SCREENSHOT_DIR "/editor-failed-card.png"));

  // A long text is cut to the band's lines.
  rig.editor->setFailedNode(reader.id, QStringLiteral("Exception: ") + QStringLiteral("far too long ").repeated(80));
  EXPECT_EQ(card->errorLines().size(), NodeCardItem::kErrorLines);
  // U+2026 is the ellipsis character, a single character and not three dots.
  EXPECT_TRUE(card->errorLines().last().endsWith(QChar(0x2026)));

  rig.editor->resetExecutionState();
  EXPECT_TRUE(card->errorLines().isEmpty());
  EXPECT_TRUE(card->errorRect().isEmpty());
  EXPECT_TRUE(card->toolTip().isEmpty());
  EXPECT_DOUBLE_EQ(card->height(), plainHeight);
}

TEST(EditorCanvasTest, ScreenshotOfAWorkflowWithARunningAndAFailedCard) {
  Rig rig(QSize(1200, 800));
  WorkflowNode watcher = make(types::folderWatcher, 60, 90);
  WorkflowNode reader = make(types::readFile, 430, 60);
  WorkflowNode agent = make(types::llmAgent, 820, 60);
  WorkflowNode router = make(types::conditionRouter, 430, 330);
  WorkflowNode save = make(types::saveFile, 820, 300);
  WorkflowNode mail = make(types::sendEmail, 820, 500);
  rig.load({watcher, reader, agent, router, save, mail},
           {connect(watcher, 0, reader, 0), connect(watcher, 1, reader, 1), connect(watcher, 0, agent, 0),
            connect(reader, 0, agent, 2), connect(agent, 0, router, 0), connect(router, 0, save, 0),
            connect(router, 1, mail, 0)});
  rig.editor->setExecutingNode(agent.id);
  rig.editor->selectNode(reader.id);
  // Selecting another node must not end the run highlight, or the picture would lack the running
  // card.
  ASSERT_EQ(rig.state().executingNodeId, agent.id);
  rig.hover(rig.at(anchorOf(router, false, 1)));
  ASSERT_TRUE(test::waitUntil([&] { return rig.card(router.id)->dot(router.outputs[1].id)->hoverProgress() == 1.0; }));
  // The state holds one run highlight at a time; to show both
  // looks in one picture the failed one is set on its card directly.
  rig.card(save.id)->setLook(
      {.failed = true, .error = QStringLiteral("Exception: Save File Node: Cannot write /srv/reports/out.txt: "
                                               "Permission denied")});
  // Both glows are checked right before the grab. The saved picture is not compared with anything,
  // so these assertions are what the test verifies about the two cards.
  ASSERT_EQ(rig.card(agent.id)->shadow(), NodeCardItem::Shadow::runningGlow);
  ASSERT_EQ(rig.card(save.id)->shadow(), NodeCardItem::Shadow::failedGlow);
  QDir().mkpath(VANTRELL_SCREENSHOT_DIR);
  ASSERT_TRUE(rig.canvas->grab().save(VANTRELL_SCREENSHOT_DIR "/editor-workflow.png"));
}

}  // namespace
}  // namespace vantrell
