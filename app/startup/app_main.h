#pragma once

#include "screen_registry.h"

#include "platform/desktop/host_window.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vantrell {

// The arguments text of a quick-chat window.
inline const QString kQuickChatArguments = QStringLiteral("spontan_chat");

WindowOptions mainWindowOptions();
WindowOptions quickChatWindowOptions();

// The library's entry point: runs once for every window the host opens,
// chooses the window mode from the window's arguments and fills the window
// with that mode's root from the screens. Start-up continues asynchronously;
// a failure there is reported and ends the program.
void startWindow(HostWindow& window, std::shared_ptr<ScreenRegistry> screens);

// The same, awaitable (tests wait for the window to be set up).
QCoro::Task<void> startWindowAsync(HostWindow& window, std::shared_ptr<ScreenRegistry> screens);

}  // namespace vantrell
