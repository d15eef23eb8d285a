#pragma once

// What a long-running command needs when systemd runs it as a service: log
// lines the journal files under the right priority, and the readiness and
// status messages of the notify protocol. Both speak the plain wire formats
// (a "<n>" line prefix, one datagram), so nothing links against libsystemd.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace vantrell::cli {

// syslog(3)'s levels, which the journal reads from a line's "<n>" prefix.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// True when fd is the stream systemd connected to the journal: JOURNAL_STREAM
// names that stream's device and inode. Inherited by a child whose output
// goes elsewhere, the variable alone proves nothing, hence the comparison.
bool isJournalStream(int fd);

// Writes text to stream (stdout or stderr) and a line end. Each line of it
// starts with the priority's prefix when the stream is the journal, and is
// written unchanged otherwise.
void writeLog(std::FILE* stream, LogPriority priority, const QString& text);

// Makes Qt's messages (qWarning and the rest) carry their priority when
// standard error is the journal; elsewhere they stay as Qt prints them.
void routeQtMessagesToJournal();

// Sends state ("READY=1\nSTATUS=...") to the service manager that
// NOTIFY_SOCKET names. False when there is none or it could not be sent,
// which a program run by hand may ignore.
bool notifyServiceManager(const QByteArray& state);

}  // namespace vantrell::cli
