#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace vantrell {

class PlatformServices;

struct WindowOptions {
  QSize size;
  QSize minimumSize;
  bool centered = true;
  QString title;
  bool frameless = false;
  bool translucent = false;
};

// A top-level window that runs one instance of the application library. The
// library reads its arguments to choose the window mode, applies options,
// and may intercept the close button: the close request is then handed to
// whoever listens to closeRequested() instead of closing the window.
class HostWindow : public QWidget {
  Q_OBJECT
 public:
  HostWindow(QString arguments, PlatformServices* platform, QWidget* parent = nullptr);

  const QString& arguments() const { return m_arguments; }
  PlatformServices* platform() const { return m_platform; }

  void applyOptions(const WindowOptions& options);
  void setPreventClose(bool prevent) { m_preventClose = prevent; }
  bool preventClose() const { return m_preventClose; }

  // The library's root widget fills the window.
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }

  void showAndFocus();

 signals:
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString m_arguments;
  PlatformServices* m_platform;
  QWidget* m_content = nullptr;
  bool m_preventClose = false;
};

}  // namespace vantrell
