/*
 * Shows the chat page: sessions on the left, the conversation with engine notice and input row on
 * the right. The widgets keep little state of their own. Providers and notifiers signal a change,
 * and a refresh method reads the current value again and writes it into the models and panes.
 * Sending, stopping, attaching and deleting go to the shared controller, whose state comes back
 * through onGeneration. What the input row allows is decided in one place, applyRules, and kept in
 * m_rules for the handlers. While an answer grows, a timer limits how often it is redrawn.
 */
#include "chat_screen.h"

#include "message_delegate.h"
#include "message_list_model.h"
#include "session_delegate.h"
#include "session_list_model.h"

#include "ai/ai_providers.h"
#include "ai/local_ai_engine.h"
#include "ai/server_health_notifier.h"
#include "chat/chat_controller.h"
#include "chat/chat_dictation.h"
#include "chat/chat_providers.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "core/value_notifier.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/text_extraction.h"
#include "platform/file_dialogs.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "startup/router.h"
#include "startup/router_providers.h"
#include "storage/live_query.h"
#include "storage/storage_providers.h"
#include "ui/common/accessible_choice.h"
#include "ui/common/collection_chooser.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/end_scroller.h"

#include "knowledge/rag_retriever.h"
#include "platform/desktop/document_launcher.h"
#include "ui/common/icon_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/row_action_button.h"
#include "ui/theme/icons.h"
#include "ui/theme/color_from_hex.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrell {

namespace {

constexpr int kSessionPanelWidth = 260;
// Sources of one answer whose "Open document" links the keyboard reaches:
// as many as the retriever hands over.
constexpr int kReachableSources = RagRetriever::kKept;
// Code points of the installed Material Icons font.
constexpr char16_t kPlusIcon = icons::add;
constexpr char16_t kChevronIcon = icons::expandMore;
constexpr char16_t kAttachIcon = icons::attach;
constexpr char16_t kSendIcon = icons::send;
constexpr char16_t kStopIcon = icons::stop;
constexpr char16_t kWarningIcon = icons::warningFilled;
constexpr char16_t kListeningIcon = icons::mic;
constexpr char16_t kDictateIcon = icons::micNone;
const QColor kListeningRed = Theme::red;
// The first text is the chooser's entry for working without a bookshelf; the second is the combo
// box's placeholder, visible while no entry is selected.
const QString kNoContext = QStringLiteral("No Context (Standard Chat)");
const QString kNoContextHint = QStringLiteral("📚 No Context (Standard Chat)");

// Paints at double resolution so the glyph stays sharp on dense screens: size 20 makes a 40 by 40
// pixel map, and with the ratio of 2 the drawing still uses coordinates from 0 to 20. The fill is
// needed because a new pixmap has undefined content.
QIcon glyphIcon(char16_t codePoint, const QColor& colour, int size = 20) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setFont(Theme::iconFont(size));
  p.setPen(colour);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(codePoint)));
  return QIcon(pixmap);
}

QLabel* greyLabel(const QString& text, QWidget* parent, int size = 14) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::textFont(size));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::muted.name()));
  return label;
}

// A free coroutine that owns its dialogs and controller through shared pointers, so both stay
// alive while the file dialog is open, whatever happens to the screen. The session is the one
// current at the click: switching chats meanwhile does not redirect the document. A cancelled
// dialog gives an empty path and ends the flow.
QCoro::Task<void> attachFlow(std::shared_ptr<FileDialogs> dialogs, std::shared_ptr<ChatController> controller,
                             std::optional<qint64> session) {
  auto choosing = dialogs->openFile(QStringLiteral("Attach a document"), importFileFilter());
  const QString path = co_await std::move(choosing);
  if (path.isEmpty()) co_return;
  auto attaching = controller->attachDocument(session, path);
  co_await std::move(attaching);
}

}  // namespace

