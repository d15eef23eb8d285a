#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace vantrell {

// A small turning arc that says "loading". It turns only while shown.
class BusySpinner : public QWidget {
  Q_OBJECT
 public:
  explicit BusySpinner(int diameter = 20, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {m_diameter, m_diameter}; }
  // The turning arc's colour; the theme's accent unless a page asks for another.
  void setColor(const QColor& color);
  QColor color() const { return m_color; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int m_diameter;
  QColor m_color;
  int m_angle = 0;
  QTimer m_turn;
};

}  // namespace vantrell
