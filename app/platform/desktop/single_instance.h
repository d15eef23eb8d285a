#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QThread;

namespace vantrell {

// One running program per user. The first start listens on a local socket in
// the user's runtime folder; a later start finds it there, asks it to bring
// its main window forward and ends, so two programs never share one store.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    primary,     // no other instance answered: this one runs (and listens when it could)
    secondary,   // a running instance took the request to come forward
    unanswered,  // something listens on the socket but did not confirm the request
  };

  // Per user: in $XDG_RUNTIME_DIR (or Qt's private fallback for it) and named
  // with the user id, so neither another user nor another login's socket
  // folder is reached.
  static QString defaultServerPath();

  explicit SingleInstance(QString serverPath, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Asks a running instance to come forward, or becomes the one that runs.
  // Blocks for at most about timeoutMs. A live instance answers from a thread
  // of its own, whatever its window is busy with (building the first screen,
  // loading a model), so the wait only matters for one that hangs.
  Claim claim(int timeoutMs = 3000);

  bool isListening() const;
  const QString& serverPath() const { return m_path; }
  // Why listening failed, when claim() returned primary without listening.
  const QString& listenError() const { return m_listenError; }

  // The lines of the tiny protocol: a request and its confirmation.
  static inline const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
  static inline const QByteArray kActivateReply = QByteArrayLiteral("ok\n");

 signals:
  // A later start asked for the main window.
  void activationRequested();

 private:
  enum class Ask { answered, unanswered, nobody };
  Ask askRunning(int timeoutMs) const;
  void listen();
  // Runs on the answering thread.
  void serve(QLocalSocket* socket);

  QString m_path;
  // The socket is served on m_thread; m_context lives there and owns the
  // server, so every socket object is made, used and freed on that thread.
  QThread* m_thread = nullptr;
  QObject* m_context = nullptr;
  QLocalServer* m_server = nullptr;  // touched only on m_thread
  bool m_listening = false;          // written once by listen(), before claim() returns
  QString m_listenError;
};

}  // namespace vantrell
