/*
 * Tries out document retrieval: the user picks a bookshelf, a number of chunks and a search term,
 * and sees which passages come back and how they were found. search() hands the request to the
 * notifier, whose changed signal brings refresh() to choose between spinner, error, empty hint and
 * results. The cards follow the order of the results in the state, which is how a clicked row
 * finds its document. The static helpers format single values and hold no state.
 */
#include "rag_tuner_screen.h"

#include "trainer_parts.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "trainer/rag_tuner_notifier.h"
#include "trainer/trainer_providers.h"
#include "platform/desktop/document_launcher.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/collection_chooser.h"
#include "ui/common/card_list.h"
#include "ui/common/icon_button.h"
#include "ui/common/round_icon_button.h"
#include "ui/common/state_pane.h"
#include "ui/common/text_label.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace vantrell {

namespace {
constexpr char16_t kSearchIcon = icons::search;
constexpr char16_t kDocumentIcon = icons::document;
}  // namespace

// Fixed to three decimals so that distances compare easily down the list: 0.41267 reads 0.413.
QString RagTunerScreen::distanceText(double distance) {
  return QStringLiteral("Distanz: ") + QString::number(distance, 'f', 3);
}

// A rank of 0 means that this way of searching did not find the passage. Ranks 2 and 5 give "Found
// by both: meaning #2, keywords #5"; with meaning at 0 only the keyword part remains. If both are
// 0 the result is empty, and refresh() then leaves the line out of the card.
QString RagTunerScreen::foundByText(const RagSearchResult& r) {
  const QString meaning = QStringLiteral("meaning #") + QString::number(r.meaningRank);
  const QString keywords = QStringLiteral("keywords #") + QString::number(r.keywordRank);
  if (r.meaningRank && r.keywordRank) return QStringLiteral("Found by both: ") + meaning + QStringLiteral(", ") + keywords;
  if (r.keywordRank) return QStringLiteral("Found by keywords: ") + keywords;
  if (r.meaningRank) return QStringLiteral("Found by meaning: ") + meaning;
  return {};
}

// Smaller is closer. The limit itself counts as far: 0.5 is orange, 0.499 green. The unrounded
// value decides, so 0.4996 is green although distanceText() shows it as 0.500.
QColor RagTunerScreen::distanceColor(double distance) {
  return distance < 0.5 ? Theme::greenAccent : Theme::orangeAccent;
}

// Adds up the token counts of the results: 350 and 420 give "Overall Context: ~770 Tokens". An
// empty list gives 0, which is not seen because refresh() hides the label then.
QString RagTunerScreen::overallText(const QList<RagSearchResult>& results) {
  qint64 sum = 0;
  for (const RagSearchResult& r : results) sum += r.tokenCount;
  return QStringLiteral("Overall Context: ~") + QString::number(sum) + QStringLiteral(" Tokens");
}

