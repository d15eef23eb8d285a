#pragma once

#include "ui/theme/theme.h"

#include <QColor>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

namespace vantrell {

// How a bubble's Markdown looks. Code blocks either carry their ground in
// the document (square) or leave it to the painter, which draws each run of
// code lines as one rounded box (see codeBlockRects).
struct MarkdownLook {
  QColor inlineCode;
  QColor inlineCodeBackground;  // invalid: none
  QColor codeText;
  QColor codeBlockBackground;
  bool codeBlockGroundInDocument = true;
  QColor link;
  int lineHeightPercent = 100;
};

// The text of a chat bubble. The model's Markdown is untrusted: the document
// never loads a resource (no remote or local images), and links only open in
// the system browser when clicked (openLink).
class BubbleDocument : public QTextDocument {
  Q_OBJECT
 public:
  static inline const QColor kInlineCode = Theme::greenAccent;
  static inline const QColor kInlineCodeOnAccent = Theme::inlineCodeOnAccent;
  static inline const QColor kCodeBlockBackground = Theme::deepest;
  static inline const QColor kLink = Theme::link;

  explicit BubbleDocument(QObject* parent = nullptr);

  // Markdown with inline code in green monospace and code blocks on a darker
  // ground; onAccent: drawn on the accent colour of the user's bubbles.
  static std::unique_ptr<BubbleDocument> markdown(const QString& text, bool onAccent);
  static std::unique_ptr<BubbleDocument> markdown(const QString& text, const MarkdownLook& look);
  // Plain text, for an answer still being written.
  static std::unique_ptr<BubbleDocument> plain(const QString& text, int lineHeightPercent = 100);
  // Adds text at the end, laying out only the blocks it touches: a growing
  // answer must not lay its whole text out again for every piece.
  void append(const QString& text);
  // Each run of code lines, in document coordinates.
  QList<QRectF> codeBlockRects() const;
  // Opens http(s) and mailto links in the system browser; ignores the rest.
  static void openLink(const QUrl& url);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// The selectable view over one bubble's text, laid on the bubble while the
// user selects in it.
class BubbleTextView : public QTextBrowser {
  Q_OBJECT
 public:
  BubbleTextView(const QTextDocument& source, QColor textColor, QWidget* parent);
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace vantrell