ChatScreen::ChatScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_controller(services.read(chatControllerProvider)),
      m_current(services.read(currentSessionIdProvider)),
      m_activeCollection(services.read(activeChatCollectionProvider)) {
  setObjectName(QStringLiteral("ChatScreen"));
  Theme::fillGround(*this, Theme::background);

  // Models, delegates and dictation must exist before the panels are built: the list views take
  // them as they are set up, and buildInputRow already asks the dictation whether it is listening.
  m_sessionModel = new SessionListModel(this);
  m_sessionDelegate = new SessionDelegate(this);
  m_messageModel = new MessageListModel(this);
  m_messageDelegate = new MessageDelegate(m_messageModel, this);
  m_dictation = new ChatDictation(services, this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(buildSessionPanel());
  row->addWidget(buildConversation(), 1);

  // A view lays a row out again when its delegate reports a changed size hint, so the model's
  // notice is passed on through the delegate.
  connect(m_messageModel, &MessageListModel::rowResized, this,
          [this](int r) { emit m_messageDelegate->sizeHintChanged(m_messageModel->index(r)); });
  connect(m_messageDelegate, &MessageDelegate::copied, this, [this] {
    BottomNotice::post(this, kCopiedNotice, {.durationMs = 2000, .floating = true});
  });
  // Row and source are positions from 0, taken when the link was drawn or pressed. The list may
  // have changed since, so both are checked before the entry is read. An empty problem text means
  // there is nothing to report.
  connect(m_messageDelegate, &MessageDelegate::openDocumentRequested, this, [this](int row, int source) {
    if (row < 0 || row >= m_messageModel->rowCount()) return;
    const auto& entries = m_messageModel->bubble(row).sourceEntries;
    if (source < 0 || source >= entries.size()) return;
    openSourceDocument(entries[source].path, entries[source].page, this, [this](const QString& problem) {
      if (!problem.isEmpty()) BottomNotice::post(this, problem, {.kind = BottomNotice::Kind::error});
    });
  });
  connect(m_sessionDelegate, &SessionDelegate::deleteRequested, this, &ChatScreen::deleteSession);
  connect(m_dictation, &ChatDictation::listeningChanged, this, &ChatScreen::drawDictation);
  // Can be connected only here, after buildConversation has created the input. Recognised text
  // replaces the whole content of the input; it is not appended.
  connect(m_dictation, &ChatDictation::recognised, m_input, &QLineEdit::setText);
  connect(m_dictation, &ChatDictation::notice, this,
          [this](const QString& text) { BottomNotice::post(this, text, {.kind = BottomNotice::Kind::error}); });

  // Live lists and engine entries may be rebuilt under us; each listener
  // reads its entry again once the rebuild is over.
  auto later = [this](void (ChatScreen::*refresh)()) {
    // The queued call runs from the event loop, after the notifying code has returned, and Qt
    // drops it if the screen has been destroyed by then.
    return [this, refresh] { QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection); };
  };
  services.listen(chatSessionsStreamProvider, this, later(&ChatScreen::refreshSessions));
  services.listen(aiEngineProvider, this, later(&ChatScreen::refreshEngine));
  // The settings feed refreshEngine because it reads there whether a language model is chosen at
  // all.
  services.listen(settingsProvider, this, later(&ChatScreen::refreshEngine));
  connect(services.read(serverHealthProvider).get(), &NotifierBase::changed, this, &ChatScreen::refreshEngine);
  connect(m_current.get(), &NotifierBase::changed, this, &ChatScreen::onCurrentSession);
  connect(m_activeCollection.get(), &NotifierBase::changed, this, &ChatScreen::refreshCollections);
  connect(m_controller.get(), &NotifierBase::changed, this, &ChatScreen::onGeneration);

  // The connections above report only later changes, so the present state is drawn once by hand.
  // The sessions come first, so that onCurrentSession can find and scroll to the current row if
  // the list is already loaded. onGeneration picks up an answer that the shared controller is
  // already writing.
  refreshSessions();
  refreshCollections();
  refreshEngine();
  onCurrentSession();
  onGeneration();
}

ChatScreen::~ChatScreen() = default;

