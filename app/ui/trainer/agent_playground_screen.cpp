/*
 * Lets the user tune an agent's prompt and sampling values and chat with it, while the notifier
 * holds the state. The two build methods create the widgets and fill the editors once from that
 * state; after that, edits, sent messages and the reset go to the notifier. Its changed signal
 * leads back to refresh(), which redraws labels, busy state and conversation from the state. Since
 * refresh() uses widgets from both panels, both must be built before it first runs.
 */
#include "agent_playground_screen.h"

#include "trainer_parts.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "trainer/playground_notifier.h"
#include "trainer/trainer_providers.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/card_list.h"
#include "ui/common/icon_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/text_label.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrell {

namespace {
constexpr char16_t kClearAllIcon = icons::clearAll;
constexpr char16_t kSendIcon = icons::send;

// Slider positions are tenths: temperature 0.0 … 2.0 and top-P 0.1 … 1.0.
double temperatureAt(int position) { return position / 10.0; }
// Rounds rather than truncates, because a product such as value * 10 can land just below the whole
// number. 0.7 gives position 7, and temperatureAt(7) gives 0.7 again; a value between tenths moves
// to the nearest one.
int temperaturePosition(double value) { return int(std::lround(value * 10)); }
double topPAt(int position) { return (position + 1) / 10.0; }
// The inverse of topPAt(): 0.9 gives 9 - 1 = position 8, and (8 + 1) / 10 is 0.9 again. The shift
// by one keeps 0.0 off the scale, as position 0 already stands for 0.1.
int topPPosition(double value) { return int(std::lround(value * 10)) - 1; }
}  // namespace

