#include "bubble_document.h"

#include "ui/theme/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace vantrell {

BubbleDocument::BubbleDocument(QObject* parent) : QTextDocument(parent) {
  setDefaultFont(Theme::textFont(14));
  setDocumentMargin(0);
}

QVariant BubbleDocument::loadResource(int, const QUrl&) { return {}; }

namespace {

// Marks a block that came from a code block: the importer's own markers do not
// survive making the block wrap.
constexpr int kCodeBlockProperty = QTextFormat::UserProperty + 1;

// A block's layout normally drops its shaped glyphs once laid out, and every
// paint shapes the text again: for a list of long bubbles repainted while an
// answer streams and scrolls, that is most of the work. Keeping them costs a
// little memory per line.
void keepShapes(QTextBlock from) {
  for (QTextBlock block = from; block.isValid(); block = block.next())
    if (QTextLayout* layout = block.layout()) layout->setCacheEnabled(true);
}

void setLineHeight(QTextDocument& doc, int percent) {
  if (percent == 100) return;
  QTextCursor all(&doc);
  all.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
  all.mergeBlockFormat(format);
}

}  // namespace

std::unique_ptr<BubbleDocument> BubbleDocument::plain(const QString& text, int lineHeightPercent) {
  auto doc = std::make_unique<BubbleDocument>();
  doc->setPlainText(text);
  setLineHeight(*doc, lineHeightPercent);
  keepShapes(doc->begin());
  return doc;
}

void BubbleDocument::append(const QString& text) {
  if (text.isEmpty()) return;
  // New blocks take the format of the block the cursor stands in, so the
  // line height carries over.
  QTextCursor end(this);
  end.movePosition(QTextCursor::End);
  const QTextBlock first = end.block();
  end.insertText(text);
  keepShapes(first);
}

QList<QRectF> BubbleDocument::codeBlockRects() const {
  QList<QRectF> rects;
  bool inRun = false;
  for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
    if (!block.blockFormat().hasProperty(kCodeBlockProperty)) {
      inRun = false;
      continue;
    }
    const QRectF r = documentLayout()->blockBoundingRect(block);
    if (inRun)
      rects.last() = rects.last().united(r);
    else
      rects.append(r);
    inRun = true;
  }
  return rects;
}

namespace {
bool isCode(const QTextBlockFormat& format) {
  return format.hasProperty(kCodeBlockProperty) || format.hasProperty(QTextFormat::BlockCodeFence) ||
         format.hasProperty(QTextFormat::BlockCodeLanguage) || format.nonBreakableLines();
}
}  // namespace

std::unique_ptr<BubbleDocument> BubbleDocument::markdown(const QString& text, bool onAccent) {
  MarkdownLook look;
  look.inlineCode = onAccent ? kInlineCodeOnAccent : kInlineCode;
  look.codeText = onAccent ? QColor(Qt::black) : Theme::light;
  look.codeBlockBackground = kCodeBlockBackground;
  look.link = onAccent ? Theme::linkOnAccent : kLink;
  return markdown(text, look);
}

std::unique_ptr<BubbleDocument> BubbleDocument::markdown(const QString& text, const MarkdownLook& look) {
  auto doc = std::make_unique<BubbleDocument>();
  // HTML in a model's answer is shown as the text it is: taken as markup, an
  // unclosed block swallows the rest of the answer, and nothing in a chat
  // answer needs to lay itself out.
  doc->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat blockFormat = block.blockFormat();
    const bool codeBlock = isCode(blockFormat);
    QTextCursor cursor(block);
    const bool codeBefore = block.previous().isValid() && isCode(block.previous().blockFormat());
    const bool codeAfter = block.next().isValid() && isCode(block.next().blockFormat());
    if (codeBlock) {
      // The run of code lines keeps a little air above and below it.
      if (!codeBefore) blockFormat.setTopMargin(6);
      if (!codeAfter) blockFormat.setBottomMargin(6);
      if (look.codeBlockGroundInDocument) blockFormat.setBackground(look.codeBlockBackground);
      blockFormat.setProperty(kCodeBlockProperty, true);
      // A bubble has a fixed greatest width: long code lines wrap rather than
      // run out of it.
      blockFormat.setNonBreakableLines(false);
      blockFormat.setLeftMargin(8);
      blockFormat.setRightMargin(8);
      cursor.setBlockFormat(blockFormat);
      cursor.select(QTextCursor::BlockUnderCursor);
      QTextCharFormat code;
      code.setFontFamilies({mono.family()});
      code.setForeground(look.codeText);
      QTextCursor whole(block);
      whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      whole.mergeCharFormat(code);
      continue;
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (fragment.charFormat().isAnchor()) {
        // The importer colours links from the application palette, which is
        // too dark on a bubble.
        QTextCursor link(doc.get());
        link.setPosition(fragment.position());
        link.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        QTextCharFormat colour;
        colour.setForeground(look.link);
        link.mergeCharFormat(colour);
      }
      if (!fragment.charFormat().fontFixedPitch()) continue;
      QTextCursor span(doc.get());
      span.setPosition(fragment.position());
      span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      QTextCharFormat code;
      code.setFontFamilies({mono.family()});
      code.setForeground(look.inlineCode);
      if (look.inlineCodeBackground.isValid()) code.setBackground(look.inlineCodeBackground);
      span.mergeCharFormat(code);
    }
  }
  setLineHeight(*doc, look.lineHeightPercent);
  keepShapes(doc->begin());
  return doc;
}

void BubbleDocument::openLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
    QDesktopServices::openUrl(url);
}

BubbleTextView::BubbleTextView(const QTextDocument& source, QColor textColor, QWidget* parent)
    : QTextBrowser(parent) {
  setObjectName(QStringLiteral("chatBubbleText"));
  setAccessibleName(source.toPlainText().left(80));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
  setDocument(source.clone(this));
  document()->setDocumentMargin(0);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, textColor);
  p.setColor(QPalette::Link, BubbleDocument::kLink);
  setPalette(p);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  connect(this, &QTextBrowser::anchorClicked, this, &BubbleDocument::openLink);
}

QVariant BubbleTextView::loadResource(int, const QUrl&) { return {}; }

}  // namespace vantrell
