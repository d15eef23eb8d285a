#include "imap_mailbox.h"

#include "imap_response_reader.h"
#include "mail_decoder.h"

#include "core/app_error.h"
#include "core/off_thread.h"

#include <QSslSocket>
#include <QTimer>

#include <coroutine>
#include <optional>
#include <memory>
#include <vector>


namespace vantrell {
namespace {

// Mailbox names travel in modified UTF-7: printable ASCII as it is ("&" as
// "&-"), everything else as "&" + base64 of UTF-16 (with "," for "/") + "-".
QByteArray modifiedUtf7(const QString& name) {
  QByteArray out;
  QString pending;
  const auto flush = [&] {
    if (pending.isEmpty()) return;
    QByteArray utf16;
    for (QChar c : pending) {
      utf16.append(char(c.unicode() >> 8));
      utf16.append(char(c.unicode() & 0xff));
    }
    out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
    pending.clear();
  };
  for (QChar c : name) {
    if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
      flush();
      out += c == QLatin1Char('&') ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
    } else {
      pending += c;
    }
  }
  flush();
  return out;
}

// One argument of a command: a quoted string when it is plain printable
// ASCII, otherwise a literal (sent after the server's go-ahead), so that no
// value can end the command line early or smuggle in another command.
struct Argument {
  QByteArray bytes;
  bool literal = false;
};

Argument stringArgument(const QByteArray& value) {
  for (char c : value)
    if (uchar(c) < 0x20 || uchar(c) > 0x7e) return {value, true};
  QByteArray quoted = value;
  quoted.replace('\\', "\\\\").replace('"', "\\\"");
  return {'"' + quoted + '"', false};
}

using Response = ImapResponse;


class ImapSession {
 public:
  explicit ImapSession(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

  QCoro::Task<void> connect(const ImapAccount& account) {
    const QString where = account.host + QLatin1Char(':') + QString::number(account.port);
    if (account.port == 993) {
      m_socket.connectToHostEncrypted(account.host, quint16(account.port));
      while (!m_socket.isEncrypted()) {
        News wait{this};
        co_await wait;
        failIfBroken();
      }
    } else {
      if (account.port <= 0 || account.port > 65535) throw AppError(QStringLiteral("Invalid IMAP port"));
      m_socket.connectToHost(account.host, quint16(account.port));
      while (m_socket.state() != QAbstractSocket::ConnectedState) {
        News wait{this};
        co_await wait;
        failIfBroken();
      }
    }
    auto reading = readResponse();
    const Response greeting = co_await std::move(reading);
    const bool preauth = greeting.text.startsWith("* PREAUTH");
    if (!greeting.text.startsWith("* OK") && !preauth)
      throw AppError(QStringLiteral("IMAP server refused the connection"));

    if (!m_socket.isEncrypted()) {
      // The password never travels in clear: without STARTTLS (or already
      // past the state where it is allowed) there is no safe way on.
      auto asking = capabilities();
      const QList<QByteArray> offered = co_await std::move(asking);
      if (preauth || !offered.contains("STARTTLS")) throw AppError(noTlsText(where));
      auto starting = command("STARTTLS", {});
      co_await std::move(starting);
      // Anything already received was sent before the handshake, in clear,
      // by someone who may not be the server: it must not pass as its answer.
      m_reader.append(m_socket.readAll());
      if (m_reader.hasPending())
        throw AppError(QStringLiteral("The mail server %1 sent data in clear after STARTTLS; the session is ended.")
                           .arg(where));
      m_socket.startClientEncryption();
      while (!m_socket.isEncrypted()) {
        News wait{this};
        co_await wait;
        failIfBroken();
      }
    }
    // Read again after STARTTLS: what was said in clear may have been forged.
    auto asking = capabilities();
    const QList<QByteArray> offered = co_await std::move(asking);
    if (offered.contains("LOGINDISABLED"))
      throw AppError(QStringLiteral("The mail server %1 does not allow LOGIN (LOGINDISABLED); the password is not sent.")
                         .arg(where));
  }

  static QString noTlsText(const QString& where) {
    return QStringLiteral("The mail server %1 offers no TLS (STARTTLS); the password is not sent in clear.").arg(where);
  }

  // The server's capabilities, upper-cased, from an explicit CAPABILITY.
  QCoro::Task<QList<QByteArray>> capabilities() {
    auto asking = command("CAPABILITY", {});
    const QList<Response> untagged = co_await std::move(asking);
    QList<QByteArray> names;
    for (const Response& r : untagged) {
      if (!r.text.toUpper().startsWith("* CAPABILITY ")) continue;
      for (const QByteArray& word : r.text.mid(13).split(' '))
        if (!word.isEmpty()) names.append(word.toUpper());
    }
    co_return names;
  }

  // Sends one tagged command and gives the untagged responses before its
  // completion; throws unless the completion is OK.
  QCoro::Task<QList<Response>> command(QByteArray verb, QList<Argument> arguments) {
    const QByteArray tag = "V" + QByteArray::number(++m_tag);
    QByteArray line = tag + ' ' + verb;
    QList<Response> untagged;
    for (const Argument& argument : arguments) {
      if (!argument.literal) {
        line += ' ' + argument.bytes;
        continue;
      }
      line += " {" + QByteArray::number(argument.bytes.size()) + "}\r\n";
      write(line);
      line.clear();
      for (;;) {  // wait for the go-ahead
        auto reading = readResponse();
        Response r = co_await std::move(reading);
        if (r.text.startsWith('+')) break;
        if (r.text.startsWith(tag + ' ')) throw AppError(QStringLiteral("IMAP command refused"));
        untagged.append(std::move(r));
      }
      line = argument.bytes;
    }
    write(line + "\r\n");
    for (;;) {
      auto reading = readResponse();
      Response r = co_await std::move(reading);
      if (r.text.startsWith(tag + ' ')) {
        if (!r.text.mid(tag.size() + 1).startsWith("OK"))
          throw AppError(QStringLiteral("IMAP %1 failed").arg(QString::fromLatin1(verb.split(' ').first())));
        co_return untagged;
      }
      untagged.append(std::move(r));
    }
  }

  void close() { m_socket.abort(); }

 private:
  void write(const QByteArray& bytes) {
    if (m_socket.write(bytes) != bytes.size()) throw AppError(QStringLiteral("IMAP connection lost"));
  }

  void failIfBroken() {
    if (m_error) throw AppError(QStringLiteral("IMAP connection failed: ") + m_socket.errorString());
    if (m_socket.state() == QAbstractSocket::UnconnectedState) throw AppError(QStringLiteral("IMAP connection closed"));
  }

  // Resumes when the socket has news (data, handshake done, error, closed);
  // throws when there is none within the timeout. The waiting state lives in
  // the session, so the awaiter itself is a plain pointer.
  struct News {
    ImapSession* session;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { session->startWaiting(handle); }
    void await_resume() const {
      if (session->m_timedOut) throw AppError(QStringLiteral("IMAP server did not answer in time"));
    }
  };

  void startWaiting(std::coroutine_handle<> handle) {
    m_waiting = handle;
    m_timedOut = false;
    const auto wake = [this] { resumeLater(false); };
    m_waits.push_back(QObject::connect(&m_socket, &QIODevice::readyRead, &m_guard, wake));
    m_waits.push_back(QObject::connect(&m_socket, &QSslSocket::encrypted, &m_guard, wake));
    m_waits.push_back(QObject::connect(&m_socket, &QAbstractSocket::connected, &m_guard, wake));
    m_waits.push_back(QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_guard, wake));
    m_waits.push_back(QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_guard, [this] {
      m_error = true;
      resumeLater(false);
    }));
    m_waits.push_back(QObject::connect(&m_timer, &QTimer::timeout, &m_guard, [this] { resumeLater(true); }));
    m_timer.setSingleShot(true);
    m_timer.start(m_timeout);
  }

