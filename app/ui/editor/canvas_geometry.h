#pragma once

#include "ui/theme/theme.h"
#include "workflow/graph/workflow_node.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace vantrell::canvas {

// The canvas's fixed numbers, in canvas units: logical pixels of
// the unzoomed surface, origin at its top left, y downwards.

inline constexpr double kSurfaceSize = 10000.0;
inline constexpr double kMinZoom = 0.2;
inline constexpr double kMaxZoom = 2.0;

inline constexpr double kCardWidth = WorkflowNode::kCardWidth;
inline constexpr double kCardRadius = 12.0;
inline constexpr double kHeaderHeight = 40.0;
// Port row i is centred on kFirstPortRowY + i·kPortRowHeight, 24 high.
inline constexpr double kFirstPortRowY = WorkflowNode::kFirstPortRowY;
inline constexpr double kPortRowHeight = WorkflowNode::kPortRowHeight;
inline constexpr double kPortPadding = 12.0;  // from the card edge to a port label
inline constexpr double kBodyBottomPadding = 8.0;
inline constexpr double kSettingsMargin = 12.0;   // left, right and bottom of the settings form
inline constexpr double kCloseButtonSize = 28.0;  // the clickable square around the 16-unit cross

inline constexpr double kEdgeWidth = 3.0;
inline constexpr double kIdleDotSize = 12.0;
inline constexpr double kHoveredDotSize = 16.0;
inline constexpr double kDotBorder = 2.0;
// A press this close to a dot's centre is on the dot (a little more than the
// hovered dot's radius, so the small idle dot is easy to catch).
inline constexpr double kDotHitRadius = 9.0;
inline constexpr int kDotAnimationMs = 150;

// Colours that carry meaning (ARGB).
inline const QColor kSurfaceColor = Theme::surface;  // screen and surface background
inline const QColor kCardBody = Theme::field;
inline const QColor kIdleBorder = Theme::panelBorder;
inline const QColor kSelectedBorder = Theme::deepPurpleAccent;
inline const QColor kRunningColor = Theme::running;
inline const QColor kFailedColor = Theme::redAccent;
// A node that ran well on a shown recorded run.
inline const QColor kRunMarkSucceeded = Theme::greenAccent;
inline const QColor kEdgeColor = Theme::muted;
inline const QColor kDraftEdgeColor = Theme::deepPurpleAccent;
inline const QColor kIdleDotBorder = Theme::dotBorder;

// Where an edge attaches to a port: the input anchor (x, y + 56 + 24·i) or
// the output anchor (x + 280, y + 56 + 24·i); a port id not in the list
// counts as row 0.
QPointF portAnchor(const WorkflowNode& node, const QString& portId, bool isInput);

// The edge from S to E: one cubic Bézier segment with control points
// (S.x + 0.5·|E.x − S.x|, S.y) and (E.x − 0.5·|E.x − S.x|, E.y), so it leaves S
// to the right and enters E from the left, also when E lies left of S.
QPainterPath edgePath(const QPointF& start, const QPointF& end);

// The number of port rows of a card: inputs and outputs share rows.
int portRows(const WorkflowNode& node);
// The bottom of the port rows, where the settings form starts.
double portsBottom(const WorkflowNode& node);

}  // namespace vantrell::canvas
