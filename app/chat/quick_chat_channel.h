#pragma once

#include <QString>

namespace vantrell {

// The window channel between the quick-chat window and the main window, and
// the calls it carries.
namespace quick_chat_channel {
inline const QString name = QStringLiteral("spontan_chat_channel");
inline const QString sendPrompt = QStringLiteral("send_prompt");      // overlay → main: the prompt as typed
inline const QString receiveToken = QStringLiteral("receive_token");  // main → overlay: reply text to append
inline const QString chatDone = QStringLiteral("chat_done");          // main → overlay: the reply is complete
inline const QString chatError = QStringLiteral("chat_error");        // main → overlay: the error's text
inline const QString stopReply = QStringLiteral("stop_reply");        // overlay → main: end the reply where it stands
}  // namespace quick_chat_channel

}  // namespace vantrell
