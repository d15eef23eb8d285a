#pragma once

#include <QWidget>

namespace vantrell {

// Stands in for a screen that is not built yet: shows the screen's name.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  PlaceholderScreen(const QString& screenName, const QString& title, QWidget* parent = nullptr);
  QString screenName() const { return m_screenName; }

 private:
  QString m_screenName;
};

}  // namespace vantrell
