#pragma once

#include <QByteArray>
#include <QString>

namespace vantrell {

// Bytes from the operating system's secure random source (getrandom).
QByteArray secureRandomBytes(int count);

// A text of `length` characters drawn uniformly from A-Z, a-z and 0-9.
QString secureRandomAlphanumeric(int length);

}  // namespace vantrell
