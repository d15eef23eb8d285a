#pragma once

#include <QString>
#include <QUuid>

namespace vantrell {

// A random (version 4) UUID in its canonical 36-character lower-case form:
// the id of every new node, edge and workflow.
inline QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace vantrell
