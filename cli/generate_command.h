#pragma once

#include "ai/server_connection.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace vantrell::cli {

// The usage of generate and embed, printed with either's argument errors.
extern const char kModelUsage[];

// "vantrell-cli generate --model FILE ... PROMPT" (or --server URL): streams
// the app's engine's answer on one model file, or an inference server's, to
// standard output. Returns the exit status.
int generateCommand(QCoreApplication& app, const QStringList& args);

// --server URL [--server-model NAME], shared by generate and embed.
struct ServerChoice {
  QUrl url;
  QString model;  // empty: the first the server lists
  bool chosen() const { return !url.isEmpty(); }
};

// Reads the two options; throws AppError when they do not fit (--server
// beside --model, a URL that is not http(s)).
ServerChoice serverChoice(const QCommandLineParser& parser, const QCommandLineOption& server,
                          const QCommandLineOption& serverModel, const QCommandLineOption& model);

// The connection for a choice: the key from VANTRELL_API_KEY, the model
// asked for, else the first the server lists.
QCoro::Task<ServerConnection> serverConnection(ServerChoice choice);

}  // namespace vantrell::cli
