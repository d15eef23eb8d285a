/*
 * Builds the page for bookshelves and their documents and keeps it in step with state held in the
 * service container. User actions write to the selection, the search text, the knowledge
 * controller or the import queue; the widgets change later, when the notifiers and streams behind
 * these report and a refresh method reads the present state. Files from the file dialog and from a
 * drop meet in importFiles(), and the queue calls back to the two dialog coroutines for its
 * questions.
 */
#include "knowledge_base_screen.h"

#include "document_list.h"
#include "recipe_builder_dialog.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "core/value_notifier.h"
#include "knowledge/import_queue.h"
#include "knowledge/import_job.h"
#include "knowledge/keyword_index_progress.h"
#include "knowledge/knowledge_controller.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/text_extraction.h"
#include "platform/file_dialogs.h"
#include "ui/common/collection_chooser.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/chevron_combo_box.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/row_action_button.h"
#include "ui/common/text_input_dialog.h"
#include "ui/common/text_label.h"
#include "ui/theme/icons.h"
#include "ui/theme/color_from_hex.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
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

constexpr char16_t kCollectionIcon = icons::collection;
constexpr char16_t kNewCollectionIcon = icons::newFolder;
constexpr char16_t kDeleteIcon = icons::remove;
constexpr char16_t kImportIcon = icons::uploadFile;
constexpr char16_t kSearchIcon = icons::search;
constexpr char16_t kEmptyIcon = icons::folderOpen;
constexpr char16_t kNoResultIcon = icons::searchOff;

// Shows the recipe dialog for one file and suspends until it closes, while the event loop keeps
// running. A cancelled dialog has no recipe to give, and one that went away during the wait counts
// as cancelled too.
QCoro::Task<std::optional<RagRecipe>> askRecipe(QWidget* parent, QString fileName) {
  // Deleted only after the answer is read: a dialog deleted on close would
  // drop the queued signal the wait is for.
  QPointer<RecipeBuilderDialog> dialog(new RecipeBuilderDialog(fileName, parent));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  co_await std::move(closing);
  // A parent that is deleted takes the dialog with it. The QPointer is null then, and reading the
  // recipe through it would crash.
  if (!dialog) co_return std::nullopt;
  const std::optional<RagRecipe> recipe = dialog->recipe();
  dialog->deleteLater();
  co_return recipe;
}

// Asks whether one recipe is to serve the rest of a batch; with 3 files left the text reads
// "remaining 3 file(s)". The answer starts as false and turns true on the confirmed signal, so
// cancelling or closing the window gives false.
QCoro::Task<bool> askApplyToAll(QWidget* parent, int remaining) {
  QPointer<ConfirmDialog> dialog(new ConfirmDialog(
      {.title = QStringLiteral("Same recipe for the other files?"),
       .text = QStringLiteral("Use this recipe for the remaining %1 file(s) too?").arg(remaining),
       .confirmText = QStringLiteral("Use for all"),
       .cancelText = QStringLiteral("Ask for each")},
      parent));
  // Lives in the coroutine's frame, which lasts through the wait, so the lambda's reference still
  // holds when the signal comes.
  bool yes = false;
  QObject::connect(dialog, &ConfirmDialog::confirmed, [&yes] { yes = true; });
  dialog->open();
  auto closing = qCoro(dialog.data(), &QDialog::finished);
  co_await std::move(closing);
  co_return yes;
}

}  // namespace

