#pragma once

#include <QColor>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

namespace vantrell {

// The text of a chat bubble. The model's Markdown is untrusted: the document
// never loads a resource (no remote or local images), and links only open in
// the system browser when clicked (openLink).
class BubbleDocument : public QTextDocument {
  Q_OBJECT
 public:
  static inline const QColor kInlineCode{0x69, 0xF0, 0xAE};
  static inline const QColor kInlineCodeOnAccent{0x1B, 0x5E, 0x20};
  static inline const QColor kCodeBlockBackground{0x0B, 0x0B, 0x0B};
  static inline const QColor kLink{0x82, 0xB1, 0xFF};

  explicit BubbleDocument(QObject* parent = nullptr);

  // Markdown with inline code in green monospace and code blocks on a darker
  // ground; onAccent: drawn on the accent colour of the user's bubbles.
  static std::unique_ptr<BubbleDocument> markdown(const QString& text, bool onAccent);
  // Plain text, for an answer still being written.
  static std::unique_ptr<BubbleDocument> plain(const QString& text);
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