// Shares ownership of the notifier, so it lives at least as long as the screen. The signal is
// connected after both panels exist, and the closing refresh() gives the labels their first text,
// which the build methods leave empty.
AgentPlaygroundScreen::AgentPlaygroundScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_playground(services.read(playgroundProvider)) {
  setObjectName(QStringLiteral("AgentPlaygroundScreen"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(24);
  row->addWidget(buildConfiguration(), 2);
  row->addWidget(buildConversation(), 3);
  connect(m_playground.get(), &NotifierBase::changed, this, &AgentPlaygroundScreen::refresh);
  refresh();
}

// Fills the prompt and both sliders from the current state and connects each of them afterwards,
// so that setting the starting values is not reported back as a user's edit. refresh() later
// updates the value labels but not these editors, so an edit cannot loop back into its own widget.
QWidget* AgentPlaygroundScreen::buildConfiguration() {
  QFrame* box = trainer::panel(QStringLiteral("playgroundConfigPanel"), this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  const PlaygroundState& s = m_playground->state();

  auto* head = new QHBoxLayout;
  head->addWidget(textLabel(QStringLiteral("Agent Configuration"), Qt::white, 18, true, box));
  head->addStretch(1);
  m_badge = new QLabel(box);
  m_badge->setObjectName(QStringLiteral("playgroundTokenBadge"));
  m_badge->setFont(Theme::textFont(12));
  // Radius 12, padding 10 beside and 4 above and below the text. A style
  // sheet drops a radius that does not fit the height at all (the corners
  // turn square), so a badge lower than 24 pixels gets round ends instead.
  constexpr int kBadgePadX = 10;
  constexpr int kBadgePadY = 4;
  // Text height plus both paddings plus the one-pixel border above and below. A font height of 13
  // gives 13 + 8 + 2 = 23, so the radius becomes 23 / 2 = 11; a height of 15 gives 25 and the full
  // 12.
  const int badgeHeight = QFontMetrics(m_badge->font()).height() + 2 * kBadgePadY + 2;
  const int badgeRadius = std::min(12, badgeHeight / 2);
  // One colour serves text, border and, at 20 percent opacity, the fill, so the three stay matched
  // if the accent changes.
  const QColor ink = Theme::deepPurpleAccent;
  // rgba(): a style sheet reads eight hex digits otherwise than QColor writes them.
  m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 20%); border: 1px solid %1;"
                                        " border-radius: %5px; padding: %6px %7px; }")
                             .arg(ink.name())
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue())
                             .arg(badgeRadius)
                             .arg(kBadgePadY)
                             .arg(kBadgePadX));
  head->addWidget(m_badge);
  column->addLayout(head);
  column->addSpacing(20);
  column->addWidget(textLabel(QStringLiteral("System Prompt (Persona & Rules)"), Theme::white(0.7), 14, false, box));
  column->addSpacing(8);
  m_systemPrompt = trainer::textArea(QStringLiteral("playgroundSystemPrompt"), QStringLiteral("System prompt"), 6, box);
  m_systemPrompt->setPlainText(s.systemPrompt);
  // The signal carries no text, so the whole prompt is read anew on each change. There is no save
  // step: every edit reaches the notifier at once.
  connect(m_systemPrompt, &QPlainTextEdit::textChanged, this,
          [this] { m_playground->updateSettings(m_systemPrompt->toPlainText()); });
  column->addWidget(m_systemPrompt);
  column->addSpacing(24);
  column->addWidget(textLabel(QStringLiteral("Hyper parameters"), Theme::white(0.7), 14, false, box));
  column->addSpacing(16);

  // Adds one line of caption, slider and value label. The label comes back through a reference to
  // the member pointer, which must be set before refresh() writes to it. The fixed widths of 100
  // and 36 make both sliders start and end at the same place, whatever the caption or number.
  auto sliderRow = [&](const QString& caption, QSlider* slider, QLabel*& value) {
    auto* line = new QHBoxLayout;
    QLabel* name = textLabel(caption, Qt::white, 14, false, box);
    name->setFixedWidth(100);
    line->addWidget(name);
    line->addWidget(slider, 1);
    value = textLabel({}, Qt::white, 14, true, box);
    value->setFixedWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(value);
    column->addLayout(line);
  };
  // 20 is the last position, which temperatureAt() turns into 2.0.
  m_temperature = trainer::slider(QStringLiteral("playgroundTemperature"), QStringLiteral("Temperature"), 20,
                                  Theme::orangeAccent, box);
  m_temperature->setValue(temperaturePosition(s.temperature));
  // The nullopt holds the prompt's place in the argument list, so that moving the slider passes on
  // a temperature and no new prompt.
  connect(m_temperature, &QSlider::valueChanged, this, [this](int position) {
    m_playground->updateSettings(std::nullopt, temperatureAt(position));
  });
  sliderRow(QStringLiteral("Temperature:"), m_temperature, m_temperatureValue);
  column->addSpacing(4);
  column->addWidget(textLabel(QStringLiteral("Low = Strict/Logical (for JSON/Code) | High = Creative/Random"),
                                   Theme::white(0.38), 12, false, box));
  column->addSpacing(16);
  // The last position 9 stands for (9 + 1) / 10 = 1.0.
  m_topP = trainer::slider(QStringLiteral("playgroundTopP"), QStringLiteral("Top-P"), 9, Theme::blueAccent, box);
  m_topP->setValue(topPPosition(s.topP));
  connect(m_topP, &QSlider::valueChanged, this,
          [this](int position) { m_playground->updateSettings(std::nullopt, std::nullopt, topPAt(position)); });
  sliderRow(QStringLiteral("Top-P:"), m_topP, m_topPValue);
  column->addStretch(1);

  auto* reset = new QPushButton(glyphIcon(kClearAllIcon, Theme::redAccent, 20), QStringLiteral("Reset Chat History"), box);
  reset->setObjectName(QStringLiteral("playgroundResetButton"));
  reset->setAccessibleName(QStringLiteral("Reset Chat History"));
  reset->setFont(Theme::textFont(14, true));
  reset->setCursor(Qt::PointingHandCursor);
  reset->setStyleSheet(Theme::styleSheet(u"QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                          " border-radius: 8px; padding: 10px; }"
                                          "QPushButton:hover, QPushButton:focus { background: @dangerHover; }")
                           .arg(Theme::redAccent.name()));
  // Nothing is removed from the list here; the panel follows when refresh() finds the messages
  // gone from the state.
  connect(reset, &QPushButton::clicked, this, [this] { m_playground->clearChat(); });
  column->addWidget(reset);
  return box;
}

