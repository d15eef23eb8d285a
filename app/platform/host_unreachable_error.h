#pragma once

#include "core/app_error.h"

namespace vantrell {

// A download that never reached its server: the name did not resolve, the
// connection was refused or timed out, the network is down. The host is
// kept apart from the text, so a screen can name it in plain words.
class HostUnreachableError : public AppError {
 public:
  HostUnreachableError(const QString& host, const QString& message) : AppError(message), m_host(host) {}

  const QString& host() const { return m_host; }

 private:
  QString m_host;
};

}  // namespace vantrell