  // Resumed from the event loop, not inside the socket's own signal.
  void resumeLater(bool byTimeout) {
    if (!m_waiting) return;
    for (const auto& c : m_waits) QObject::disconnect(c);
    m_waits.clear();
    m_timer.stop();
    m_timedOut = byTimeout;
    const std::coroutine_handle<> handle = std::exchange(m_waiting, nullptr);
    QTimer::singleShot(0, &m_guard, [handle] { handle.resume(); });
  }

  QCoro::Task<Response> readResponse() {
    for (;;) {
      m_reader.append(m_socket.readAll());
      if (std::optional<Response> response = m_reader.take()) co_return std::move(*response);
      failIfBroken();
      News wait{this};
      co_await wait;
    }
  }


  QSslSocket m_socket;
  QTimer m_timer;
  QObject m_guard;  // receiver of the waits' connections; gone first with the session
  std::coroutine_handle<> m_waiting;
  std::vector<QMetaObject::Connection> m_waits;
  bool m_timedOut = false;
  ImapResponseReader m_reader;
  std::chrono::milliseconds m_timeout;
  int m_tag = 0;
  bool m_error = false;
};

}  // namespace

QCoro::Task<QList<MailMessage>> fetchUnseenMail(ImapAccount account, std::chrono::milliseconds timeout) {
  auto session = std::make_unique<ImapSession>(timeout);
  QList<QByteArray> raw;
  try {
    auto connecting = session->connect(account);
    co_await std::move(connecting);
    auto login = session->command("LOGIN", {stringArgument(account.user.toUtf8()), stringArgument(account.password.toUtf8())});
    co_await std::move(login);
    auto select = session->command("SELECT", {stringArgument(modifiedUtf7(account.folder))});
    co_await std::move(select);
    // UIDs rather than sequence numbers: they stay valid if another client
    // expunges between the search and the fetch.
    auto search = session->command("UID SEARCH UNSEEN", {});
    const QList<Response> found = co_await std::move(search);
    const QList<QByteArray> uids = imapSearchHits(found);
    if (!uids.isEmpty()) {
      auto fetch = session->command("UID FETCH " + uids.join(',') + " BODY.PEEK[]", {});
      const QList<Response> fetched = co_await std::move(fetch);
      raw = imapFetchedBodies(fetched);
    }
    try {
      auto logout = session->command("LOGOUT", {});
      co_await std::move(logout);
    } catch (const std::exception&) {
      // the server may close before its completion; the mail is in hand
    }
  } catch (...) {
    session->close();
    throw;
  }
  session->close();

  // A message the decoder cannot read is left out; the others still start runs.
  auto decoding = offThread([raw] {
    QList<MailMessage> messages;
    for (const QByteArray& bytes : raw) {
      try {
        messages.append(decodeMailMessage(bytes));
      } catch (const std::exception&) {
      }
    }
    return messages;
  });
  co_return co_await std::move(decoding);
}

}  // namespace vantrell
