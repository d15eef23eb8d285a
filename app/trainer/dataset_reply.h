#pragma once

#include "dataset_builder_state.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vantrell {

// Turning a model's reply into training pairs, and pairs into JSONL.
namespace dataset_reply {

// Removes every code-fence marker ("```json", else "```"; left to right, the
// longer one first at each position), then trims white space.
QString clean(const QString& reply);

// Parses a cleaned reply, which must be a JSON array of objects, appending one
// pair per element to `pairs` as it goes: "q" (or "instruction") and "a" (or
// "output"); a missing or null member gives "". Throws at the first fault
// (not JSON, not an array, an element not an object, a member not text);
// pairs appended before it stay.
void appendPairs(const QString& cleaned, QList<DatasetPair>& pairs);

// One line per pair, each ending with a line feed:
// {"messages":[{"role":"user","content":…},{"role":"assistant","content":…}]}
// Compact, UTF-8, non-ASCII written as is.
QByteArray toJsonl(const QList<DatasetPair>& pairs);

}  // namespace dataset_reply

}  // namespace vantrell
