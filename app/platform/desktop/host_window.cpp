/*
 * Builds a margin-free top-level window around one content widget and carries the arguments and
 * platform pointer given at construction. Options set its flags, size and position; showing it is
 * a separate step. A close request either goes through or, when prevented, becomes a signal.
 */
#include "host_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrell {

HostWindow::HostWindow(QString arguments, PlatformServices* platform, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_platform(platform) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void HostWindow::applyOptions(const WindowOptions& options) {
  if (!options.title.isEmpty()) setWindowTitle(options.title);
  Qt::WindowFlags flags = Qt::Window;
  if (options.frameless) flags |= Qt::FramelessWindowHint;
  // Qt hides a visible window when its flags change, so options applied after showing need
  // showAndFocus() again.
  setWindowFlags(flags);
  setAttribute(Qt::WA_TranslucentBackground, options.translucent);
  if (options.translucent) setAttribute(Qt::WA_NoSystemBackground, true);
  if (options.minimumSize.isValid()) setMinimumSize(options.minimumSize);
  if (options.size.isValid()) resize(options.size);
  if (options.centered) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Relies on the size set above: on a 1920x1080 area at the origin, an 800x600 window goes to
      // (959 - 400, 539 - 300) = (559, 239).
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
}

void HostWindow::setContent(QWidget* content) {
  if (m_content) {
    layout()->removeWidget(m_content);
    m_content->deleteLater();
  }
  m_content = content;
  if (content) layout()->addWidget(content);
}

void HostWindow::showAndFocus() {
  // A minimised window is shown already; only leaving that state brings it back.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (m_preventClose) {
    event->ignore();
    emit closeRequested();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace vantrell
