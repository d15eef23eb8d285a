#include "qt_file_dialogs.h"

#include "platform/documents_dir.h"

#include <QDir>
#include <QFileDialog>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

// Shows the dialog and answers the chosen files; none when it was cancelled
// or its window went away meanwhile.
QCoro::Task<QStringList> ask(QPointer<QWidget> window, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode,
                             QString title, QString selection, QString filter) {
  // Deleted only after the answer is read: the awaited signal is delivered
  // queued to the dialog, and a dialog deleted on close would drop it.
  QPointer<QFileDialog> dialog(new QFileDialog(window, title));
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

QCoro::Task<QString> QtFileDialogs::saveFile(QString title, QString suggestedName, QString filter) {
  auto asking = ask(m_window, QFileDialog::AcceptSave, QFileDialog::AnyFile, std::move(title),
                    QDir(documentsDir()).filePath(suggestedName), std::move(filter));
  const QStringList chosen = co_await std::move(asking);
  co_return chosen.value(0);
}

QCoro::Task<QString> QtFileDialogs::openFile(QString title, QString filter) {
  auto asking = ask(m_window, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, std::move(title), QString(),
                    std::move(filter));
  const QStringList chosen = co_await std::move(asking);
  co_return chosen.value(0);
}

QCoro::Task<QStringList> QtFileDialogs::openFiles(QString title, QString filter) {
  auto asking = ask(m_window, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, std::move(title), QString(),
                    std::move(filter));
  co_return co_await std::move(asking);
}

}  // namespace vantrell
