#pragma once

#include "platform/host_window.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The arguments text of a quick-chat window.
inline const QString kQuickChatArguments = QStringLiteral("spontan_chat");

WindowOptions mainWindowOptions();
WindowOptions quickChatWindowOptions();

// The library's entry point: runs once for every window the host opens and
// chooses the window mode from the window's arguments. Start-up continues
// asynchronously; a failure there is reported and ends the program.
void startWindow(HostWindow& window);

// The same, awaitable (tests wait for the window to be set up).
QCoro::Task<void> startWindowAsync(HostWindow& window);

}  // namespace vantrell
