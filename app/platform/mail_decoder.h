#pragma once

#include "imap_mailbox.h"

#include <QByteArray>

namespace vantrell {

// Decodes one raw RFC 5322 message: the subject with its encoded words
// decoded, the address of the first sender, and the first plain-text part
// that is not an attachment, converted from its charset and transfer
// encoding. Missing pieces are empty texts. Blocking work: call it off the
// interface thread. Throws AppError when the bytes are no message at all.
MailMessage decodeMailMessage(const QByteArray& raw);

}  // namespace vantrell
