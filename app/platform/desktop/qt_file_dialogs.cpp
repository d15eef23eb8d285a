#include "qt_file_dialogs.h"

#include "name_only_icon_provider.h"

#include "platform/documents_dir.h"

#include <QDir>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

// Shared by every dialog and used on their file system models' worker
// threads; it keeps no state. Never destroyed, so no dialog outlives it.
QAbstractFileIconProvider* iconProvider() {
  static auto* const provider = new NameOnlyIconProvider;
  return provider;
}

// Shows the dialog and answers the chosen files; none when it was cancelled
// or its window went away meanwhile.
QCoro::Task<QStringList> showDialog(QPointer<QWidget> window, QFileDialog::AcceptMode accept,
                                    QFileDialog::FileMode mode, QString title, QString selection, QString filter) {
  // Made on the file system's root, which holds no store: a dialog starts
  // listing the folder it is made on (or the one last visited) with Qt's own
  // icon provider, which reads the files' content. Ours is in place before
  // the documents folder is listed.
  // Deleted only after the answer is read: the awaited signal is delivered
  // queued to the dialog, and a dialog deleted on close would drop it.
  QPointer<QFileDialog> dialog(new QFileDialog(window, title, QDir::rootPath()));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setIconProvider(iconProvider());
  dialog->setObjectName(QStringLiteral("fileDialog"));
  dialog->setAcceptMode(accept);
  dialog->setFileMode(mode);
  if (!filter.isEmpty()) dialog->setNameFilter(filter);
  dialog->setDirectory(documentsDir());
  if (!selection.isEmpty()) dialog->selectFile(selection);
  dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  const int result = co_await std::move(closing);
  if (!dialog) co_return QStringList();
  const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  dialog->deleteLater();
  co_return chosen;
}

}  // namespace

QCoro::Task<QStringList> QtFileDialogs::ask(QFileDialog::AcceptMode accept, QFileDialog::FileMode mode, QString title,
                                            QString selection, QString filter) {
  // Copied: this object need not outlive the dialog.
  const std::function<void()> afterwards = m_afterEachDialog;
  auto showing = showDialog(m_window, accept, mode, std::move(title), std::move(selection), std::move(filter));
  const QStringList chosen = co_await std::move(showing);
  if (afterwards) afterwards();
  co_return chosen;
}

QCoro::Task<QString> QtFileDialogs::saveFile(QString title, QString suggestedName, QString filter) {
  auto asking = ask(QFileDialog::AcceptSave, QFileDialog::AnyFile, std::move(title),
                    QDir(documentsDir()).filePath(suggestedName), std::move(filter));
  const QStringList chosen = co_await std::move(asking);
  co_return chosen.value(0);
}

QCoro::Task<QString> QtFileDialogs::openFile(QString title, QString filter) {
  auto asking = ask(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, std::move(title), QString(), std::move(filter));
  const QStringList chosen = co_await std::move(asking);
  co_return chosen.value(0);
}

QCoro::Task<QStringList> QtFileDialogs::openFiles(QString title, QString filter) {
  auto asking = ask(QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, std::move(title), QString(), std::move(filter));
  co_return co_await std::move(asking);
}

}  // namespace vantrell