QWidget* ChatScreen::buildSessionPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("chatSessionPanel"));
  panel->setFixedWidth(kSessionPanelWidth);
  panel->setStyleSheet(QStringLiteral("#chatSessionPanel { background: %1; border-right: 1px solid %2; }")
                           .arg(Theme::background.name(), Theme::border.name()));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);

  m_newChat = new QPushButton(glyphIcon(kPlusIcon, Qt::black), QStringLiteral("New Chat"), panel);
  m_newChat->setObjectName(QStringLiteral("newChatButton"));
  m_newChat->setAccessibleName(QStringLiteral("New Chat"));
  m_newChat->setFont(Theme::textFont(14, true));
  m_newChat->setMinimumHeight(40);
  m_newChat->setCursor(Qt::PointingHandCursor);
  m_newChat->setStyleSheet(Theme::styleSheet(u"QPushButton { background: %1; color: black; border: none;"
                                              " border-radius: 8px; }"
                                              "QPushButton:hover { background: @accentHover; }"
                                              "QPushButton:focus { border: 2px solid white; }")
                               .arg(Theme::accent.name()));
  // No session is created here: an empty current session stands for a new chat, which comes into
  // being with its first message.
  connect(m_newChat, &QPushButton::clicked, this, [this] { m_current->set(std::nullopt); });
  column->addWidget(m_newChat);

  m_sessionStack = new StatePane(panel);
  m_sessionStack->setSpinner(28, QStringLiteral("chatSessionsLoading"));
  m_sessionError = greyLabel(QStringLiteral("Error loading chats"), m_sessionStack);
  m_sessionError->setObjectName(QStringLiteral("chatSessionsError"));
  m_sessionError->setAlignment(Qt::AlignCenter);
  m_sessionList = new QListView(m_sessionStack);
  m_sessionList->setObjectName(QStringLiteral("chatSessionList"));
  m_sessionList->setAccessibleName(QStringLiteral("Chats"));
  m_sessionList->setModel(m_sessionModel);
  m_sessionList->setItemDelegate(m_sessionDelegate);
  m_sessionList->setMouseTracking(true);
  m_sessionList->setFrameShape(QFrame::NoFrame);
  m_sessionList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The view measures one row and uses that size for the whole list, so the session delegate must
  // give every row the same height.
  m_sessionList->setUniformItemSizes(true);
  m_sessionList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_sessionList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The filter lets the Delete key remove the current session; see eventFilter.
  m_sessionList->installEventFilter(this);
  // Shared by mouse, keyboard activation and assistive technology, so each way of choosing acts
  // alike. m_scroll is created later, in buildConversation; that is in time because the handler
  // runs only after a choice.
  auto choose = [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    m_current->set(index.data(SessionListModel::IdRole).toLongLong());
    m_scroll->scrollToEnd();
  };
  connect(m_sessionList, &QListView::clicked, this, choose);
  connect(m_sessionList, &QListView::activated, this, choose);
  chooseOnAccessibleSelection(m_sessionList, choose);
  m_sessionStack->setPage(StatePane::State::error, m_sessionError);
  m_sessionStack->setPage(StatePane::State::content, m_sessionList);
  column->addWidget(m_sessionStack, 1);
  return panel;
}

