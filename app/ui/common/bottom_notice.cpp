#include "bottom_notice.h"

#include "ui/theme/theme.h"

#include <QEvent>
#include <QTimer>

namespace vantrell {
namespace {

constexpr int kFloatingMargin = 16;
constexpr int kMaxFloatingWidth = 560;

QString styleFor(const BottomNotice::Options& options) {
  // A plain notice is light: on the dark theme a dark grey one barely stands
  // out from the page behind it.
  const bool plain = options.kind == BottomNotice::Kind::plain;
  const QString background = options.kind == BottomNotice::Kind::success ? Theme::successNotice.name()
                             : options.kind == BottomNotice::Kind::error ? Theme::errorNotice.name()
                                                                         : Theme::light.name();
  return QStringLiteral("QLabel { background-color: %1; color: %2; padding: 14px 16px; border-radius: %3px; }")
      .arg(background, plain ? Theme::background.name() : QStringLiteral("white"))
      .arg(options.floating ? 4 : 0);
}

}  // namespace

BottomNotice::BottomNotice(QWidget* window) : QLabel(window), m_timer(new QTimer(this)) {
  setObjectName(QStringLiteral("bottomNotice"));
  setAccessibleDescription(QStringLiteral("Notice"));
  setWordWrap(true);
  setFont(Theme::textFont(14));
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
  window->installEventFilter(this);
}

BottomNotice* BottomNotice::current(QWidget* anyWidget) {
  if (!anyWidget) return nullptr;
  return anyWidget->window()->findChild<BottomNotice*>(QStringLiteral("bottomNotice"), Qt::FindDirectChildrenOnly);
}

BottomNotice* BottomNotice::post(QWidget* anyWidget, const QString& text, Options options) {
  if (!anyWidget) return nullptr;
  BottomNotice* notice = current(anyWidget);
  if (!notice) notice = new BottomNotice(anyWidget->window());
  notice->present(text, options);
  return notice;
}

void BottomNotice::present(const QString& text, Options options) {
  m_options = options;
  setText(text);
  // Screen readers read the name: it is the message, as for any label.
  setAccessibleName(text);
  setStyleSheet(styleFor(options));
  // The padding counts in the height only once the style sheet is applied,
  // which a notice that was never shown has not done yet.
  ensurePolished();
  place();
  show();
  raise();
  m_timer->start(options.durationMs);
}

void BottomNotice::place() {
  QWidget* window = parentWidget();
  const int width = m_options.floating ? qMin(kMaxFloatingWidth, window->width() - 2 * kFloatingMargin) : window->width();
  const int height = heightForWidth(width);
  const int bottom = m_options.floating ? kFloatingMargin : 0;
  setGeometry((window->width() - width) / 2, window->height() - height - bottom, width, height);
}

bool BottomNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}

}  // namespace vantrell