RagTunerScreen::RagTunerScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_tuner(services.read(ragTunerProvider)) {
  setObjectName(QStringLiteral("RagTunerScreen"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(24);
  // Has to exist before buildConfiguration(), which places it in the left panel.
  m_collections = trainer::collectionChooser(services, QStringLiteral("ragShelf"), QStringLiteral("Loading Error"),
                                             false, QStringLiteral("No bookshelf available."));
  row->addWidget(buildConfiguration(), 2);
  row->addWidget(buildResults(), 3);
  connect(m_tuner.get(), &NotifierBase::changed, this, &RagTunerScreen::refresh);
  refresh();
}

// Puts bookshelf, top-K and search field into the left panel. The stretch before the field pushes
// it to the bottom edge.
QWidget* RagTunerScreen::buildConfiguration() {
  QFrame* box = trainer::panel(QStringLiteral("ragConfigPanel"), this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  column->addWidget(textLabel(QStringLiteral("RAG Configuration"), Qt::white, 18, true, box));
  column->addSpacing(20);
  column->addWidget(textLabel(QStringLiteral("Target Database (Bookshelf)"), Theme::white(0.7), 14, false, box));
  column->addSpacing(8);
  // Makes the panel the owner of the chooser that the constructor created beforehand.
  m_collections->setParent(box);
  column->addWidget(m_collections);
  column->addSpacing(24);
  column->addWidget(textLabel(QStringLiteral("Top-K (Number of Chunks)"), Theme::white(0.7), 14, false, box));
  column->addSpacing(8);
  auto* line = new QHBoxLayout;
  // Positions 0 … 9 stand for 1 … 10 chunks.
  m_topK = trainer::slider(QStringLiteral("ragTopK"), QStringLiteral("Top-K"), 9, Theme::blueAccent, box);
  // The inverse of the position + 1 below: a top-K of 5 sits at position 4, and moving back there
  // reports 5. It is set before the signal is connected, so the starting value is not sent back to
  // the notifier.
  m_topK->setValue(m_tuner->state().topK - 1);
  connect(m_topK, &QSlider::valueChanged, this, [this](int position) { m_tuner->updateTopK(position + 1); });
  line->addWidget(m_topK, 1);
  m_topKValue = textLabel({}, Qt::white, 14, true, box);
  m_topKValue->setObjectName(QStringLiteral("ragTopKValue"));
  m_topKValue->setFixedWidth(28);
  m_topKValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(m_topKValue);
  column->addLayout(line);
  column->addSpacing(4);
  QLabel* hint = textLabel(QStringLiteral("More Chunks = More Context, but higher token costs for the LLM."),
                                Theme::white(0.38), 12, false, box);
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addStretch(1);

  m_query = new QLineEdit(box);
  m_query->setObjectName(QStringLiteral("ragQuery"));
  m_query->setAccessibleName(QStringLiteral("Search term"));
  m_query->setPlaceholderText(kHint);
  m_query->setFont(Theme::textFont(14));
  m_query->setMinimumHeight(44);
  // The right padding of 46 pixels keeps typed text from running under the search button, which
  // lies inside the field. A larger button needs more padding.
  m_query->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid black;"
                                        " border-radius: 4px; padding: 0 46px 0 10px; }"
                                        "QLineEdit:focus { border-color: %2; }")
                             .arg(Theme::field.name(), Theme::accent.name()));
  // Tells search() that Enter was the trigger, because the field stays enabled during a search and
  // needs the busy check there.
  connect(m_query, &QLineEdit::returnPressed, this, [this] { search(true); });
  // The layout belongs to the line edit itself, so the button moves with the field; the stretch
  // holds it at the right end.
  auto* inside = new QHBoxLayout(m_query);
  inside->setContentsMargins(0, 0, 4, 0);
  inside->addStretch(1);
  m_searchButton = new RoundIconButton(
      kSearchIcon, QStringLiteral("Search"), QStringLiteral("ragSearchButton"),
      {.color = Theme::deepPurpleAccent, .hover = Theme::white(0.08), .disabled = Theme::subtle}, m_query);
  connect(m_searchButton, &QToolButton::clicked, this, [this] { search(false); });
  inside->addWidget(m_searchButton, 0, Qt::AlignVCenter);
  column->addWidget(m_query);
  return box;
}

// Builds the heading with the token total, a divider and the stack of pages. Error, empty hint and
// result list are registered as pages here, and refresh() decides which one shows.
QWidget* RagTunerScreen::buildResults() {
  QFrame* box = trainer::panel(QStringLiteral("ragResultsPanel"), this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->addWidget(textLabel(QStringLiteral("Retrieval Results"), Qt::white, 18, true, box));
  head->addStretch(1);
  m_overall = textLabel({}, Theme::orangeAccent, 14, true, box);
  m_overall->setObjectName(QStringLiteral("ragOverall"));
  head->addWidget(m_overall);
  column->addLayout(head);
  auto* divider = new QFrame(box);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::css(Theme::white(0.24))));
  column->addSpacing(15);
  column->addWidget(divider);
  column->addSpacing(14);

  m_stack = new StatePane(box);
  m_stack->setSpinner(28, QStringLiteral("ragSearching"));
  m_error = textLabel({}, Theme::redAccent, 14, false, m_stack);
  m_error->setObjectName(QStringLiteral("ragError"));
  m_error->setWordWrap(true);
  m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Lets the user select the message with the mouse and copy it.
  m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QLabel* empty = textLabel(kEmptyText, Theme::white(0.38), 14, false, m_stack);
  empty->setObjectName(QStringLiteral("ragEmpty"));
  empty->setAlignment(Qt::AlignCenter);
  m_resultModel = new CardListModel(this);
  m_results = new QListView(m_stack);
  m_results->setObjectName(QStringLiteral("ragResults"));
  m_results->setAccessibleName(QStringLiteral("Retrieval results"));
  m_results->setModel(m_resultModel);
  m_results->setItemDelegate(new CardDelegate(m_resultModel, m_results));
  m_results->setFrameShape(QFrame::NoFrame);
  m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_results->setResizeMode(QListView::Adjust);
  m_results->setSelectionMode(QAbstractItemView::NoSelection);
  m_results->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_stack->setPage(StatePane::State::error, m_error);
  m_stack->setPage(StatePane::State::empty, empty);
  m_stack->setPage(StatePane::State::content, m_results);
  m_results->setToolTip(QStringLiteral("Click a result (or press Enter) to open its document"));
  // A click or Enter opens the hit's document, at its page where the viewer takes one.
  const auto openHit = [this](const QModelIndex& index) {
    const QList<RagSearchResult>& results = m_tuner->state().results;
    // The model changes only in refresh(), so a row could lie beyond the results in the state at
    // that moment; such a click is ignored.
    if (!index.isValid() || index.row() >= results.size()) return;
    const RagSearchResult& hit = results[index.row()];
    // The callback receives an empty text when there is nothing to report, so a notice appears
    // only for a problem.
    openSourceDocument(hit.documentPath, hit.page, this, [this](const QString& problem) {
      if (!problem.isEmpty()) BottomNotice::post(this, problem, {.kind = BottomNotice::Kind::error});
    });
  };
  // Enter activates; a click does too where the style says so, else it is
  // taken here (once, either way).
  connect(m_results, &QListView::activated, this, openHit);
  if (!m_results->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_results))
    connect(m_results, &QListView::clicked, this, openHit);
  column->addWidget(m_stack, 1);
  return box;
}

