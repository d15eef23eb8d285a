#pragma once

#include <QWidget>

namespace vantrell {

// The setup's progress bar: a rounded track with the share done filled in.
class DownloadBar : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadBar(QWidget* parent = nullptr);

  void setProgress(double progress);
  double progress() const { return m_progress; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_progress = 0.0;
};

}  // namespace vantrell
