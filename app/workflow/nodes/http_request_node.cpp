/*
 * Sends one HTTP request built from the node's settings and puts the answer's text and status code
 * on two output ports. The header setting is parsed first, the content type is held apart so that
 * a charset can be added for a text body, and the reply is then awaited without blocking the
 * thread. While it downloads, a size check can abort it; afterwards the body is decoded by the
 * charset the server names. Errors raised from the URL check onwards leave with one common prefix.
 */
#include "connector_nodes.h"
#include "connector_support.h"

#include "core/app_error.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <memory>
#include <stdexcept>

#include <qcoro/qcoronetworkreply.h>

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;

// The whole body is held in memory several times over (bytes, text, the value
// on the edge); larger answers fail instead of exhausting memory.
constexpr qint64 kMaxResponseBytes = 64LL * 1024 * 1024;

struct Header {
  QByteArray name;
  QByteArray value;
};

// A missing setting counts as an empty object, while an empty text is a present value and goes to
// the parser as it is. One bad entry fails the whole node before anything is sent.
QList<Header> parseHeaders(const std::optional<QString>& text) {
  const Json parsed = parseJsonText(text.value_or(QStringLiteral("{}")));
  if (!parsed.is_object())
    throw AppError(QStringLiteral("The headers must be a JSON object, found: ") +
                   QString::fromUtf8(parsed.type_name()));
  QList<Header> headers;
  for (const auto& [name, value] : parsed.items()) {
    if (!value.is_string())
      throw AppError(QStringLiteral("The value of header '%1' must be a string, found: %2")
                         .arg(QString::fromStdString(name), QString::fromUtf8(value.type_name())));
    const QString headerValue = QString::fromStdString(value.get<std::string>());
    // Line breaks would start headers of their own.
    if (headerValue.contains(u'\r') || headerValue.contains(u'\n') || QString::fromStdString(name).contains(u'\n'))
      throw AppError(QStringLiteral("The header '%1' contains a line break.").arg(QString::fromStdString(name)));
    headers.append({QByteArray::fromStdString(name), headerValue.toUtf8()});
  }
  return headers;
}

// A text body says it is UTF-8: text/plain when no type is named, and the
// charset added to textual and XML types that name none.
QByteArray bodyContentType(const std::optional<QByteArray>& named) {
  if (!named) return QByteArrayLiteral("text/plain; charset=utf-8");
  const QByteArray lower = named->toLower();
  const qsizetype semicolon = lower.indexOf(';');
  // Parameters and letter case are dropped only for the test; the returned value keeps the
  // spelling of the setting. "text/html" becomes "text/html; charset=utf-8", while
  // "application/json" stays unchanged.
  const QByteArray mime = (semicolon < 0 ? lower : lower.left(semicolon)).trimmed();
  const bool textual = mime.startsWith("text/") || mime.endsWith("/xml") || mime.endsWith("+xml");
  if (textual && !lower.contains("charset=")) return *named + QByteArrayLiteral("; charset=utf-8");
  return *named;
}

// The first charset parameter decides, with or without quotes. If Qt has no decoder for it, the
// search ends and the defaults below apply: UTF-8 for application/json, Latin-1 for other types,
// which maps every byte to a character and so cannot fail.
QString decodeBody(const QByteArray& contentType, const QByteArray& body) {
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mime = parts.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray parameter = parts[i].trimmed();
    if (!parameter.toLower().startsWith("charset=")) continue;
    QByteArray charset = parameter.mid(8).trimmed();
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) charset = charset.mid(1, charset.size() - 2);
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(body);
    break;
  }
  if (mime == "application/json") return QString::fromUtf8(body);
  return QString::fromLatin1(body);
}

}  // namespace

QCoro::Task<NodeValues> runHttpRequest(NodeContext& ctx) {
  const QString method = ctx.settingOr(QStringLiteral("method"), QStringLiteral("GET"));
  const QString url = ctx.settingOr(QStringLiteral("url"), QString());
  const std::optional<QString> headersText = ctx.setting(QStringLiteral("headers"));
  const std::optional<QString> body = ctx.inputText(QStringLiteral("_in_body"));
  if (url.isEmpty()) throw AppError(QStringLiteral("HTTP Request: No URL provided!"));

  ctx.log(QStringLiteral("   -> 🌐 HTTP ") + method + QStringLiteral(": ") + url);
  QString status;
  QString data;
  try {
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid()) throw AppError(QStringLiteral("Invalid URL: ") + target.errorString());
    const QList<Header> headers = parseHeaders(headersText);

    QNetworkRequest request(target);
    std::optional<QByteArray> contentType;
    for (const Header& h : headers) {
      // Held back because bodyContentType may still extend it. If the JSON has the name in several
      // spellings, the last one wins.
      if (h.name.compare("content-type", Qt::CaseInsensitive) == 0) contentType = h.value;
      else request.setRawHeader(h.name, h.value);
    }
    const bool sendsBody = method == QLatin1String("POST") || method == QLatin1String("PUT");
    // Without an input text, a POST or PUT sends an empty payload, and the content type stays as
    // the headers gave it, possibly unset.
    if (sendsBody && body) contentType = bodyContentType(contentType);
    if (contentType) request.setHeader(QNetworkRequest::ContentTypeHeader, *contentType);

    // Owned here: when the run is abandoned the manager goes, and with it the
    // request.
    QNetworkAccessManager manager;
    // Methods are compared case-sensitively, and any name other than POST or PUT is sent as a GET,
    // which ignores the payload.
    const QByteArray payload = body ? body->toUtf8() : QByteArray();
    QNetworkReply* reply = nullptr;
    if (method == QLatin1String("POST"))
      reply = manager.post(request, payload);
    else if (method == QLatin1String("PUT"))
      reply = manager.put(request, payload);
    else
      reply = manager.get(request);
    // Declared after the manager, so it is destroyed first: the reply leaves its parent before the
    // manager deletes its remaining children.
    const std::unique_ptr<QNetworkReply> owned(reply);

    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
      // An announced length over the limit aborts at the first progress signal. Qt gives -1 as the
      // total when the length is unknown, and then the received count has to catch it.
      if (received > kMaxResponseBytes || total > kMaxResponseBytes) {
        tooLarge = true;
        reply->abort();
      }
    });
    co_await reply;
    // Tested before the status, because an aborted reply can already carry a status code and would
    // pass for an answer with a cut-off body.
    if (tooLarge)
      throw AppError(QStringLiteral("The response is larger than %1 MiB.").arg(kMaxResponseBytes / (1024 * 1024)));

    // Every answer of the server counts, error statuses included; only a
    // request that got no answer fails.
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) throw std::runtime_error(reply->errorString().toStdString());
    status = QString::number(code.toInt());
    data = decodeBody(reply->rawHeader("Content-Type"), reply->readAll());
  } catch (const std::exception& e) {
    // The AppErrors thrown inside the block are wrapped here too, so a bad header reads "HTTP
    // Request Error: The value of header ...".
    throw AppError(QStringLiteral("HTTP Request Error: ") + errorText(e));
  }
  ctx.log(QStringLiteral("   -> 🌐 Response: ") + status);

  NodeValues outputs;
  // Both values go out as JSON strings, so a status of 404 travels as "404", not as a number.
  outputs.insert(ctx.port(QStringLiteral("_out_data")), data.toStdString());
  outputs.insert(ctx.port(QStringLiteral("_out_status")), status.toStdString());
  co_return outputs;
}

}  // namespace vantrell
