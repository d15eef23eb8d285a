#include "first_frame_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <time.h>

namespace vantrell {
namespace {

// Watches the whole application: the window itself is covered by its
// content and gets no paint of its own, so any widget of it painting counts.
class FirstFrameWatch : public QObject {
 public:
  explicit FirstFrameWatch(QWidget* window) : QObject(window), m_window(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == m_window) {
      m_seen = true;
      // The paint is being drawn now; the frame is on its way once the event
      // loop turns again (the backing store is flushed after painting).
      QTimer::singleShot(0, this, [this] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "vantrell-first-frame %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stderr);
        deleteLater();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* const m_window;
  bool m_seen = false;
};

}  // namespace

void reportFirstFrame(QWidget& window) {
  if (!qEnvironmentVariableIsSet("VANTRELL_REPORT_FIRST_FRAME")) return;
  QCoreApplication::instance()->installEventFilter(new FirstFrameWatch(&window));
}

}  // namespace vantrell
