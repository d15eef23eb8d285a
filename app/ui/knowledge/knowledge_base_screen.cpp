#include "knowledge_base_screen.h"

#include "document_list.h"
#include "recipe_builder_dialog.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "core/value_notifier.h"
#include "knowledge/color_from_hex.h"
#include "knowledge/import_job.h"
#include "knowledge/keyword_index_progress.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "platform/file_dialogs.h"
#include "ui/common/row_action_button.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/chevron_combo_box.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/common/text_input_dialog.h"
#include "ui/common/text_label.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace vantrell {

namespace {

constexpr char16_t kShelfIcon = 0xE02F;      // library_books
constexpr char16_t kNewShelfIcon = 0xE2CC;   // create_new_folder
constexpr char16_t kDeleteIcon = 0xE872;     // delete
constexpr char16_t kImportIcon = 0xE9FC;     // upload_file
constexpr char16_t kSearchIcon = 0xE8B6;     // search
constexpr char16_t kEmptyIcon = 0xE2C8;      // folder_open
constexpr char16_t kNoResultIcon = 0xEA76;   // search_off

// A small filled circle in a bookshelf's colour, for the selector's entries.
QIcon dot(const QColor& color) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(1, 1, 12, 12));
  return QIcon(pixmap);
}

QCoro::Task<std::optional<RagRecipe>> askRecipe(QWidget* parent, QString fileName) {
  // Deleted only after the answer is read: a dialog deleted on close would
  // drop the queued signal the wait is for.
  QPointer<RecipeBuilderDialog> dialog(new RecipeBuilderDialog(fileName, parent));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  co_await std::move(closing);
  if (!dialog) co_return std::nullopt;
  const std::optional<RagRecipe> recipe = dialog->recipe();
  dialog->deleteLater();
  co_return recipe;
}

QCoro::Task<bool> askApplyToAll(QWidget* parent, int remaining) {
  QPointer<ConfirmDialog> dialog(new ConfirmDialog(
      {.title = QStringLiteral("Same recipe for the other files?"),
       .text = QStringLiteral("Use this recipe for the remaining %1 file(s) too?").arg(remaining),
       .confirmText = QStringLiteral("Use for all"),
       .cancelText = QStringLiteral("Ask for each")},
      parent));
  bool yes = false;
  QObject::connect(dialog, &ConfirmDialog::confirmed, [&yes] { yes = true; });
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  co_await std::move(closing);
  co_return yes;
}

}  // namespace

std::optional<qint64> KnowledgeBaseScreen::importTarget(std::optional<qint64> selected, const QList<qint64>& listed) {
  if (selected && listed.contains(*selected)) return selected;
  if (listed.isEmpty()) return std::nullopt;
  return listed.first();
}

