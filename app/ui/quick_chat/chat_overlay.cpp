#include "chat_overlay.h"

#include "quick_chat_delegate.h"
#include "quick_chat_list_model.h"

#include "chat/quick_chat_notifier.h"
#include "chat/quick_chat_providers.h"
#include "core/service_container.h"
#include "ui/common/end_scroller.h"
#include "ui/common/icon_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrell {

namespace {
constexpr char16_t kClearIcon = icons::cleaning;
constexpr char16_t kSendIcon = icons::send;
constexpr char16_t kStopIcon = icons::stop;
const QString kSendLabel = QStringLiteral("Send");
const QString kStopLabel = QStringLiteral("Stop");
constexpr int kInputHeight = 50;
}  // namespace

ChatOverlay::ChatOverlay(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_notifier(services.read(quickChatProvider)) {
  setObjectName(QStringLiteral("ChatOverlay"));
  m_model = new QuickChatListModel(this);
  m_delegate = new QuickChatDelegate(m_model, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_stack = new StatePane(this);
  m_empty = new QLabel(kEmptyText, m_stack);
  m_empty->setObjectName(QStringLiteral("quickChatEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setFont(Theme::textFont(16));
  m_empty->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::muted.name()));

  auto* listHolder = new QWidget(m_stack);
  auto* listMargins = new QVBoxLayout(listHolder);
  listMargins->setContentsMargins(20, 20, 20, 0);
  m_list = new QListView(listHolder);
  m_list->setObjectName(QStringLiteral("quickChatMessages"));
  m_list->setAccessibleName(QStringLiteral("Messages"));
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_list->viewport()->setAutoFillBackground(false);
  listMargins->addWidget(m_list);
  m_scroll = new EndScroller(m_list, kScrollMs, this);
  m_stack->setPage(StatePane::State::empty, m_empty);
  m_stack->setPage(StatePane::State::content, listHolder);
  column->addWidget(m_stack, 1);

  auto* inputRow = new QWidget(this);
  inputRow->setObjectName(QStringLiteral("quickChatInputRow"));
  auto* row = new QHBoxLayout(inputRow);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(8);
  m_clear = new RoundIconButton(kClearIcon, QStringLiteral("Clear Chat"), QStringLiteral("quickChatClearButton"),
                                {.color = Theme::muted, .hover = Theme::white(0.08)}, inputRow);
  connect(m_clear, &QToolButton::clicked, this, [this] { m_notifier->clear(); });
  row->addWidget(m_clear);

  m_input = new QLineEdit(inputRow);
  m_input->setObjectName(QStringLiteral("quickChatInput"));
  m_input->setAccessibleName(QStringLiteral("Message"));
  m_input->setPlaceholderText(kHint);
  m_input->setFont(Theme::textFont(14));
  m_input->setFixedHeight(kInputHeight);
  QPalette inputPalette = m_input->palette();
  inputPalette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 77));
  inputPalette.setColor(QPalette::Text, Qt::white);
  m_input->setPalette(inputPalette);
  // Fully rounded ends: the radius is half the field's height.
  m_input->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 51); color: white; border: none;"
                                        " border-radius: %1px; padding: 15px 52px 15px 20px; }")
                             .arg(kInputHeight / 2));
  connect(m_input, &QLineEdit::returnPressed, this, &ChatOverlay::submit);
  // The send button sits at the field's end, inside its rounded ground.
  auto* inside = new QHBoxLayout(m_input);
  inside->setContentsMargins(0, 0, 7, 0);
  inside->addStretch(1);
  m_send = new RoundIconButton(kSendIcon, QStringLiteral("Send"), QStringLiteral("quickChatSendButton"),
                               {.color = Theme::deepPurpleAccent, .hover = Theme::white(0.08), .disabled = Theme::disabledIcon},
                               m_input);
  connect(m_send, &QToolButton::clicked, this, [this] {
    if (m_notifier->sendAction() == QuickChatNotifier::SendAction::send) submit();
    else m_notifier->stop();
  });
  inside->addWidget(m_send, 0, Qt::AlignVCenter);
  row->addWidget(m_input, 1);
  column->addWidget(inputRow);
  setTabOrder(m_clear, m_input);
  setTabOrder(m_input, m_send);

  connect(m_model, &QuickChatListModel::rowResized, this,
          [this](int r) { emit m_delegate->sizeHintChanged(m_model->index(r)); });
  // The notifier lives as long as this window's instance; the connection ends
  // with the screen.
  connect(m_notifier.get(), &NotifierBase::changed, this, &ChatOverlay::refresh);
  refresh();
  m_input->setFocus();
}

ChatOverlay::~ChatOverlay() = default;

void ChatOverlay::refresh() {
  m_model->update(m_notifier->state(), m_notifier->isGenerating());
  m_stack->showState(m_model->rowCount() == 0 ? StatePane::State::empty : StatePane::State::content);
  drawSendButton();
  m_scroll->scrollToEnd();
}

void ChatOverlay::drawSendButton() {
  const QuickChatNotifier::SendAction action = m_notifier->sendAction();
  const bool stops = action != QuickChatNotifier::SendAction::send;
  const QString label = stops ? kStopLabel : kSendLabel;
  m_send->setText(icons::glyph(stops ? kStopIcon : kSendIcon));
  m_send->setToolTip(label);
  m_send->setAccessibleName(label);
  m_send->setEnabled(action != QuickChatNotifier::SendAction::stopping);
}

void ChatOverlay::submit() {
  const QString text = m_input->text();
  if (text.trimmed().isEmpty()) return;
  // A prompt sent while a reply runs is refused by the notifier; the field
  // empties all the same.
  m_notifier->sendMessage(text);
  m_input->clear();
  m_scroll->scrollToEnd();
}

}  // namespace vantrell
