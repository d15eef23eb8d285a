/*
 * Reuses the screens that the old and new location lists share from the bottom up, and builds or
 * removes just those past the first difference.
 */
#include "branch_stack.h"

namespace vantrell {

BranchStack::BranchStack(int branch, ScreenFactory factory, QWidget* parent)
    : QStackedWidget(parent), m_branch(branch), m_factory(std::move(factory)) {
  setObjectName(QStringLiteral("branch%1").arg(branch));
}

void BranchStack::showStack(const QStringList& locations) {
  // Keep the common prefix; screens past it are gone from the stack.
  int keep = 0;
  while (keep < m_locations.size() && keep < locations.size() && m_locations[keep] == locations[keep]) ++keep;
  // From [a, b, c] to [a, d] keep is 1: c, then b, leave from the top, and d is built.
  while (count() > keep) {
    QWidget* w = widget(count() - 1);
    removeWidget(w);
    // Deferred, since the call may come from a handler of this very screen.
    w->deleteLater();
  }
  m_locations = m_locations.mid(0, keep);
  for (int i = keep; i < locations.size(); ++i) {
    addWidget(m_factory(locations[i]));
    m_locations.append(locations[i]);
  }
  if (count() > 0) setCurrentIndex(count() - 1);
}

}  // namespace vantrell