KnowledgeBaseScreen::KnowledgeBaseScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_selected(services.read(selectedCollectionIdProvider)),
      m_search(services.read(documentSearchQueryProvider)),
      m_askRecipe(askRecipe),
      m_askApplyToAll(askApplyToAll) {
  setObjectName(QStringLiteral("KnowledgeBaseScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::background);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(10);
  column->addWidget(buildHeader());
  column->addWidget(buildProgress());
  m_keywordIndex = textLabel({}, Theme::muted, 13, false, this);
  m_keywordIndex->setObjectName(QStringLiteral("kbKeywordIndexProgress"));
  m_keywordIndex->hide();
  column->addWidget(m_keywordIndex);
  column->addWidget(textLabel(QStringLiteral("Import documents to train the local RAG database."), Theme::muted, 13,
                              false, this));

  m_searchField = new QLineEdit(this);
  m_searchField->setObjectName(QStringLiteral("kbSearchField"));
  m_searchField->setAccessibleName(QStringLiteral("Search in documents"));
  m_searchField->setPlaceholderText(QStringLiteral("Search in documents..."));
  // The magnifier only marks the field; named for screen readers all the same.
  m_searchField->addAction(glyphIcon(kSearchIcon, Theme::muted, 18), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("Search"));
  m_searchField->setFont(Theme::textFont(14));
  m_searchField->setMinimumHeight(40);
  m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                              " border-radius: 8px; padding: 0 8px; }"
                                              "QLineEdit:focus { border-color: %3; }")
                                   .arg(Theme::surface.name(), Theme::border.name(), Theme::accent.name()));
  m_searchField->setText(m_search->state());
  connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { m_search->set(text); });
  column->addWidget(m_searchField);

  m_area = new QStackedWidget(this);
  m_notice = new QWidget(m_area);
  auto* noticeColumn = new QVBoxLayout(m_notice);
  noticeColumn->addStretch(1);
  m_noticeIcon = new QLabel(m_notice);
  m_noticeIcon->setFont(Theme::iconFont(56));
  m_noticeIcon->setStyleSheet(QStringLiteral("color: #555555;"));
  m_noticeIcon->setAlignment(Qt::AlignCenter);
  m_noticeTitle = textLabel({}, Qt::white, 18, true, m_notice);
  m_noticeTitle->setObjectName(QStringLiteral("kbNoticeTitle"));
  m_noticeTitle->setAlignment(Qt::AlignCenter);
  m_noticeText = textLabel({}, Theme::muted, 14, false, m_notice);
  m_noticeText->setObjectName(QStringLiteral("kbNoticeText"));
  m_noticeText->setAlignment(Qt::AlignCenter);
  m_noticeText->setWordWrap(true);
  noticeColumn->addWidget(m_noticeIcon);
  noticeColumn->addWidget(m_noticeTitle);
  noticeColumn->addWidget(m_noticeText);
  noticeColumn->addStretch(2);
  auto* loadingHolder = new QWidget(m_area);
  auto* loadingColumn = new QVBoxLayout(loadingHolder);
  auto* spinner = new BusySpinner(28, loadingHolder);
  spinner->setObjectName(QStringLiteral("kbDocumentsLoading"));
  loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
  m_documentsLoading = loadingHolder;
  m_documentsError = textLabel({}, Theme::redAccent, 14, false, m_area);
  m_documentsError->setObjectName(QStringLiteral("kbDocumentsError"));
  m_documentsError->setAlignment(Qt::AlignCenter);
  m_documentsError->setWordWrap(true);
  m_documentModel = new DocumentListModel(this);
  m_documentDelegate = new DocumentDelegate(this);
  m_documents = new QListView(m_area);
  m_documents->setObjectName(QStringLiteral("kbDocuments"));
  m_documents->setAccessibleName(QStringLiteral("Documents"));
  m_documents->setModel(m_documentModel);
  m_documents->setItemDelegate(m_documentDelegate);
  m_documents->setMouseTracking(true);
  m_documents->setFrameShape(QFrame::NoFrame);
  m_documents->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_documents->setUniformItemSizes(true);
  m_documents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_documents->setSelectionMode(QAbstractItemView::NoSelection);
  m_documents->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_documents->installEventFilter(this);
  connect(m_documentDelegate, &DocumentDelegate::deleteRequested, this, [this](qint64 id) {
    detach(m_services.read(knowledgeControllerProvider)->deleteDocument(id), this);
  });
  // The painted delete buttons, reached by the keyboard and assistive
  // technology through one real button on the current (else the first) row.
  auto* remove = new RowActionButton(
      m_documents, DocumentDelegate::kDeleteLabel, QStringLiteral("kbDeleteDocumentButton"),
      [](const QModelIndex&, const QRect& rowRect) { return DocumentDelegate::deleteRect(rowRect); },
      [](int) { return 0; });
  connect(remove, &RowActionButton::triggered, this, [this](const QModelIndex& index) {
    detach(m_services.read(knowledgeControllerProvider)->deleteDocument(index.data(DocumentListModel::IdRole).toLongLong()),
           this);
  });
  m_area->addWidget(m_notice);
  m_area->addWidget(m_documentsLoading);
  m_area->addWidget(m_documentsError);
  m_area->addWidget(m_documents);
  column->addWidget(m_area, 1);

  auto later = [this](void (KnowledgeBaseScreen::*refresh)()) {
    return [this, refresh] { QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection); };
  };
  services.listen(collectionsStreamProvider, this, later(&KnowledgeBaseScreen::refreshShelves));
  services.listen(documentsStreamProvider, this, later(&KnowledgeBaseScreen::refreshDocuments));
  connect(m_selected.get(), &NotifierBase::changed, this, &KnowledgeBaseScreen::refreshShelves);
  connect(services.read(isImportingProvider).get(), &NotifierBase::changed, this,
          &KnowledgeBaseScreen::refreshImporting);
  services.listen(keywordIndexProgressProvider, this, later(&KnowledgeBaseScreen::refreshKeywordIndex));
  refreshKeywordIndex();
  setAcceptDrops(true);
  refreshShelves();
  refreshDocuments();
}

