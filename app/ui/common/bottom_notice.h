#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

namespace vantrell {

// The short message at the bottom of a window that goes by itself, the same
// for every screen. One per window: a new notice replaces the one shown.
class BottomNotice : public QLabel {
  Q_OBJECT
 public:
  enum class Kind { plain, success, error };

  struct Options {
    Kind kind = Kind::plain;
    int durationMs = 4000;
    // Floating: a rounded card above the bottom edge; otherwise a bar across it.
    bool floating = false;
  };

  // Shows text at the bottom of the window that holds anyWidget (nothing when
  // the widget is gone: a screen closed while its command ran shows nothing).
  static BottomNotice* post(QWidget* anyWidget, const QString& text, Options options);
  static BottomNotice* post(QWidget* anyWidget, const QString& text) { return post(anyWidget, text, Options()); }
  // The notice a window shows now, if any.
  static BottomNotice* current(QWidget* anyWidget);

  Kind kind() const { return m_options.kind; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit BottomNotice(QWidget* window);
  void present(const QString& text, Options options);
  void place();

  Options m_options;
  QTimer* m_timer;
};

}  // namespace vantrell
