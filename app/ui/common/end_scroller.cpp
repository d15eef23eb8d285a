/*
 * Animates the view's vertical scroll bar to its maximum. scrollToEnd() waits for the event loop,
 * reads the bar's range and restarts the one shared animation.
 */
#include "end_scroller.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

namespace vantrell {

EndScroller::EndScroller(QAbstractScrollArea* view, int durationMs, QObject* parent)
    : QObject(parent), m_view(view), m_glide(new QPropertyAnimation(view->verticalScrollBar(), "value", this)) {
  m_glide->setDuration(durationMs);
  m_glide->setEasingCurve(QEasingCurve::OutCubic);
}

void EndScroller::scrollToEnd() {
  QTimer::singleShot(0, this, [this] {
    if (!m_view->isVisible()) return;
    QScrollBar* bar = m_view->verticalScrollBar();
    // A glide towards 500 is left alone while the maximum is 500; if it grows to 650, a new glide
    // starts from the bar's present value.
    if (m_glide->state() == QAbstractAnimation::Running && m_glide->endValue().toInt() == bar->maximum()) return;
    m_glide->stop();
    m_glide->setStartValue(bar->value());
    m_glide->setEndValue(bar->maximum());
    m_glide->start();
  });
}

}  // namespace vantrell