void KnowledgeBaseScreen::refreshKeywordIndex() {
  const QString text = KeywordIndexProgressNotifier::text(m_services.read(keywordIndexProgressProvider)->state());
  m_keywordIndex->setText(text);
  m_keywordIndex->setVisible(!text.isEmpty());
}

KnowledgeBaseScreen::~KnowledgeBaseScreen() {
  // An import under way finishes for nobody: call it off.
  if (m_job) m_job->cancel();
}

QWidget* KnowledgeBaseScreen::buildProgress() {
  m_progress = new QFrame(this);
  m_progress->setObjectName(QStringLiteral("kbImportProgress"));
  m_progress->setStyleSheet(QStringLiteral("#kbImportProgress { background: %1; border: 1px solid %2;"
                                           " border-radius: 8px; }")
                                .arg(Theme::surface.name(), Theme::border.name()));
  auto* row = new QHBoxLayout(m_progress);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  m_progressText = textLabel({}, Qt::white, 13, false, m_progress);
  m_progressText->setObjectName(QStringLiteral("kbImportProgressText"));
  texts->addWidget(m_progressText);
  m_progressBar = new QProgressBar(m_progress);
  m_progressBar->setObjectName(QStringLiteral("kbImportProgressBar"));
  m_progressBar->setAccessibleName(QStringLiteral("Import progress"));
  m_progressBar->setRange(0, 1000);
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedHeight(4);
  m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                              "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                   .arg(Theme::border.name(), Theme::accent.name()));
  texts->addWidget(m_progressBar);
  row->addLayout(texts, 1);
  m_cancelImport = new QPushButton(QStringLiteral("Cancel"), m_progress);
  m_cancelImport->setObjectName(QStringLiteral("kbImportCancel"));
  m_cancelImport->setAccessibleName(QStringLiteral("Cancel the import"));
  m_cancelImport->setFont(Theme::textFont(13, true));
  m_cancelImport->setCursor(Qt::PointingHandCursor);
  m_cancelImport->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                               " border-radius: 6px; padding: 6px 14px; }"
                                               "QPushButton:hover, QPushButton:focus { background: #3A1F1F; }")
                                    .arg(Theme::redAccent.name()));
  connect(m_cancelImport, &QPushButton::clicked, this, [this] {
    m_queue.clear();
    if (m_job) m_job->cancel();
  });
  row->addWidget(m_cancelImport, 0, Qt::AlignVCenter);
  m_progress->hide();
  return m_progress;
}

void KnowledgeBaseScreen::refreshProgress() {
  m_progress->setVisible(m_job != nullptr);
  if (!m_job) return;
  const ImportProgress& p = m_job->state();
  QString text = ImportJob::describe(p);
  if (!m_queue.isEmpty()) text += QStringLiteral("  (%1 more waiting)").arg(m_queue.size());
  m_progressText->setText(text);
  m_progressBar->setValue(int(ImportJob::share(p) * 1000));
}

