#pragma once

#include <QList>
#include <QString>

#include <chrono>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Where and as whom a mail trigger polls.
struct ImapAccount {
  QString host;
  int port = 993;  // TLS from the start exactly on 993, upgraded with STARTTLS otherwise
  QString user;
  QString password;
  QString folder = QStringLiteral("INBOX");
};

// One unseen message as a run receives it.
struct MailMessage {
  QString subject;  // decoded
  QString from;     // address of the first sender, "" when there is none
  QString body;     // the decoded plain-text part, "" when there is none
};

// One poll: connect, LOGIN, SELECT, SEARCH UNSEEN, FETCH BODY.PEEK[] (the
// messages stay unseen), LOGOUT. Throws on any failure (connection, TLS,
// login, folder, fetch, or a server silent for `timeout`). The server's
// certificate is checked against the system's trusted authorities and the
// host name. The password only ever travels encrypted: on a port other than
// 993 the connection is upgraded with STARTTLS, and a server that offers no
// TLS, or advertises LOGINDISABLED, is refused before LOGIN. One item from
// the server larger than 50 MB ends the session.
QCoro::Task<QList<MailMessage>> fetchUnseenMail(ImapAccount account,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vantrell