// Builds the message area, the busy row and the input bar from top to bottom. The stretch on the
// message area gives it the spare height, and the one-pixel margin keeps the content off the
// panel's outermost edge.
QWidget* AgentPlaygroundScreen::buildConversation() {
  QFrame* box = trainer::panel(QStringLiteral("playgroundChatPanel"), this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  m_stack = new StatePane(box);
  QLabel* empty = textLabel(kEmptyText, Theme::white(0.38), 14, false, m_stack);
  empty->setObjectName(QStringLiteral("playgroundEmpty"));
  empty->setAlignment(Qt::AlignCenter);
  m_messageModel = new CardListModel(this);
  m_messages = new QListView(m_stack);
  m_messages->setObjectName(QStringLiteral("playgroundMessages"));
  m_messages->setAccessibleName(QStringLiteral("Conversation"));
  m_messages->setModel(m_messageModel);
  // A view does not take ownership of its delegate, so the list is also passed as the parent that
  // deletes it.
  m_messages->setItemDelegate(new CardDelegate(m_messageModel, m_messages));
  m_messages->setFrameShape(QFrame::NoFrame);
  // Long answers make tall cards; scrolling by pixel lets the user read through one instead of
  // jumping from card to card.
  m_messages->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_messages->setResizeMode(QListView::Adjust);
  m_messages->setSelectionMode(QAbstractItemView::NoSelection);
  m_messages->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The conversation keeps 16 pixels from the panel's edges.
  auto* listHolder = new QWidget(m_stack);
  auto* margins = new QVBoxLayout(listHolder);
  margins->setContentsMargins(16, 16, 16, 0);
  margins->addWidget(m_messages);
  m_stack->setPage(StatePane::State::empty, empty);
  m_stack->setPage(StatePane::State::content, listHolder);
  column->addWidget(m_stack, 1);

  // Sits below the stack rather than being one of its pages, so the conversation stays readable
  // while an answer is being generated.
  m_spinner = new BusySpinner(18, box);
  m_spinner->setObjectName(QStringLiteral("playgroundBusy"));
  auto* spinnerRow = new QHBoxLayout;
  spinnerRow->setContentsMargins(8, 8, 8, 8);
  spinnerRow->addWidget(m_spinner, 0, Qt::AlignHCenter);
  column->addLayout(spinnerRow);

  auto* bar = new QFrame(box);
  bar->setObjectName(QStringLiteral("playgroundInputBar"));
  bar->setStyleSheet(Theme::styleSheet(u"#playgroundInputBar { background: @inputBar; border-top: 1px solid %1;"
                                        " border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }")
                         .arg(Theme::panelBorder.name()));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 16, 16, 16);
  m_input = new QLineEdit(bar);
  m_input->setObjectName(QStringLiteral("playgroundInput"));
  m_input->setAccessibleName(QStringLiteral("Message"));
  m_input->setPlaceholderText(kHint);
  m_input->setFont(Theme::textFont(14));
  m_input->setStyleSheet(Theme::styleSheet(u"QLineEdit { background: transparent; color: white; border: none; }"
                                            "QLineEdit:disabled { color: @disabledText; }"));
  // Enter and the button lead to the same send(). refresh() disables both widgets during
  // generation, so send() needs no busy check of its own.
  connect(m_input, &QLineEdit::returnPressed, this, &AgentPlaygroundScreen::send);
  barRow->addWidget(m_input, 1);
  m_send = new RoundIconButton(kSendIcon, QStringLiteral("Send"), QStringLiteral("playgroundSendButton"),
                               {.color = Theme::deepPurpleAccent, .hover = Theme::white(0.08), .disabled = Theme::subtle},
                               bar);
  connect(m_send, &QToolButton::clicked, this, &AgentPlaygroundScreen::send);
  barRow->addWidget(m_send);
  column->addWidget(bar);
  return box;
}

// Takes a copy of the text before clearing the field, then starts the request and hands the task
// to detach() without waiting. The text goes on as typed, without trimming or a check for an empty
// line.
void AgentPlaygroundScreen::send() {
  const QString text = m_input->text();
  m_input->clear();
  auto sending = m_playground->sendMessage(text);
  detach(std::move(sending), this);
}

// Rebuilds everything shown from the state instead of applying differences, so it can run after
// any change, in any order, once the panels exist.
void AgentPlaygroundScreen::refresh() {
  const PlaygroundState& s = m_playground->state();
  m_badge->setText(tokenBadge(s.currentTokenCount));
  m_temperatureValue->setText(QString::number(s.temperature, 'f', 1));
  m_topPValue->setText(QString::number(s.topP, 'f', 1));
  m_spinner->setVisible(s.isGenerating);
  m_input->setEnabled(!s.isGenerating);
  m_send->setEnabled(!s.isGenerating);
  if (!s.isGenerating && !m_input->hasFocus() && isVisible()) m_input->setFocus();

  QList<Card> cards;
  for (const PromptTurn& turn : s.messages) {
    Card card;
    // Any role other than "user" is drawn on the left and announced as the agent.
    const bool user = turn.role == QLatin1String("user");
    card.side = user ? Card::Side::right : Card::Side::left;
    card.background = user ? Theme::deepPurpleAccent : Theme::field;
    card.windowShare = 0.4;
    card.radius = 12;
    card.padding = 12;
    card.spaceBelow = 12;
    card.lines.append({.left = {{.text = turn.content, .color = Qt::white}}});
    // Side and colour tell a sighted user who is speaking; the spoken text has to name the speaker
    // in words.
    card.accessibleText = (user ? QStringLiteral("You: ") : QStringLiteral("Agent: ")) + turn.content;
    cards.append(std::move(card));
  }
  // Must be read before setCards() replaces the rows, or the comparison below would never see
  // growth.
  const int before = m_messageModel->rowCount();
  m_messageModel->setCards(std::move(cards));
  m_stack->showState(s.messages.isEmpty() ? StatePane::State::empty : StatePane::State::content);
  // Scrolls only when rows were added: going from 4 to 5 jumps to the end, while a settings change
  // (5 to 5) or a reset (5 to 0) leaves the position alone. The zero timer waits for the event
  // loop so that the list can lay out the new rows first, and having the screen as context drops
  // the call if the screen is destroyed before then.
  if (m_messageModel->rowCount() > before)
    QTimer::singleShot(0, this, [this] { m_messages->scrollToBottom(); });
}

}  // namespace vantrell