// Lays out, from top to bottom, the header with the bookshelf selector, the pane that switches
// between empty, loading, error and messages, the engine notice with its status line, and the
// input row.
QWidget* ChatScreen::buildConversation() {
  auto* area = new QWidget(this);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(area);
  header->setObjectName(QStringLiteral("chatHeader"));
  header->setFixedHeight(56);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 8, 20, 8);
  auto* title = greyLabel(QStringLiteral("Local Model Workspace"), header, 14);
  title->setObjectName(QStringLiteral("chatHeaderTitle"));
  headerRow->addWidget(title);
  headerRow->addStretch();
  m_collections = new QComboBox(header);
  m_collections->setObjectName(QStringLiteral("chatBookshelfSelector"));
  m_collections->setAccessibleName(QStringLiteral("Bookshelf used as context"));
  m_collections->setPlaceholderText(kNoContextHint);
  m_collections->setMinimumWidth(260);
  m_collections->setFont(Theme::textFont(14));
  m_collections->setIconSize(QSize(18, 18));
  m_collections->setCursor(Qt::PointingHandCursor);
  // Resize and show events of the combo box move the chevron, which no layout manages.
  m_collections->installEventFilter(this);
  // The chooser fills the combo box and reports a choice, but does not decide it. A pick sets the
  // shared active collection, whose change signal leads to refreshCollections, which writes the
  // value back into the chooser. A change made elsewhere therefore reaches the selector by the
  // same path.
  m_collectionChooser = new CollectionChooser(m_services, m_collections,
                                        {.icons = CollectionChooser::Icons::glyph,
                                         .noneEntry = kNoContext,
                                         .noneIconColor = Theme::muted,
                                         .hideUnlessListed = true},
                                        header);
  m_collectionChooser->setObjectName(QStringLiteral("chatBookshelfChooser"));
  connect(m_collectionChooser, &CollectionChooser::picked, this,
          [this](std::optional<qint64> id) { m_activeCollection->set(id); });
  connect(m_collectionChooser, &CollectionChooser::collectionsChanged, this, &ChatScreen::refreshCollections);
  headerRow->addWidget(m_collectionChooser);
  column->addWidget(header);

  m_conversationStack = new StatePane(area);
  m_empty = greyLabel(kEmptyText, m_conversationStack, 16);
  m_empty->setObjectName(QStringLiteral("chatEmptyText"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setWordWrap(true);
  m_messagesError = new QLabel(m_conversationStack);
  m_messagesError->setObjectName(QStringLiteral("chatMessagesError"));
  m_messagesError->setAlignment(Qt::AlignCenter);
  m_messagesError->setWordWrap(true);
  m_messagesError->setStyleSheet(Theme::styleSheet(u"color: @errorText;"));
  m_messageList = new QListView(m_conversationStack);
  m_messageList->setObjectName(QStringLiteral("chatMessageList"));
  m_messageList->setAccessibleName(QStringLiteral("Messages"));
  m_messageList->setModel(m_messageModel);
  m_messageList->setItemDelegate(m_messageDelegate);
  m_messageList->setFrameShape(QFrame::NoFrame);
  m_messageList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_messageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows are laid out again whenever the view changes its width; without this the bubbles would
  // keep the line breaks of the old width.
  m_messageList->setResizeMode(QListView::Adjust);
  // This turns off only the selection. The view still has a current index, on which the Copy and
  // Space keys in eventFilter act, and the CurrentChanged trigger below asks for the delegate's
  // editor on the row that becomes current.
  m_messageList->setSelectionMode(QAbstractItemView::NoSelection);
  m_messageList->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::CurrentChanged);
  m_messageList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_messageList->installEventFilter(this);
  // The painted Copy buttons, reached by the keyboard and assistive
  // technology through one real button on the current (else the newest) row.
  auto* copy = new RowActionButton(
      m_messageList, MessageDelegate::kCopyLabel, QStringLiteral("chatCopyButton"),
      [this](const QModelIndex& index, const QRect& rowRect) {
        // The rectangle comes from the delegate's own geometry, so the real button stays over the
        // painted one when the row moves or grows.
        return m_messageDelegate->geometry(rowRect, index.row(), m_messageList).copy;
      },
      [](int rows) { return rows - 1; });
  connect(copy, &RowActionButton::triggered, this,
          [this](const QModelIndex& index) { m_messageDelegate->copyRow(index.row()); });
  // The same for the painted "Open document" links of the open sources: one
  // real button per source place (an answer cites a handful of excerpts).
  for (int source = 0; source < kReachableSources; ++source) {
    auto* opener = new RowActionButton(
        m_messageList, QStringLiteral("Open the document of source %1").arg(source + 1),
        QStringLiteral("chatOpenSourceButton%1").arg(source + 1),
        [this, source](const QModelIndex& index, const QRect& rowRect) {
          // A row with fewer links gives the surplus buttons an empty rectangle: with two links,
          // places 0 and 1 get a position and the later ones have nothing to cover.
          const QList<QRect> openers = m_messageDelegate->geometry(rowRect, index.row(), m_messageList).sourceOpeners;
          return source < openers.size() ? openers[source] : QRect();
        },
        [](int rows) { return rows - 1; });
    connect(opener, &RowActionButton::triggered, this, [this, source](const QModelIndex& index) {
      // Emitting the delegate's signal sends keyboard and mouse through the same slot, with its
      // range checks and its error notice.
      emit m_messageDelegate->openDocumentRequested(index.row(), source);
    });
  }
  // Collects the pieces of a growing answer. The timer fires once per start, and onGeneration
  // starts it only when it is not already running, so several pieces share one redraw.
  m_streamRefresh = new QTimer(this);
  m_streamRefresh->setSingleShot(true);
  m_streamRefresh->setInterval(kStreamRefreshMs);
  connect(m_streamRefresh, &QTimer::timeout, this, &ChatScreen::showGrowingAnswer);
  m_scroll = new EndScroller(m_messageList, 200, this);
  m_conversationStack->setPage(StatePane::State::empty, m_empty);
  m_conversationStack->setSpinner(28, QStringLiteral("chatMessagesLoading"));
  m_conversationStack->setPage(StatePane::State::error, m_messagesError);
  m_conversationStack->setPage(StatePane::State::content, m_messageList);
  column->addWidget(m_conversationStack, 1);

  m_engineNotice = new QFrame(area);
  m_engineNotice->setObjectName(QStringLiteral("chatEngineNotice"));
  m_engineNotice->setStyleSheet(Theme::styleSheet(u"#chatEngineNotice { background: @engineNoticeGround; border: 1px"
                                                   " solid @engineNoticeBorder;"
                                                   " border-radius: 8px; }"));
  auto* noticeRow = new QHBoxLayout(m_engineNotice);
  noticeRow->setContentsMargins(12, 8, 8, 8);
  auto* warning = new QLabel(QString(QChar(kWarningIcon)), m_engineNotice);
  warning->setFont(Theme::iconFont(20));
  warning->setStyleSheet(Theme::styleSheet(u"color: @warningText; background: transparent; border: none;"));
  noticeRow->addWidget(warning, 0, Qt::AlignTop);
  m_engineNoticeText = new QLabel(m_engineNotice);
  m_engineNoticeText->setObjectName(QStringLiteral("chatEngineNoticeText"));
  m_engineNoticeText->setWordWrap(true);
  m_engineNoticeText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_engineNoticeText->setFont(Theme::textFont(13));
  m_engineNoticeText->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
  noticeRow->addWidget(m_engineNoticeText, 1);
  m_openSettings = new QPushButton(QStringLiteral("Open System Settings"), m_engineNotice);
  m_openSettings->setObjectName(QStringLiteral("chatOpenSettingsButton"));
  m_openSettings->setAccessibleName(QStringLiteral("Open System Settings"));
  m_openSettings->setCursor(Qt::PointingHandCursor);
  m_openSettings->setFont(Theme::textFont(13, true));
  m_openSettings->setStyleSheet(Theme::styleSheet(u"QPushButton { color: %1; background: transparent; border: 1px"
                                                   " solid %1;"
                                                   " border-radius: 6px; padding: 6px 12px; }"
                                                   "QPushButton:hover, QPushButton:focus { background:"
                                                   " @accentHoverGround; }")
                                    .arg(Theme::accent.name()));
  // The router is read at the click, not when the page is built.
  connect(m_openSettings, &QPushButton::clicked, this,
          [this] { m_services.read(routerProvider)->go(Router::kSettings); });
  noticeRow->addWidget(m_openSettings, 0, Qt::AlignVCenter);
  // Gives the notice its outer margins and also holds the engine line, which stays visible while
  // the notice is hidden.
  auto* noticeHolder = new QWidget(area);
  auto* noticeMargins = new QVBoxLayout(noticeHolder);
  noticeMargins->setContentsMargins(20, 8, 20, 0);
  noticeMargins->addWidget(m_engineNotice);
  // Hidden until applyRules finds a notice text, so the frame does not appear empty.
  m_engineNotice->setVisible(false);
  m_engineLine = new QLabel(noticeHolder);
  m_engineLine->setObjectName(QStringLiteral("chatEngineLine"));
  m_engineLine->setAccessibleName(QStringLiteral("Engine"));
  // By default a QLabel guesses the format, and a status text that looks like HTML would be
  // rendered as markup instead of shown as it is.
  m_engineLine->setTextFormat(Qt::PlainText);
  m_engineLine->setWordWrap(true);
  m_engineLine->setFont(Theme::textFont(12));
  m_engineLine->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::muted.name()));
  noticeMargins->addWidget(m_engineLine);
  column->addWidget(noticeHolder);
  column->addWidget(buildInputRow());
  return area;
}

