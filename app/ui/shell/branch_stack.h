#pragma once

#include <QStackedWidget>
#include <QStringList>

#include <functional>

namespace vantrell {

// The screens of one shell branch, one per entry of its navigation stack.
// Screens are built when first shown and kept while other branches are
// shown, so a branch comes back in the state it was left.
class BranchStack : public QStackedWidget {
  Q_OBJECT
 public:
  using ScreenFactory = std::function<QWidget*(const QString& location)>;

  BranchStack(int branch, ScreenFactory factory, QWidget* parent = nullptr);

  int branch() const { return m_branch; }
  // Shows the top of the given navigation stack, dropping screens above it.
  void showStack(const QStringList& locations);
  QWidget* currentScreen() const { return currentWidget(); }

 private:
  int m_branch;
  ScreenFactory m_factory;
  QStringList m_locations;
};

}  // namespace vantrell
