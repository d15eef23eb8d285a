#include "live_list.h"

namespace vantrell {

LiveListBase::LiveListBase(int tables, int intervalMs) : m_tables(tables), m_intervalMs(intervalMs) {
  m_delay.setSingleShot(true);
  connect(&m_delay, &QTimer::timeout, this, [this] { runNow(); });
}

LiveListBase::~LiveListBase() = default;

void LiveListBase::onTablesChanged(int tables) {
  if (!(tables & m_tables)) return;
  m_dirty = true;
  schedule();
}

void LiveListBase::schedule() {
  // A fetch under way or one already waiting picks the change up.
  if (m_running || m_delay.isActive()) return;
  const qint64 wait = m_sinceLastStart.isValid() ? m_intervalMs - m_sinceLastStart.elapsed() : 0;
  if (wait > 0)
    m_delay.start(static_cast<int>(wait));
  else
    runNow();
}

void LiveListBase::runNow() {
  m_running = true;
  m_dirty = false;
  m_sinceLastStart.start();
  fetch();  // resumes through delivered(); the task finishes on its own
}

void LiveListBase::delivered() {
  m_running = false;
  ++m_deliveries;
  QPointer<LiveListBase> self(this);
  emit changed();  // a listener may let go of this list
  if (self && m_dirty) schedule();
}

}  // namespace vantrell
