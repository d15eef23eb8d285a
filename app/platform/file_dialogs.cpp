/*
 * Defines the shared file dialog provider and its message for when no window supplied one.
 */
#include "file_dialogs.h"

#include "core/service_container.h"

namespace vantrell {

const Provider<FileDialogs> fileDialogsProvider = Provider<FileDialogs>::presetOnly(
    "fileDialogsProvider", QStringLiteral("File dialogs need a window; none was supplied."));

}  // namespace vantrell