QWidget* ChatScreen::buildInputRow() {
  auto* holder = new QWidget(this);
  holder->setObjectName(QStringLiteral("chatInputRow"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(20, 12, 20, 16);
  row->setSpacing(10);

  m_attach = new RoundIconButton(
      kAttachIcon, QStringLiteral("Attach a document"), QStringLiteral("chatAttachButton"),
      {.diameter = 44, .color = Theme::muted, .hover = Theme::hover, .disabled = Theme::disabledGlyph}, holder);
  connect(m_attach, &QToolButton::clicked, this, &ChatScreen::attach);
  row->addWidget(m_attach);

  m_input = new QLineEdit(holder);
  m_input->setObjectName(QStringLiteral("chatMessageInput"));
  m_input->setAccessibleName(QStringLiteral("Message"));
  m_input->setFont(Theme::textFont(15));
  m_input->setMinimumHeight(44);
  m_input->setStyleSheet(Theme::styleSheet(u"QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                            " border-radius: 22px; padding: 0 18px; }"
                                            "QLineEdit:focus { border-color: %3; }"
                                            "QLineEdit:disabled { color: @disabledText; }")
                             .arg(Theme::surface.name(), Theme::border.name(), Theme::accent.name()));
  // Enter sends the text exactly as typed, while the Send button trims it: for " hi " the
  // controller receives the blanks with Enter and "hi" with the button.
  connect(m_input, &QLineEdit::returnPressed, this, [this] { send(false); });
  row->addWidget(m_input, 1);

  m_dictate = new RoundIconButton(
      kDictateIcon, QStringLiteral("Dictation"), QStringLiteral("chatDictationButton"),
      {.diameter = 44, .color = Theme::muted, .hover = Theme::hover, .disabled = Theme::disabledGlyph}, holder);
  connect(m_dictate, &QToolButton::clicked, this, [this] {
    if (m_rules.dictationEnabled) m_dictation->press();
  });
  row->addWidget(m_dictate);
  // Sets the first glyph and colour, since the dictation signals only later changes. It needs
  // m_dictate, created just above.
  drawDictation();

  m_send = new IconButton(kSendIcon, QStringLiteral("Send"), QStringLiteral("chatSendButton"), holder);
  m_send->setFixedSize(44, 44);
  m_send->setStyleSheet(Theme::styleSheet(u"QToolButton { color: black; background: %1; border: none; border-radius:"
                                           " 22px; }"
                                           "QToolButton:focus { border: 2px solid white; }"
                                           "QToolButton:disabled { color: @surface; background: @subtle; }")
                            .arg(Theme::accent.name()));
  // One button has two roles. The click follows m_rules, which also chose the glyph and label in
  // applyRules, so it does what the button currently shows.
  connect(m_send, &QToolButton::clicked, this, [this] {
    if (m_rules.sendStops) m_controller->stop();
    else send(true);
  });
  row->addWidget(m_send);
  return holder;
}

// Empty while a new chat has no stored session yet.
std::optional<qint64> ChatScreen::currentSession() const { return m_current->state(); }

// Loading shows the spinner only while the list is empty; once rows are there they stay visible
// during a reload instead of flickering. An error replaces the list, and a state without a value
// leaves everything as it is.
void ChatScreen::refreshSessions() {
  auto live = m_services.read(chatSessionsStreamProvider);
  const auto& state = live->state();
  if (state.isLoading() && m_sessionModel->rowCount() == 0) {
    m_sessionStack->showState(StatePane::State::loading);
    return;
  }
  if (state.hasError()) {
    m_sessionStack->showState(StatePane::State::error);
    return;
  }
  if (!state.hasValue()) return;
  m_sessionModel->setSessions(*state.value());
  // The current mark is set again after the rows have been replaced, so it refers to the new list.
  m_sessionModel->setCurrent(currentSession());
  m_sessionStack->showState(StatePane::State::content);
}

void ChatScreen::onCurrentSession() {
  const std::optional<qint64> id = currentSession();
  m_sessionModel->setCurrent(id);
  // A session that was just created may be missing from the list still; rowOf is then negative and
  // nothing is scrolled.
  if (id && m_sessionModel->rowOf(*id) >= 0) m_sessionList->scrollTo(m_sessionModel->index(m_sessionModel->rowOf(*id)));
  if (id != m_watchedSession) {
    m_watchedSession = id;
    // Listeners stay registered when the user moves on, so each session gets only one: going from
    // A to B and back to A adds none for A. The check inside ignores changes of sessions no longer
    // shown.
    if (id && !m_listenedSessions.contains(*id)) {
      m_listenedSessions.insert(*id);
      m_services.listen(chatMessagesStreamProvider(*id), this, [this, session = *id] {
        if (m_watchedSession == session) QMetaObject::invokeMethod(this, &ChatScreen::refreshMessages, Qt::QueuedConnection);
      });
    }
    // Without a session no message stream will replace the rows, so the old conversation is
    // removed here.
    if (!id) m_messageModel->clear();
  }
  refreshMessages();
  applyRules();
}

// Chooses what the conversation pane shows: the empty text without a session, then error, loading
// or the messages. The message state is read afresh each time, so a queued call that arrives late
// shows the session watched now.
void ChatScreen::refreshMessages() {
  if (!m_watchedSession) {
    m_conversationStack->showState(StatePane::State::empty);
    return;
  }
  auto live = m_services.read(chatMessagesStreamProvider(*m_watchedSession));
  const auto& state = live->state();
  if (state.hasError()) {
    m_messagesError->setText(QStringLiteral("Error: ") + state.error());
    m_conversationStack->showState(StatePane::State::error);
    return;
  }
  if (state.isLoading()) {
    // A session just made by the first message has no rows to wait for: the
    // answer being written is shown at once.
    if (!m_messageModel->isWritingFor(*m_watchedSession)) m_conversationStack->showState(StatePane::State::loading);
    else m_conversationStack->showState(StatePane::State::content);
    return;
  }
  // Past the two checks above the state must hold a value, since it is dereferenced without a
  // further test.
  m_messageModel->setMessages(*m_watchedSession, *state.value());
  m_conversationStack->showState(StatePane::State::content);
  m_scroll->scrollToEnd();
}

void ChatScreen::refreshCollections() {
  m_collectionChooser->setCurrent(m_activeCollection->state());
  // Until bookshelves are known, styling and chevron are left alone; collectionsChanged calls this
  // method again.
  if (!m_collectionChooser->hasCollections()) return;
  // Index -1 means that the placeholder is showing: it is drawn soft and in normal weight, a
  // selected entry bold in the accent colour.
  const bool bold = m_collections->currentIndex() >= 0;
  m_collections->setStyleSheet(
      QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px 30px 6px 10px;"
                     " color: %3; font-weight: %4; }"
                     "QComboBox:focus { border-color: %5; }"
                     "QComboBox::drop-down { border: none; width: 28px; }"
                     "QComboBox::down-arrow { image: none; }"
                     "QComboBox QAbstractItemView { background: %1; color: white; selection-background-color: %6; }")
          .arg(Theme::surface.name(), Theme::border.name(), bold ? Theme::accent.name() : Theme::softText.name(),
               bold ? QStringLiteral("bold") : QStringLiteral("normal"), Theme::accent.name(), Theme::hover.name()));
  // The chevron sits over the drop-down area the style sheet emptied.
  auto* chevron = m_collections->findChild<QLabel*>(QStringLiteral("chatBookshelfChevron"));
  // Created at the first call and found by its object name afterwards; without the check each
  // refresh would stack another label on the combo box.
  if (!chevron) {
    chevron = new QLabel(QString(QChar(kChevronIcon)), m_collections);
    chevron->setObjectName(QStringLiteral("chatBookshelfChevron"));
    chevron->setFont(Theme::iconFont(20));
    // Clicks pass through to the combo box, so pressing the chevron opens the list.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setStyleSheet(Theme::styleSheet(u"color: @softText; background: transparent;"));
    chevron->setFixedSize(24, 24);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    chevron->show();
  }
  placeChevron();
}

