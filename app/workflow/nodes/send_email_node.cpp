#include "connector_nodes.h"
#include "connector_support.h"

#include "core/app_error.h"
#include "workflow/graph/value_text.h"

#include <QDateTime>
#include <QUuid>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace vantrell {

namespace {

constexpr long kGreetingSeconds = 60;
const QString kSenderName = QStringLiteral("Vantrell Automation");

struct Message {
  QByteArray url;
  QByteArray user;
  QByteArray password;
  QByteArray recipient;
  QByteArray content;  // the whole message, CRLF line ends
};

bool isPlainHeaderText(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  return text.size() <= 900;
}

// RFC 2047 encoded words of at most 39 UTF-8 bytes each (64 characters
// encoded, so even the first line stays within 78), never splitting a
// character, folded onto continuation lines.
QByteArray encodedHeaderText(const QString& text) {
  QString flat = text;
  flat.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
  if (isPlainHeaderText(flat)) return flat.toLatin1();
  const QByteArray bytes = flat.toUtf8();
  QList<QByteArray> words;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = qMin(start + 39, bytes.size());
    // Step back over continuation bytes (10xxxxxx) so a character stays whole.
    while (end < bytes.size() && end > start && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    words.append("=?UTF-8?B?" + bytes.mid(start, end - start).toBase64() + "?=");
    start = end;
  }
  return words.join("\r\n ");
}

// An address goes into a header and an SMTP command as it is; line breaks
// would start other headers or commands.
QByteArray checkedAddress(const QString& address, const char* what) {
  for (const QChar c : address)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      throw AppError(QStringLiteral("The %1 address contains a control character.").arg(QLatin1String(what)));
  return address.toUtf8();
}

QByteArray bodyPart(const QString& body) {
  QString text = body;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  const QStringList lines = text.split(u'\n');
  bool sevenBit = true;
  for (const QString& line : lines) {
    if (line.size() > 998) sevenBit = false;
    for (const QChar c : line)
      if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != u'\t')) sevenBit = false;
  }
  QByteArray part;
  if (sevenBit) {
    part += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    // The line break that ends the data belongs to the end-of-data mark,
    // which the client adds.
    part += lines.join(QLatin1String("\r\n")).toLatin1();
    return part;
  }
  part += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const QByteArray encoded = lines.join(QLatin1String("\r\n")).toUtf8().toBase64();
  for (qsizetype i = 0; i < encoded.size(); i += 76) part += encoded.mid(i, 76) + "\r\n";
  return part;
}

QByteArray composeMessage(const QByteArray& sender, const QByteArray& recipient, const QString& subject,
                          const QString& body) {
  const qsizetype at = sender.lastIndexOf('@');
  const QByteArray domain = at >= 0 ? sender.mid(at + 1) : QByteArrayLiteral("localhost");
  QByteArray m;
  m += "From: \"" + kSenderName.toLatin1() + "\" <" + sender + ">\r\n";
  m += "To: " + recipient + "\r\n";
  m += "Subject: " + encodedHeaderText(subject) + "\r\n";
  m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  m += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + domain + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += bodyPart(body);
  return m;
}

struct Reader {
  const QByteArray* data;
  qsizetype offset = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<Reader*>(user);
  const size_t left = static_cast<size_t>(reader->data->size() - reader->offset);
  const size_t n = qMin(left, size * count);
  std::memcpy(buffer, reader->data->constData() + reader->offset, n);
  reader->offset += static_cast<qsizetype>(n);
  return n;
}

// The AUTH mechanisms the server lists in its EHLO answer.
struct Offered {
  bool seen = false;
  bool login = false;
  bool plain = false;
};

// Reads only what the server sends; what we send (our AUTH line with the
// credentials among it) is never looked at.
int watchServerLines(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed().toUpper();
  // "250-AUTH LOGIN PLAIN", "250 AUTH=PLAIN"
  if (line.size() < 8 || !line.mid(4).startsWith("AUTH")) return 0;
  auto* offered = static_cast<Offered*>(user);
  offered->seen = true;
  for (const QByteArray& word : line.mid(8).replace('=', ' ').split(' ')) {
    if (word == "LOGIN") offered->login = true;
    if (word == "PLAIN") offered->plain = true;
  }
  return 0;
}

// One delivery attempt allowing only `mechanism` for the login.
CURLcode sendWith(const Message& message, const char* mechanism, Offered& offered, QString& error) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("the mail client could not be created");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
      curl_slist_append(nullptr, message.recipient.constData()), curl_slist_free_all);
  char detail[CURL_ERROR_SIZE] = {};
  Reader reader{&message.content};
  const QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, message.url.constData());
  // A plain connection that must be upgraded with STARTTLS; without it the
  // send stops before anything, the password included, goes over the wire.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caBundle.constData());
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kGreetingSeconds);
  curl_easy_setopt(c, CURLOPT_USERNAME, message.user.constData());
  curl_easy_setopt(c, CURLOPT_PASSWORD, message.password.constData());
  curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, mechanism);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, message.user.constData());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watchServerLines);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &offered);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK)
    error = detail[0] ? QString::fromUtf8(detail).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
  return rc;
}

// LOGIN when the server offers it, else PLAIN. libcurl alone would prefer
// PLAIN, so the first attempt allows LOGIN only; when the server turns out
// not to offer it, nothing has been sent and a second attempt uses PLAIN.
void send(const Message& message) {
  Offered offered;
  QString error;
  CURLcode rc = sendWith(message, "AUTH=LOGIN", offered, error);
  if (rc != CURLE_OK && offered.seen && !offered.login && offered.plain) {
    error.clear();
    rc = sendWith(message, "AUTH=PLAIN", offered, error);
  }
  if (rc != CURLE_OK) throw std::runtime_error(error.toStdString());
}

}  // namespace

QCoro::Task<NodeValues> runSendEmail(NodeContext& ctx) {
  const std::optional<QString> body = ctx.inputText(QStringLiteral("_in_body"));
  if (!body || body->isEmpty())
    throw AppError(QStringLiteral("Email Node: No Text at Input Port!"));
  const QString host = ctx.settingOr(QStringLiteral("host"), QString());
  const int port = portSetting(ctx, QStringLiteral("port"), 587);
  const QString user = ctx.settingOr(QStringLiteral("user"), QString());
  const QString to = ctx.settingOr(QStringLiteral("to"), QString());
  const QString subject = ctx.settingOr(QStringLiteral("subject"), QString());
  // A value that cannot be decrypted ends the node with that error as it is.
  QByteArray password = secretSetting(ctx, QStringLiteral("pass")).toUtf8();

  ctx.log(QStringLiteral("   -> 📧 Sending Email to ") + to + QStringLiteral("..."));
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  try {
    Message message;
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    // Always "smtp://": the connection starts in plain text whatever the port.
    message.url = QStringLiteral("smtp://%1:%2").arg(name).arg(port).toUtf8();
    message.user = checkedAddress(user, "sender");
    message.password = std::move(password);
    message.recipient = checkedAddress(to, "recipient");
    message.content = composeMessage(message.user, message.recipient, subject, *body);
    auto sending = clientCall([message = std::move(message)] {
      send(message);
      return true;
    });
    co_await std::move(sending);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("SMTP Error: ") + errorText(e));
  }
  ctx.log(QStringLiteral("   -> 📧 Email sent successfully!"));

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_trig")), "DONE");
  co_return outputs;
}

}  // namespace vantrell
