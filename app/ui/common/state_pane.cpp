/*
 * Keeps one page per state in m_pages and lets the stacked widget show it; a state needs its page
 * from setPage, or setSpinner for loading, before showState can switch to it.
 */
#include "state_pane.h"

#include "ui/common/busy_spinner.h"

#include <QVBoxLayout>

namespace vantrell {

StatePane::StatePane(QWidget* parent) : QStackedWidget(parent) {}

BusySpinner* StatePane::setSpinner(int diameter, const QString& objectName) {
  auto* holder = new QWidget(this);
  auto* column = new QVBoxLayout(holder);
  auto* spinner = new BusySpinner(diameter, holder);
  spinner->setObjectName(objectName);
  column->addWidget(spinner, 0, Qt::AlignCenter);
  setPage(State::loading, holder);
  return spinner;
}

void StatePane::setPage(State state, QWidget* page) {
  // Replacing a page deletes the old one; passing the same page again keeps it.
  if (QWidget* old = m_pages.value(state); old && old != page) {
    removeWidget(old);
    old->deleteLater();
  }
  m_pages.insert(state, page);
  if (indexOf(page) < 0) addWidget(page);
}

void StatePane::showState(State state) {
  QWidget* shown = m_pages.value(state);
  Q_ASSERT(shown);
  if (!shown) return;
  m_state = state;
  setCurrentWidget(shown);
}

}  // namespace vantrell
