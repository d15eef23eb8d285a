#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace vantrell {

// The bookshelf a choice lands on: the picked one while it is still listed,
// else the first listed one (the picked one may have been deleted meanwhile);
// none when nothing is listed.
std::optional<qint64> pickedElseFirst(std::optional<qint64> picked, const QList<qint64>& listed);

}  // namespace vantrell
