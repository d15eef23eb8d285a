#pragma once

#include <QString>

namespace vantrell {

// The user's documents folder, where the stores, exports and downloaded models
// live. Created on first use.
QString documentsDir();

}  // namespace vantrell
