#pragma once

#include <QHash>
#include <QStackedWidget>

namespace vantrell {

class BusySpinner;

// One area of a screen that shows its content or why there is none yet: the
// data is loading, it failed, or there is nothing to show. A screen gives the
// pages it needs and says which state holds; the loading page is the shared
// turning arc, so every screen waits the same way.
class StatePane : public QStackedWidget {
  Q_OBJECT
 public:
  enum class State { loading, error, empty, content };

  explicit StatePane(QWidget* parent = nullptr);

  // The loading page: a BusySpinner of `diameter` pixels in the middle.
  BusySpinner* setSpinner(int diameter, const QString& objectName);
  void setPage(State state, QWidget* page);
  QWidget* page(State state) const { return m_pages.value(state); }

  // Shows the page of `state`; a state the screen gave no page for is a
  // programming error and leaves the shown page as it is.
  void showState(State state);
  State state() const { return m_state; }

 private:
  QHash<State, QWidget*> m_pages;
  State m_state = State::loading;
};

}  // namespace vantrell