// Puts the chevron 30 pixels from the right edge and centres it vertically: in a box of 260 by 40
// the 24 pixel label lands at x 230, y 8. The event filter can call this before the label exists;
// nothing happens then.
void ChatScreen::placeChevron() {
  if (auto* chevron = m_collections->findChild<QLabel*>(QStringLiteral("chatBookshelfChevron")))
    chevron->move(m_collections->width() - 30, (m_collections->height() - chevron->height()) / 2);
}

void ChatScreen::refreshEngine() {
  const bool modelChosen = m_services.read(settingsProvider)->state().hasLanguageModel();
  // Reading the engine starts its load when nothing has asked for it yet.
  auto entry = m_services.read(aiEngineProvider);
  const auto& state = entry->state();
  // Status and error text are kept as members because applyRules also runs on changes of session
  // and generation, when the engine is not read again.
  m_engine = ChatInputRules::engineStatus(modelChosen, state.isLoading(), state.hasError());
  m_engineError = state.error();
  m_engineLine->setText(QStringLiteral("Engine: ") + m_services.read(serverHealthProvider)->state().language.describe());
  // Named "Engine", the label would keep its line from assistive technology.
  m_engineLine->setAccessibleDescription(m_engineLine->text());
  applyRules();
}

// Separates the edges of a generation from its middle. Start and end are drawn at once; the pieces
// between them wait for the timer. An active timer is not restarted, because pieces arriving
// faster than its interval would then postpone the redraw again and again.
void ChatScreen::onGeneration() {
  const ChatGenerationState& state = m_controller->state();
  if (state.isGenerating && m_shownGenerating) {
    // A further piece: shown with the next refresh.
    if (!m_streamRefresh->isActive()) m_streamRefresh->start();
    // A stop asked for: the Stop button is spent.
    if (state.canStop != m_rules.sendStops) applyRules();
    return;
  }
  // A pending refresh is cancelled, because the direct call below already shows the latest text,
  // including pieces that were still waiting.
  m_streamRefresh->stop();
  m_shownGenerating = state.isGenerating;
  showGrowingAnswer();
  applyRules();
}

