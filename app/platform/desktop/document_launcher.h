#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace vantrell {

// Opens a source's document for the user: at the page where the default PDF
// viewer takes one (see document_opener), else with the desktop's handler.
// `report` gets why it could not (to show the user), empty when it was
// started. Which viewer is the default is asked once per run, off this
// thread; until that answer is in, a PDF's page waits for it, so `report` may
// come after this returns, on `context`'s thread, and never once `context` is gone.
void openSourceDocument(const QString& path, std::optional<int> page, QObject* context,
                        std::function<void(const QString& problem)> report);

}  // namespace vantrell
