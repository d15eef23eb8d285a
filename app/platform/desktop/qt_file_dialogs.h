#pragma once

#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrell {

// The desktop's file dialogs, modal to one window. The dialog runs without a
// nested event loop: the caller's task resumes when the user closes it.
//
// They never read the content of a file they list (see NameOnlyIconProvider):
// the stores live in the documents folder they open on, and a file of a store
// opened and closed beside SQLite drops the process's locks on it. That is
// also why they are Qt's own dialogs even where the desktop offers native
// ones: a native dialog built into the process (GTK's) sniffs every listed
// file the same way, and takes no icon provider of ours.
class QtFileDialogs : public FileDialogs {
 public:
  // afterEachDialog runs whenever a dialog has closed (start-up has the stores
  // check their locks then).
  explicit QtFileDialogs(QWidget* window, std::function<void()> afterEachDialog = {})
      : m_window(window), m_afterEachDialog(std::move(afterEachDialog)) {}

  QCoro::Task<QString> saveFile(QString title, QString suggestedName, QString filter) override;
  QCoro::Task<QString> openFile(QString title, QString filter) override;
  QCoro::Task<QStringList> openFiles(QString title, QString filter) override;

 private:
  QCoro::Task<QStringList> ask(QFileDialog::AcceptMode accept, QFileDialog::FileMode mode, QString title,
                               QString selection, QString filter);

  QPointer<QWidget> m_window;
  std::function<void()> m_afterEachDialog;
};

}  // namespace vantrell