// The order matters. The queue comes first because buildProgress() connects the cancel button to
// it; the first refreshes come last because they use widgets made all through the constructor,
// among them m_collections, m_searchField and m_area. The selection and the search text are read
// from the services, so values already set there are taken over.
KnowledgeBaseScreen::KnowledgeBaseScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_selected(services.read(selectedCollectionIdProvider)),
      m_search(services.read(documentSearchQueryProvider)) {
  setObjectName(QStringLiteral("KnowledgeBaseScreen"));
  m_queue = new ImportQueue(services, {}, {}, this);
  setRecipeAsker(askRecipe);
  setApplyToAllAsker(askApplyToAll);
  connect(m_queue, &NotifierBase::changed, this, &KnowledgeBaseScreen::refreshProgress);
  connect(m_queue, &ImportQueue::notice, this, [this](const ImportQueue::Notice& notice) {
    BottomNotice::post(this, notice.text,
                       {.kind = notice.error ? BottomNotice::Kind::error : BottomNotice::Kind::plain,
                        .durationMs = notice.durationMs});
  });
  Theme::fillGround(*this, Theme::background);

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
  // Filled before textChanged is connected, so taking over the stored query does not write it back
  // to m_search. Later edits go to m_search, and the matching list comes back through the
  // documents stream.
  m_searchField->setText(m_search->state());
  connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { m_search->set(text); });
  column->addWidget(m_searchField);

  // One area with four faces: a notice, a spinner, an error text and the list. refreshDocuments()
  // chooses among them with showState(); the pages are registered further down, once their widgets
  // exist.
  m_area = new StatePane(this);
  m_notice = new QWidget(m_area);
  auto* noticeColumn = new QVBoxLayout(m_notice);
  noticeColumn->addStretch(1);
  m_noticeIcon = new QLabel(m_notice);
  m_noticeIcon->setFont(Theme::iconFont(56));
  m_noticeIcon->setStyleSheet(Theme::styleSheet(u"color: @subtle;"));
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
  // Rows cannot be selected, but one can still be the current row, and that is what the Delete key
  // works on.
  m_documents->setSelectionMode(QAbstractItemView::NoSelection);
  m_documents->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_documents->installEventFilter(this);
  // The model is not touched here: its rows change only in refreshDocuments(), when the documents
  // stream reports. The signal carries the id and not the row number, which could mean another
  // document after a reload.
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
  m_area->setPage(StatePane::State::empty, m_notice);
  m_area->setSpinner(28, QStringLiteral("kbDocumentsLoading"));
  m_area->setPage(StatePane::State::error, m_documentsError);
  m_area->setPage(StatePane::State::content, m_documents);
  column->addWidget(m_area, 1);

  // Wraps a refresh so that it runs from the event loop after the stream's callback has returned,
  // not inside it. The method reads the state when it runs, so two quick changes may lead to two
  // calls that both show the latest state. Qt drops a queued call whose receiver has been
  // destroyed.
  auto later = [this](void (KnowledgeBaseScreen::*refresh)()) {
    return [this, refresh] { QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection); };
  };
  services.listen(documentsStreamProvider, this, later(&KnowledgeBaseScreen::refreshDocuments));
  connect(m_selected.get(), &NotifierBase::changed, this, &KnowledgeBaseScreen::refreshCollections);
  connect(services.read(isImportingProvider).get(), &NotifierBase::changed, this,
          &KnowledgeBaseScreen::refreshImporting);
  services.listen(keywordIndexProgressProvider, this, later(&KnowledgeBaseScreen::refreshKeywordIndex));
  refreshKeywordIndex();
  setAcceptDrops(true);
  refreshCollections();
  refreshDocuments();
}

// An empty text means there is no build to report. The label is hidden then, and a hidden widget
// takes no room in the column.
void KnowledgeBaseScreen::refreshKeywordIndex() {
  const QString text = KeywordIndexProgressNotifier::text(m_services.read(keywordIndexProgressProvider)->state());
  m_keywordIndex->setText(text);
  m_keywordIndex->setVisible(!text.isEmpty());
}

KnowledgeBaseScreen::~KnowledgeBaseScreen() = default;

// Binds the screen as the dialog's parent before handing the asker on, so the queue has to pass
// only the file name. The queue is a child of the screen and is deleted with it.
void KnowledgeBaseScreen::setRecipeAsker(RecipeAsker asker) {
  m_queue->setRecipeAsker([this, asker = std::move(asker)](QString fileName) { return asker(this, fileName); });
}

void KnowledgeBaseScreen::setApplyToAllAsker(ApplyToAllAsker asker) {
  m_queue->setApplyToAllAsker([this, asker = std::move(asker)](int remaining) { return asker(this, remaining); });
}

QWidget* KnowledgeBaseScreen::buildProgress() {
  m_progress = new QFrame(this);
  m_progress->setObjectName(QStringLiteral("kbImportProgress"));
  // The id selector keeps the border and ground to this frame; a bare rule would pass them on to
  // the labels and the button inside. It must match the object name set above.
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
  // QProgressBar takes whole numbers, so the bar counts in thousandths: a share of 0.375 becomes
  // 375, and one of 0.4567 becomes 456, as int() drops the rest.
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
  m_cancelImport->setStyleSheet(Theme::styleSheet(u"QPushButton { color: %1; background: transparent; border: 1px"
                                                   " solid %1;"
                                                   " border-radius: 6px; padding: 6px 14px; }"
                                                   "QPushButton:hover, QPushButton:focus { background: @dangerHover; }")
                                    .arg(Theme::redAccent.name()));
  connect(m_cancelImport, &QPushButton::clicked, m_queue, &ImportQueue::cancel);
  row->addWidget(m_cancelImport, 0, Qt::AlignVCenter);
  m_progress->hide();
  return m_progress;
}