// Hands the model the whole text so far, not just the new piece, along with the session the answer
// belongs to. That lets refreshMessages ask whether the watched session is the one being written.
void ChatScreen::showGrowingAnswer() {
  const ChatGenerationState& state = m_controller->state();
  m_messageModel->setStreaming(state.isGenerating, state.responseText, m_controller->exchangeSession(),
                               m_controller->exchangeStoredMessage());
  // The answer's first text may come before the stored messages have loaded; the spinner then
  // gives way to the list.
  if (state.isGenerating && m_watchedSession && m_conversationStack->state() == StatePane::State::loading)
    m_conversationStack->showState(StatePane::State::content);
  if (!state.responseText.isEmpty()) m_scroll->scrollToEnd();
}

// Brings the input row and the notice into line with engine, generation and current session. It
// has to run after a change to any of these, since the handlers trust m_rules and do not decide
// again.
void ChatScreen::applyRules() {
  const ChatGenerationState& generation = m_controller->state();
  m_rules = ChatInputRules::decide(m_engine, m_engineError, generation.isGenerating, currentSession().has_value(),
                                   generation.canStop);
  m_attach->setEnabled(m_rules.attachEnabled);
  m_input->setEnabled(m_rules.textEnabled);
  m_dictate->setEnabled(m_rules.dictationEnabled);
  m_send->setEnabled(m_rules.sendEnabled);
  // The button's text is a code point of the icon font, so swapping one character changes the
  // picture from Send to Stop.
  m_send->setText(QString(QChar(m_rules.sendStops ? kStopIcon : kSendIcon)));
  m_send->setToolTip(m_rules.sendLabel);
  m_send->setAccessibleName(m_rules.sendLabel);
  m_input->setPlaceholderText(m_rules.hint);
  m_engineNotice->setVisible(!m_rules.engineNotice.isEmpty());
  m_engineNoticeText->setText(m_rules.engineNotice);
  m_openSettings->setVisible(m_rules.offerSettings);
}

