#pragma once

#include "platform/file_dialogs.h"

#include <QList>
#include <QStringList>

namespace vantrell::test {

// File dialogs that answer at once from a queue (an empty answer is a
// cancelled dialog) and remember what they were asked.
class ScriptedFileDialogs : public FileDialogs {
 public:
  struct Request {
    QString kind;  // "save", "open" or "openMany"
    QString title;
    QString suggestedName;
    QString filter;
  };

  QList<QStringList> answers;
  QList<Request> requests;

  QCoro::Task<QString> saveFile(QString title, QString suggestedName, QString filter) override {
    requests.append({QStringLiteral("save"), title, suggestedName, filter});
    co_return next().value(0);
  }
  QCoro::Task<QString> openFile(QString title, QString filter) override {
    requests.append({QStringLiteral("open"), title, QString(), filter});
    co_return next().value(0);
  }
  QCoro::Task<QStringList> openFiles(QString title, QString filter) override {
    requests.append({QStringLiteral("openMany"), title, QString(), filter});
    co_return next();
  }

 private:
  QStringList next() { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }
};

}  // namespace vantrell::test