// Shows the bar just while the queue has a job. Without one it stops there, and the last text and
// value stay in the hidden widgets until the next job overwrites them.
void KnowledgeBaseScreen::refreshProgress() {
  m_progress->setVisible(m_queue->job() != nullptr);
  if (!m_queue->job()) return;
  m_progressText->setText(m_queue->progressText());
  m_progressBar->setValue(int(m_queue->progressShare() * 1000));
}

QWidget* KnowledgeBaseScreen::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* icon = new QLabel(QString(QChar(kCollectionIcon)), header);
  icon->setFont(Theme::iconFont(26));
  icon->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::accent.name()));
  row->addWidget(icon);

  auto* box = new ChevronComboBox(header);
  box->setObjectName(QStringLiteral("kbShelfSelector"));
  box->setAccessibleName(QStringLiteral("Bookshelf"));
  box->setPlaceholderText(QStringLiteral("Select Bookshelf..."));
  box->setFont(Theme::textFont(14, true));
  box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: white; border: 1px solid %2;"
                                    " border-radius: 8px; padding: 6px 10px; }"
                                    "QComboBox:focus { border-color: %3; }"
                                    "QComboBox QAbstractItemView { background: %1; color: white;"
                                    " selection-background-color: %4; }")
                         .arg(Theme::surface.name(), Theme::border.name(), Theme::accent.name(), Theme::hover.name()) +
                     ChevronComboBox::dropDownStyle());
  m_collections = new CollectionChooser(m_services, box,
                                   {.loadingName = QStringLiteral("kbShelvesLoading"),
                                    .errorName = QStringLiteral("kbShelvesError"),
                                    .emptyName = QStringLiteral("kbCreateHint"),
                                    .spinnerSize = 18,
                                    .errorText = QStringLiteral("DB Error"),
                                    .errorColor = Theme::redAccent,
                                    .emptyText = QStringLiteral("Create a Bookshelf ->"),
                                    .emptyColor = Theme::muted,
                                    .emptyItalic = true,
                                    .textSize = 14,
                                    .wrap = false,
                                    .icons = CollectionChooser::Icons::dot},
                                   header);
  m_collections->setFixedHeight(40);
  m_collections->setMinimumWidth(260);
  // A pick goes into m_selected and no further; the changed signal then brings
  // refreshCollections(), which sets the chooser and the rest of the page. A selection set by
  // other code takes the same way.
  connect(m_collections, &CollectionChooser::picked, this, [this](std::optional<qint64> id) { m_selected->set(id); });
  // The list of shelves decides whether import and delete are possible, so a change in it must
  // refresh the buttons even when the selection stays.
  connect(m_collections, &CollectionChooser::collectionsChanged, this, &KnowledgeBaseScreen::refreshCollections);
  row->addWidget(m_collections);

  m_newCollection =
      new RoundIconButton(kNewCollectionIcon, QStringLiteral("New Bookshelf"), QStringLiteral("kbNewShelfButton"),
                          {.color = Theme::accent, .hover = Theme::hover, .padding = 6}, header);
  connect(m_newCollection, &QToolButton::clicked, this, &KnowledgeBaseScreen::newCollection);
  row->addWidget(m_newCollection);
  m_deleteCollection = new RoundIconButton(
      kDeleteIcon, QStringLiteral("Delete Bookshelf"), QStringLiteral("kbDeleteShelfButton"),
      {.color = Theme::redAccent, .hover = Theme::hover, .disabled = Theme::disabledGlyph, .padding = 6}, header);
  connect(m_deleteCollection, &QToolButton::clicked, this, &KnowledgeBaseScreen::deleteCollection);
  row->addWidget(m_deleteCollection);
  row->addStretch(1);

  m_import = new QPushButton(glyphIcon(kImportIcon, Qt::black, 20), kImport, header);
  m_import->setObjectName(QStringLiteral("kbImportButton"));
  m_import->setAccessibleName(kImport);
  m_import->setFont(Theme::textFont(14, true));
  m_import->setCursor(Qt::PointingHandCursor);
  m_import->setMinimumHeight(40);
  m_import->setStyleSheet(Theme::styleSheet(u"QPushButton { background: %1; color: black; border: none;"
                                             " border-radius: 8px;"
                                             " padding: 0 18px; }"
                                             "QPushButton:hover { background: @accentHover; }"
                                             "QPushButton:focus { border: 2px solid white; }"
                                             "QPushButton:disabled { background: @raised; color: @disabledLabel; }")
                              .arg(Theme::accent.name()));
  // While an import runs a spinner stands where the icon was.
  auto* spinnerRow = new QHBoxLayout(m_import);
  // The 18 pixels equal the side padding in the button's style sheet, so the 16 pixel spinner
  // starts where the 20 pixel icon does. The stretch after it keeps it at the left.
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