void ChatScreen::drawDictation() {
  const bool listening = m_dictation->listening();
  m_dictate->setText(QString(QChar(listening ? kListeningIcon : kDictateIcon)));
  m_dictate->setColor(listening ? kListeningRed : Theme::muted);
}

// Also reached through Enter in the input, where the disabled state of the Send button does not
// help, so the rule is tested here again. Text that may not be sent stays in the input.
void ChatScreen::send(bool trimmed) {
  const QString typed = m_input->text();
  if (!m_rules.sendEnabled || !ChatInputRules::isSendable(typed)) return;
  m_input->clear();
  // Dictation writes into the same input, so it starts over once the sent text has been taken out.
  m_dictation->startOver();
  // The session may be empty, as for a new chat. The text was copied into typed before the input
  // was cleared.
  auto sending = m_controller->sendMessage(currentSession(), trimmed ? typed.trimmed() : typed);
  detach(std::move(sending), this);
  m_scroll->scrollToEnd();
}

void ChatScreen::attach() {
  if (!m_rules.attachEnabled) return;
  // attachFlow receives everything it needs by value, so it does not touch the screen after its
  // first suspension.
  detach(attachFlow(m_services.read(fileDialogsProvider), m_controller, currentSession()), this);
}

// Used by the delete control in the session rows and by the Delete key.
void ChatScreen::deleteSession(qint64 id) { detach(m_controller->deleteSession(id), this); }

// Returning true consumes a key; other events go on to the base class. Resize and show events only
// move the chevron and are then handled as usual by the combo box.
bool ChatScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_collections && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) placeChevron();
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == m_sessionList && key->key() == Qt::Key_Delete) {
    const QModelIndex index = m_sessionList->currentIndex();
    if (index.isValid()) deleteSession(index.data(SessionListModel::IdRole).toLongLong());
    // Delete is consumed even when no session is current, so the list does not process it further.
    return true;
  }
  if (watched == m_messageList) {
    const int row = m_messageList->currentIndex().row();
    if (key->matches(QKeySequence::Copy)) {
      m_messageDelegate->copyRow(row);
      return true;
    }
    // Space opens or closes the sources of the current message. Without a current row the key
    // stays with the list.
    if (key->key() == Qt::Key_Space && row >= 0) {
      m_messageModel->toggleSources(row);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vantrell
