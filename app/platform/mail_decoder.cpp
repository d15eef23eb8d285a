/*
 * Turns the raw bytes of one mail into a MailMessage: GMime parses them into a tree of parts, and
 * small helpers walk that tree for the sender and the text. The helpers borrow the GMime objects
 * they are given and return QString copies, so the result stays valid after parser and message are
 * released on return.
 */
#include "mail_decoder.h"

#include "core/app_error.h"

#include <gmime/gmime.h>

#include <mutex>
#include <optional>

namespace vantrell {
namespace {

// Deletes a GObject when the scope ends.
template <typename T>
struct Unref {
  T* object;
  ~Unref() {
    // The parser may yield no message, and g_object_unref must not be given null.
    if (object) g_object_unref(object);
  }
};

// Groups are searched recursively; an empty one gives "", so the loop moves on to the next entry
// instead of ending there.
QString firstAddress(InternetAddressList* list) {
  if (!list) return {};
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address))
      return QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      const QString member = firstAddress(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
      if (!member.isEmpty()) return member;
    }
  }
  return {};
}

bool isAttachment(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// Depth-first, in the order the parts appear; attached messages are not entered.
std::optional<QString> firstPlainText(GMimeObject* part) {
  if (!part) return std::nullopt;
  if (GMIME_IS_MULTIPART(part)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      if (auto text = firstPlainText(g_mime_multipart_get_part(multipart, i))) return text;
    return std::nullopt;
  }
  // An attached message is neither a multipart nor a text part, so the walk stops here for it.
  if (!GMIME_IS_TEXT_PART(part) || isAttachment(part)) return std::nullopt;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (!type || !g_mime_content_type_is_type(type, "text", "plain")) return std::nullopt;
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  // An empty text, unlike nullopt, counts as found and ends the caller's search.
  if (!text) return QString();
  QString out = QString::fromUtf8(text);
  g_free(text);
  return out;
}

}  // namespace

MailMessage decodeMailMessage(const QByteArray& raw) {
  static std::once_flag initialized;
  // Decoders may start on several threads at once; each waits here until GMime is set up.
  std::call_once(initialized, [] { g_mime_init(); });

  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
  Unref<GMimeParser> parser{g_mime_parser_new_with_stream(stream)};
  // The parser holds its own reference to the stream, so ours can go now.
  g_object_unref(stream);
  Unref<GMimeMessage> message{g_mime_parser_construct_message(parser.object, nullptr)};
  if (!message.object) throw AppError(QStringLiteral("The mail could not be read as a message."));

  MailMessage out;
  if (const char* subject = g_mime_message_get_subject(message.object)) out.subject = QString::fromUtf8(subject);
  out.from = firstAddress(g_mime_message_get_from(message.object));
  out.body = firstPlainText(g_mime_message_get_mime_part(message.object)).value_or(QString());
  return out;
}

}  // namespace vantrell