// Serves both a new selection and a new list of shelves. It goes on to the buttons and the
// documents because the delete button and the shown list depend on the selection too.
void KnowledgeBaseScreen::refreshCollections() {
  m_collections->setCurrent(m_selected->state());
  refreshImporting();
  refreshDocuments();
}

// Import needs a shelf to exist and no import to be running. With shelves listed and an import
// under way, the button is disabled, reads "Processing..." and shows the spinner; when the import
// ends, all three go back.
void KnowledgeBaseScreen::refreshImporting() {
  const bool importing = m_services.read(isImportingProvider)->state();
  const bool haveCollections = m_collections->hasCollections();
  m_import->setEnabled(haveCollections && !importing);
  m_import->setText(importing ? kProcessing : kImport);
  m_import->setAccessibleName(importing ? kProcessing : kImport);
  // While importing, a blank icon keeps the place the spinner stands in.
  QPixmap blank(20, 20);
  blank.fill(Qt::transparent);
  m_import->setIcon(importing ? QIcon(blank) : glyphIcon(kImportIcon, Qt::black, 20));
  m_import->setStyleSheet(m_import->styleSheet());
  m_importSpinner->setVisible(importing);
  // The selected id must also be in the current list: with 7 selected and only 3 and 5 listed, the
  // delete button is off. The test for a value stands before *selected, because && stops there
  // when nothing is selected.
  const std::optional<qint64> selected = m_selected->state();
  m_deleteCollection->setEnabled(haveCollections && !importing && selected &&
                                 m_collections->listedIds().contains(*selected));
}

// Picks what the area shows, in this order: no selection, error, still loading, then the list or a
// notice that it is empty. The first three cases return, so the value is read only after
// hasValue() held. The search field is hidden without a shelf, but its text is kept.
void KnowledgeBaseScreen::refreshDocuments() {
  const std::optional<qint64> selected = m_selected->state();
  m_searchField->setVisible(selected.has_value());
  auto showNotice = [this](char16_t icon, const QString& title, const QString& text) {
    m_noticeIcon->setText(QString(QChar(icon)));
    m_noticeTitle->setText(title);
    m_noticeText->setText(text);
    m_area->showState(StatePane::State::empty);
  };
  // Clears the rows and forgets their shelf, so the shelf picked next, even the same one, shows
  // the spinner until its list is there.
  if (!selected) {
    m_documentsCollection.reset();
    m_documentModel->setDocuments({});
    showNotice(kCollectionIcon, QStringLiteral("No Bookshelf Selected"),
               QStringLiteral("Select a bookshelf above to view the documents."));
    return;
  }
  auto live = m_services.read(documentsStreamProvider);
  const auto& state = live->state();
  if (state.hasError()) {
    m_documentsError->setText(QStringLiteral("Database Error: ") + state.error());
    m_area->showState(StatePane::State::error);
    return;
  }
  // m_documentsCollection tells a new search from a new shelf. With the rows of shelf 3 held and 3
  // still selected, the area stays as it is; after a pick of shelf 5, 3 and 5 differ and the
  // spinner comes up. Before the first list the field is empty, which differs too.
  if (!state.hasValue()) {
    // A new search text reloads the list: the rows of this shelf stay in
    // view meanwhile instead of blinking to the spinner at every keystroke.
    if (m_documentsCollection != selected) m_area->showState(StatePane::State::loading);
    return;
  }
  // Recorded only now that the list has arrived. Setting it before the comparison above would make
  // the two equal and leave the previous shelf's rows in view under the new selection.
  m_documentsCollection = selected;
  m_documentModel->setDocuments(*state.value());
  if (!state.value()->isEmpty()) {
    m_area->showState(StatePane::State::content);
  } else if (m_search->state().isEmpty()) {
    showNotice(kEmptyIcon, QStringLiteral("Empty Bookshelf"), QStringLiteral("Import Documents into this Bookshelf."));
  } else {
    showNotice(kNoResultIcon, QStringLiteral("No results found"),
               QStringLiteral("No Document found with name '") + m_search->state() + QStringLiteral("'."));
  }
}