QWidget* KnowledgeBaseScreen::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* icon = new QLabel(QString(QChar(kShelfIcon)), header);
  icon->setFont(Theme::iconFont(26));
  icon->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::accent.name()));
  row->addWidget(icon);

  m_selector = new QStackedWidget(header);
  m_selector->setFixedHeight(40);
  m_selector->setMinimumWidth(260);
  auto* loadingHolder = new QWidget(m_selector);
  auto* loadingRow = new QHBoxLayout(loadingHolder);
  loadingRow->setContentsMargins(4, 0, 0, 0);
  auto* spinner = new BusySpinner(18, loadingHolder);
  spinner->setObjectName(QStringLiteral("kbShelvesLoading"));
  loadingRow->addWidget(spinner);
  loadingRow->addStretch(1);
  m_shelvesLoading = loadingHolder;
  m_createHint = textLabel(QStringLiteral("Create a Bookshelf ->"), Theme::muted, 14, false, m_selector);
  m_createHint->setObjectName(QStringLiteral("kbCreateHint"));
  QFont italic = m_createHint->font();
  italic.setItalic(true);
  m_createHint->setFont(italic);
  m_dbError = textLabel(QStringLiteral("DB Error"), Theme::redAccent, 14, false, m_selector);
  m_dbError->setObjectName(QStringLiteral("kbShelvesError"));
  m_shelves = new ChevronComboBox(m_selector);
  m_shelves->setObjectName(QStringLiteral("kbShelfSelector"));
  m_shelves->setAccessibleName(QStringLiteral("Bookshelf"));
  m_shelves->setPlaceholderText(QStringLiteral("Select Bookshelf..."));
  m_shelves->setFont(Theme::textFont(14, true));
  m_shelves->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: white; border: 1px solid %2;"
                                          " border-radius: 8px; padding: 6px 10px; }"
                                          "QComboBox:focus { border-color: %3; }"
                                          "QComboBox QAbstractItemView { background: %1; color: white;"
                                          " selection-background-color: %4; }")
                               .arg(Theme::surface.name(), Theme::border.name(), Theme::accent.name(),
                                    Theme::hover.name()) +
                           ChevronComboBox::dropDownStyle());
  connect(m_shelves, &QComboBox::activated, this,
          [this](int index) { m_selected->set(m_shelves->itemData(index).toLongLong()); });
  m_selector->addWidget(m_shelvesLoading);
  m_selector->addWidget(m_createHint);
  m_selector->addWidget(m_dbError);
  m_selector->addWidget(m_shelves);
  row->addWidget(m_selector);

  m_newShelf = new IconButton(kNewShelfIcon, QStringLiteral("New Bookshelf"), QStringLiteral("kbNewShelfButton"), header);
  m_newShelf->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                           " border-radius: 18px; padding: 6px; }"
                                           "QToolButton:hover, QToolButton:focus { background: %2; }")
                                .arg(Theme::accent.name(), Theme::hover.name()));
  connect(m_newShelf, &QToolButton::clicked, this, &KnowledgeBaseScreen::newShelf);
  row->addWidget(m_newShelf);
  m_deleteShelf =
      new IconButton(kDeleteIcon, QStringLiteral("Delete Bookshelf"), QStringLiteral("kbDeleteShelfButton"), header);
  m_deleteShelf->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                              " border-radius: 18px; padding: 6px; }"
                                              "QToolButton:hover, QToolButton:focus { background: %2; }"
                                              "QToolButton:disabled { color: #4A4A4A; }")
                                   .arg(Theme::redAccent.name(), Theme::hover.name()));
  connect(m_deleteShelf, &QToolButton::clicked, this, &KnowledgeBaseScreen::deleteShelf);
  row->addWidget(m_deleteShelf);
  row->addStretch(1);

  m_import = new QPushButton(glyphIcon(kImportIcon, Qt::black, 20), kImport, header);
  m_import->setObjectName(QStringLiteral("kbImportButton"));
  m_import->setAccessibleName(kImport);
  m_import->setFont(Theme::textFont(14, true));
  m_import->setCursor(Qt::PointingHandCursor);
  m_import->setMinimumHeight(40);
  m_import->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 8px;"
                                         " padding: 0 18px; }"
                                         "QPushButton:hover { background: #C9A0FD; }"
                                         "QPushButton:focus { border: 2px solid white; }"
                                         "QPushButton:disabled { background: #3A3A3A; color: #888888; }")
                              .arg(Theme::accent.name()));
  // While an import runs a spinner stands where the icon was.
  auto* spinnerRow = new QHBoxLayout(m_import);
  spinnerRow->setContentsMargins(18, 0, 0, 0);
  m_importSpinner = new BusySpinner(16, m_import);
  m_importSpinner->setObjectName(QStringLiteral("kbImportSpinner"));
  spinnerRow->addWidget(m_importSpinner);
  spinnerRow->addStretch(1);
  m_importSpinner->hide();
  connect(m_import, &QPushButton::clicked, this, &KnowledgeBaseScreen::import);
  row->addWidget(m_import);
  return header;
}

void KnowledgeBaseScreen::refreshShelves() {
  auto live = m_services.read(collectionsStreamProvider);
  const auto& state = live->state();
  m_shelfIds.clear();
  if (state.hasError()) {
    m_selector->setCurrentWidget(m_dbError);
  } else if (!state.hasValue()) {
    m_selector->setCurrentWidget(m_shelvesLoading);
  } else if (state.value()->isEmpty()) {
    m_selector->setCurrentWidget(m_createHint);
  } else {
    const QSignalBlocker quiet(m_shelves);
    m_shelves->clear();
    for (const KnowledgeCollection& shelf : *state.value()) {
      m_shelves->addItem(dot(QColor::fromRgba(colorFromHex(shelf.colorHex))), shelf.name, shelf.id);
      m_shelfIds.append(shelf.id);
    }
    const std::optional<qint64> selected = m_selected->state();
    m_shelves->setCurrentIndex(selected ? m_shelves->findData(*selected) : -1);
    m_selector->setCurrentWidget(m_shelves);
  }
  refreshImporting();
  refreshDocuments();
}

