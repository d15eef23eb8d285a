#pragma once

#include <QWidget>

namespace vantrell {

class ServiceContainer;

// The quick-chat window's application. It runs in a container of its own
// with nothing preset, and reaches the main window only over the window channel.
class ChatOverlayApp : public QWidget {
  Q_OBJECT
 public:
  explicit ChatOverlayApp(ServiceContainer& container, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ServiceContainer& m_container;
};

}  // namespace vantrell
