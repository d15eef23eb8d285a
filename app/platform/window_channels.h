#pragma once

#include <QObject>
#include <QString>

namespace vantrell {

class ServiceContainer;
class WindowChannel;

// The window channel ends of one window. The object that runs the library in
// a window owns that window's service container and is this; entries that
// reach their own window find it through their container, so a container
// without a window (a test, the command line) has none.
class WindowChannels : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The channels of the window the container belongs to, or null.
  static WindowChannels* of(const ServiceContainer& container);

  // This window's end of a named channel, opened on first use and kept for
  // the window's life; null when the window has no platform.
  virtual WindowChannel* channel(const QString& name) = 0;
};

}  // namespace vantrell