// Without a bookshelf there is nothing to search, so neither trigger does anything. The busy check
// applies to Enter alone, since refresh() already disables the button during a search. The term
// stays in the field so that it can be varied and tried again.
void RagTunerScreen::search(bool fromEnter) {
  if (!m_collections->hasCollections()) return;
  if (fromEnter && m_tuner->state().isSearching) return;
  // Top-K is not passed along: the slider has already given it to the notifier through
  // updateTopK().
  auto searching = m_tuner->performSearch(m_query->text(), *m_collections->chosenId());
  detach(std::move(searching), this);
}

// Redraws the whole screen from the state. Page, total and cards are set independently of each
// other, so the cards are renewed even while the spinner or an error covers them.
void RagTunerScreen::refresh() {
  const RagTunerState& s = m_tuner->state();
  m_topKValue->setText(QString::number(s.topK));
  m_searchButton->setEnabled(!s.isSearching);
  m_overall->setVisible(!s.results.isEmpty());
  m_overall->setText(overallText(s.results));
  // The order of the tests matters. Searching comes first, so an earlier error or earlier results
  // do not show during a new search. The error comes before the empty check, or a failure that
  // leaves no results would look like a search without hits.
  if (s.isSearching) {
    m_stack->showState(StatePane::State::loading);
  } else if (!s.errorMessage.isEmpty()) {
    m_error->setText(s.errorMessage);
    m_stack->showState(StatePane::State::error);
  } else if (s.results.isEmpty()) {
    m_stack->showState(StatePane::State::empty);
  } else {
    m_stack->showState(StatePane::State::content);
  }
  QList<Card> cards;
  // One card per result, in the order of the state; opening a hit depends on it.
  for (const RagSearchResult& r : s.results) {
    Card card;
    card.background = Theme::field;
    card.spaceBelow = 12;
    card.padding = 12;
    // The left side holds the document icon and the citation, falling back to the document's name
    // where there is no citation. The right side holds the distance in its colour and the
    // passage's own token count.
    card.lines.append({.left = {{.text = QString(QChar(kDocumentIcon)), .color = Theme::blueAccent, .pixelSize = 14,
                                 .icon = true},
                                {.text = r.citation.isEmpty() ? r.documentName : r.citation,
                                 .color = Theme::blueAccent,
                                 .pixelSize = 12,
                                 .bold = true}},
                       .right = {{.text = distanceText(r.distance), .color = distanceColor(r.distance), .pixelSize = 12},
                                 {.text = QStringLiteral("~") + QString::number(r.tokenCount) + QStringLiteral(" Tokens"),
                                  .color = Theme::white(0.54),
                                  .pixelSize = 12}}});
    const QString foundBy = foundByText(r);
    if (!foundBy.isEmpty())
      card.lines.append(
          {.left = {{.text = foundBy, .color = Theme::white(0.54), .pixelSize = 12}}, .spaceAbove = 4});
    card.lines.append({.left = {{.text = r.text, .color = Theme::white(0.7), .pixelSize = 14}}, .spaceAbove = 8});
    // Gives the card in reading order, without icon and token count, for example "Handbook,
    // Distanz: 0.413, Found by meaning: meaning #2: ..." followed by the passage. The comma before
    // the origin is added only when there is one.
    card.accessibleText = (r.citation.isEmpty() ? r.documentName : r.citation) + QStringLiteral(", ") +
                          distanceText(r.distance) + (foundBy.isEmpty() ? QString() : QStringLiteral(", ") + foundBy) +
                          QStringLiteral(": ") + r.text;
    cards.append(std::move(card));
  }
  m_resultModel->setCards(std::move(cards));
}

}  // namespace vantrell