void KnowledgeBaseScreen::refreshImporting() {
  const bool importing = m_services.read(isImportingProvider)->state();
  const bool haveShelves = !m_shelfIds.isEmpty();
  m_import->setEnabled(haveShelves && !importing);
  m_import->setText(importing ? kProcessing : kImport);
  m_import->setAccessibleName(importing ? kProcessing : kImport);
  // While importing, a blank icon keeps the place the spinner stands in.
  QPixmap blank(20, 20);
  blank.fill(Qt::transparent);
  m_import->setIcon(importing ? QIcon(blank) : glyphIcon(kImportIcon, Qt::black, 20));
  m_import->setStyleSheet(m_import->styleSheet());
  m_importSpinner->setVisible(importing);
  const std::optional<qint64> selected = m_selected->state();
  m_deleteShelf->setEnabled(haveShelves && !importing && selected && m_shelfIds.contains(*selected));
}

void KnowledgeBaseScreen::refreshDocuments() {
  const std::optional<qint64> selected = m_selected->state();
  m_searchField->setVisible(selected.has_value());
  auto showNotice = [this](char16_t icon, const QString& title, const QString& text) {
    m_noticeIcon->setText(QString(QChar(icon)));
    m_noticeTitle->setText(title);
    m_noticeText->setText(text);
    m_area->setCurrentWidget(m_notice);
  };
  if (!selected) {
    m_documentsShelf.reset();
    m_documentModel->setDocuments({});
    showNotice(kShelfIcon, QStringLiteral("No Bookshelf Selected"),
               QStringLiteral("Select a bookshelf above to view the documents."));
    return;
  }
  auto live = m_services.read(documentsStreamProvider);
  const auto& state = live->state();
  if (state.hasError()) {
    m_documentsError->setText(QStringLiteral("Database Error: ") + state.error());
    m_area->setCurrentWidget(m_documentsError);
    return;
  }
  if (!state.hasValue()) {
    // A new search text reloads the list: the rows of this shelf stay in
    // view meanwhile instead of blinking to the spinner at every keystroke.
    if (m_documentsShelf != selected) m_area->setCurrentWidget(m_documentsLoading);
    return;
  }
  m_documentsShelf = selected;
  m_documentModel->setDocuments(*state.value());
  if (!state.value()->isEmpty()) {
    m_area->setCurrentWidget(m_documents);
  } else if (m_search->state().isEmpty()) {
    showNotice(kEmptyIcon, QStringLiteral("Empty Bookshelf"), QStringLiteral("Import Documents into this Bookshelf."));
  } else {
    showNotice(kNoResultIcon, QStringLiteral("No results found"),
               QStringLiteral("No Document found with name '") + m_search->state() + QStringLiteral("'."));
  }
}

void KnowledgeBaseScreen::newShelf() {
  auto* dialog = new TextInputDialog({.title = QStringLiteral("New Bookshelf"),
                                      .confirmText = QStringLiteral("Create"),
                                      .placeholder = QStringLiteral("e.g. medical documents"),
                                      .requireText = true},
                                     this);
  connect(dialog, &TextInputDialog::submitted, this, [this](const QString& name) {
    detach(
        [](std::shared_ptr<KnowledgeController> controller, QString name) -> QCoro::Task<void> {
          auto creating = controller->createAndSelectCollection(name);
          co_await std::move(creating);
        }(m_services.read(knowledgeControllerProvider), name),
        this);
  });
  dialog->open();
}

void KnowledgeBaseScreen::deleteShelf() {
  const std::optional<qint64> selected = m_selected->state();
  if (!selected) return;
  auto* dialog = new ConfirmDialog({.title = QStringLiteral("Delete Collection?"),
                                    .text = QStringLiteral("Are you sure you want to delete the selected bookshelf?\n"
                                                           "All documents and vectors contained within it will be "
                                                           "permanently removed."),
                                    .confirmText = QStringLiteral("Ja, endgültig löschen"),
                                    .cancelText = QStringLiteral("Abbrechen"),
                                    .destructive = true,
                                    .titleIcon = 0xE002,  // warning
                                    .titleIconColor = Theme::redAccent},
                                   this);
  connect(dialog, &ConfirmDialog::confirmed, this, [this, id = *selected] {
    detach(m_services.read(knowledgeControllerProvider)->deleteCollection(id), this);
  });
  dialog->open();
}

