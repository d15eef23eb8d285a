#pragma once

#include "ui/theme/theme.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>

namespace vantrell {

// Draws one run-log line in three columns: the time (grey), the workflow
// (blue-grey, elided) and the message (green, or red and bold for an error),
// which wraps over at most kMaxMessageLines lines and is elided after them.
// Each row's texts are laid out once per row id and width and kept as static
// texts: a live log lays out only the rows that are new, and scrolling only
// draws glyphs.
class LogLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kTimeWidth = 85;
  static constexpr int kWorkflowWidth = 100;
  static constexpr int kMaxMessageLines = 4;
  static constexpr int kVerticalPadding = 2;

  static inline const QColor kTimeColor = Theme::muted;
  static inline const QColor kWorkflowColor = Theme::blueGreyLight;
  static inline const QColor kInfoColor = Theme::green;
  static inline const QColor kErrorColor = Theme::red;

  // "Courier", 13, with a monospace fallback where Courier is not installed.
  static QFont lineFont(bool bold = false);

  explicit LogLineDelegate(QObject* parent = nullptr);

  // The message column's lines for a row at this message width.
  QStringList messageLines(const QModelIndex& index, int width) const;
  // Lays out a row's texts ahead of its first paint (the page does so for
  // the rows out of sight while idle, so a scroll only draws).
  void prepare(const QModelIndex& index, int rowWidth) const { layoutOf(index, rowWidth - messageLeft(), true); }
  // Where the message column starts, from the row's left edge.
  static int messageLeft() { return kTimeWidth + kWorkflowWidth; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  struct Layout {
    int width = -1;
    QStringList lines;
    bool error = false;
    // The static texts below are made when the row is first painted.
    bool prepared = false;
    QStaticText time;
    QStaticText workflow;
    QList<QStaticText> drawn;
  };
  const Layout& layoutOf(const QModelIndex& index, int width, bool forPaint) const;
  // A message's width in the monospace font without laying it out, at
  // least as wide as it draws for the scripts a log holds.
  int estimatedWidth(const QString& text) const;
  // One text laid out once: a log repeats its lines ("▶️ Führe aus: [Read
  // File]"), its times and its workflows, and shaping an emoji of a colour
  // font decodes its bitmap each time.
  QStaticText prepared(const QString& text, bool bold) const;
  QFont m_font;
  QFont m_boldFont;
  int m_lineHeight;
  int m_cellWidth;
  mutable QHash<qint64, Layout> m_layouts;
  mutable QHash<QString, QStaticText> m_texts[2];
};

}  // namespace vantrell