void KnowledgeBaseScreen::newCollection() {
  auto* dialog = new TextInputDialog({.title = QStringLiteral("New Bookshelf"),
                                      .confirmText = QStringLiteral("Create"),
                                      .placeholder = QStringLiteral("e.g. medical documents"),
                                      .requireText = true},
                                     this);
  connect(dialog, &TextInputDialog::submitted, this, [this](const QString& name) {
    // The coroutine lambda captures nothing and takes the controller and the name as parameters.
    // Parameters are kept in the coroutine's frame, while captures would live in the temporary
    // lambda object, which is gone once the coroutine has suspended and this statement ends.
    detach(
        [](std::shared_ptr<KnowledgeController> controller, QString name) -> QCoro::Task<void> {
          auto creating = controller->createAndSelectCollection(name);
          co_await std::move(creating);
        }(m_services.read(knowledgeControllerProvider), name),
        this);
  });
  dialog->open();
}

// The id is fixed when the question is shown: if shelf 3 is selected then and the selection moves
// to 5 before the answer, 3 is deleted.
void KnowledgeBaseScreen::deleteCollection() {
  const std::optional<qint64> selected = m_selected->state();
  if (!selected) return;
  auto* dialog = new ConfirmDialog({.title = QStringLiteral("Delete Collection?"),
                                    .text = QStringLiteral("Are you sure you want to delete the selected bookshelf?\n"
                                                           "All documents and vectors contained within it will be "
                                                           "permanently removed."),
                                    .confirmText = QStringLiteral("Ja, endgültig löschen"),
                                    .cancelText = QStringLiteral("Abbrechen"),
                                    .destructive = true,
                                    .titleIcon = icons::warningFilled,
                                    .titleIconColor = Theme::redAccent},
                                   this);
  connect(dialog, &ConfirmDialog::confirmed, this, [this, id = *selected] {
    detach(m_services.read(knowledgeControllerProvider)->deleteCollection(id), this);
  });
  dialog->open();
}

// Sees the key before m_documents does, because the constructor installed the screen as that
// view's event filter. It emits the delegate's own signal, so both ways share one connection.
// Returning true ends the event here; without a current row the key goes on to the view.
bool KnowledgeBaseScreen::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the focused document row does what its delete button does.
  if (watched == m_documents && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && m_documents->currentIndex().isValid()) {
    emit m_documentDelegate->deleteRequested(m_documents->currentIndex().data(DocumentListModel::IdRole).toLongLong());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The button follows only the shared importing state, so the queue has to be asked here as well.
void KnowledgeBaseScreen::import() {
  if (m_queue->isRunning() || m_services.read(isImportingProvider)->state()) return;
  // The screen may be gone by the time the user has chosen, so it is passed as a QPointer and
  // tested after the wait; the services are used only before it. As in newCollection(), parameters
  // stand in for captures.
  detach(
      [](ServiceContainer& services, QPointer<KnowledgeBaseScreen> self) -> QCoro::Task<void> {
        auto dialogs = services.read(fileDialogsProvider);
        auto choosing = dialogs->openFiles(kImport, importFileFilter());
        const QStringList paths = co_await std::move(choosing);
        if (self) self->importFiles(paths);
      }(m_services, this),
      this);
}

void KnowledgeBaseScreen::importFiles(const QStringList& paths) { m_queue->add(paths); }

// Accepts the drag at the first local file of an importable kind. Without one the event stays
// unaccepted and Qt delivers no drop here, so a web address alone is refused.
void KnowledgeBaseScreen::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && isImportableFile(url.toLocalFile())) {
      event->acceptProposedAction();
      return;
    }
}

// Takes each local file, also of other kinds: dragEnterEvent() asked for just one importable file,
// so that one and another beside it give two paths. Entries that are not local are left out.
// Unlike import(), a drop reaches the queue even while it runs.
void KnowledgeBaseScreen::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  event->acceptProposedAction();
  importFiles(paths);
}

}  // namespace vantrell
