#pragma once

#include <QString>

#include <optional>

namespace vantrell {

// Opens a source's document for the user: at the page where the default PDF
// viewer takes one (see document_opener), else with the desktop's handler.
// Answers why it could not (to show the user); empty when it was started.
QString openSourceDocument(const QString& path, std::optional<int> page);

}  // namespace vantrell