bool KnowledgeBaseScreen::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the focused document row does what its delete button does.
  if (watched == m_documents && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && m_documents->currentIndex().isValid()) {
    emit m_documentDelegate->deleteRequested(m_documents->currentIndex().data(DocumentListModel::IdRole).toLongLong());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool KnowledgeBaseScreen::isImportable(const QString& path) {
  static const QStringList kinds = {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("csv"),
                                    QStringLiteral("pdf")};
  return kinds.contains(QFileInfo(path).suffix().toLower());
}

void KnowledgeBaseScreen::import() {
  if (m_queueRunning || m_services.read(isImportingProvider)->state()) return;
  detach(
      [](ServiceContainer& services, QPointer<KnowledgeBaseScreen> self) -> QCoro::Task<void> {
        auto dialogs = services.read(fileDialogsProvider);
        auto choosing = dialogs->openFiles(kImport, kFileFilter);
        const QStringList paths = co_await std::move(choosing);
        if (self) self->importFiles(paths);
      }(m_services, this),
      this);
}

QString KnowledgeBaseScreen::whyNotImportable(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return QStringLiteral("%1 is a folder; drop the files in it instead.").arg(info.fileName());
  if (!isImportable(path))
    return QStringLiteral("%1 cannot be imported: only txt, md, csv and pdf files can.").arg(info.fileName());
  return {};
}

void KnowledgeBaseScreen::importFiles(const QStringList& paths) {
  QStringList refused;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QString why = whyNotImportable(path);
    if (why.isEmpty())
      m_queue.append(path);
    else
      refused.append(why);
  }
  // One notice for all that is left out: the files that can be read still come.
  if (!refused.isEmpty())
    BottomNotice::post(this, refused.join(QLatin1Char('\n')), {.kind = BottomNotice::Kind::error, .durationMs = 6000});
  if (m_queue.isEmpty() || m_queueRunning) {
    refreshProgress();
    return;
  }
  const std::optional<qint64> target = importTarget(m_selected->state(), m_shelfIds);
  if (!target) {
    m_queue.clear();
    BottomNotice::post(this, kNoShelfNotice, {.kind = BottomNotice::Kind::error});
    return;
  }
  detach(runQueue(*target), this);
}

QCoro::Task<void> KnowledgeBaseScreen::runQueue(qint64 target) {
  // Everything the loop needs after a co_await is held here: the screen may
  // close while a file is being imported.
  QPointer<KnowledgeBaseScreen> self(this);
  ServiceContainer& services = m_services;
  auto controller = services.read(knowledgeControllerProvider);
  m_queueRunning = true;
  std::optional<RagRecipe> forAll;
  bool askedForAll = false;
  while (self && !m_queue.isEmpty()) {
    const QString path = m_queue.takeFirst();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    std::optional<RagRecipe> recipe = forAll;
    if (!recipe) {
      auto asking = m_askRecipe(this, name);
      recipe = co_await std::move(asking);
      if (!self) co_return;
      if (!recipe) continue;  // this file is skipped, the others still come
      if (!askedForAll && !m_queue.isEmpty()) {
        askedForAll = true;
        auto all = m_askApplyToAll(this, int(m_queue.size()));
        const bool yes = co_await std::move(all);
        if (!self) co_return;
        if (yes) forAll = recipe;
      }
    }
    auto job = std::make_shared<ImportJob>(name);
    m_job = job;
    connect(job.get(), &NotifierBase::changed, this, &KnowledgeBaseScreen::refreshProgress);
    refreshProgress();
    try {
      auto importing = controller->importDocument(path, *recipe, target, job);
      co_await std::move(importing);
    } catch (const ImportCancelled&) {
      if (self) BottomNotice::post(self, kCancelledNotice);
    } catch (const std::exception& e) {
      // Without a word the user could only guess why the document is missing.
      if (self)
        BottomNotice::post(self, kImportFailedPrefix + name + QStringLiteral(": ") + errorText(e),
                           {.kind = BottomNotice::Kind::error, .durationMs = 6000});
    }
    if (!self) co_return;
    m_job.reset();
    refreshProgress();
  }
  if (self) m_queueRunning = false;
}

void KnowledgeBaseScreen::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && isImportable(url.toLocalFile())) {
      event->acceptProposedAction();
      return;
    }
}

void KnowledgeBaseScreen::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  event->acceptProposedAction();
  importFiles(paths);
}

}  // namespace vantrell
