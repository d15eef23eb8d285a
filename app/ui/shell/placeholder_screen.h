#pragma once

#include <QWidget>

namespace vantrell {

// Stands in for a location no screen is registered for: shows its name.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  PlaceholderScreen(const QString& screenName, const QString& title, QWidget* parent = nullptr);
  QString screenName() const { return m_screenName; }

 private:
  QString m_screenName;
};

}  // namespace vantrell
