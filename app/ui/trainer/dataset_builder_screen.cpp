/*
 * Turns a chosen bookshelf and an instruction into question and answer pairs and saves them on
 * request. The notifier does the work and keeps the state; the screen starts or stops a run, and
 * refresh() redraws status, progress and pairs whenever the notifier or the list of bookshelves
 * changes. Export runs as a separate coroutine that may outlast the screen, so it holds the
 * notifier itself and checks that the screen still exists before posting a notice.
 */
#include "dataset_builder_screen.h"

#include "trainer_parts.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "trainer/dataset_builder_notifier.h"
#include "trainer/instruction_template.h"
#include "trainer/trainer_providers.h"
#include "ui/common/bottom_notice.h"
#include "ui/common/collection_chooser.h"
#include "ui/common/card_list.h"
#include "ui/common/icon_button.h"
#include "ui/common/text_label.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrell {

namespace {
constexpr char16_t kPlayIcon = icons::play;
constexpr char16_t kStopIcon = icons::stop;
constexpr char16_t kDownloadIcon = icons::exportFile;

// Shared by the run and export buttons. The %1 is filled by arg() after Theme::styleSheet() has
// handled the @ names. The disabled rule comes last because, among equally specific rules, a style
// sheet lets the later one win.
QString accentButtonStyle() {
  return Theme::styleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                            " padding: 10px 18px; }"
                            "QPushButton:hover { background: @builderButtonHover; }"
                            "QPushButton:focus { border: 2px solid white; }"
                            "QPushButton:disabled { background: @raised; color: @disabledText; }")
      .arg(Theme::deepPurpleAccent.name());
}

// A free function with parameters taken by value, so that the coroutine keeps its own copies
// across the suspension. The shared pointer keeps the notifier alive until the export ends, and
// the QPointer becomes null if the screen is destroyed meanwhile.
QCoro::Task<void> exportTo(std::shared_ptr<DatasetBuilderNotifier> builder, QPointer<QWidget> screen) {
  try {
    auto writing = builder->exportToJsonl();
    const std::optional<QString> path = co_await std::move(writing);
    // Without a path there is nothing to announce, so the export ends silently. The screen is
    // tested after the wait, not before, since it can disappear during it.
    if (path && screen)
      BottomNotice::post(screen, DatasetBuilderScreen::kSavedPrefix + *path,
                         {.kind = BottomNotice::Kind::success, .durationMs = 4000});
  } catch (const std::exception& e) {
    // Saying nothing would leave the user believing the file exists.
    if (screen)
      BottomNotice::post(screen, DatasetBuilderScreen::kExportFailedPrefix + errorText(e),
                         {.kind = BottomNotice::Kind::error, .durationMs = 6000});
  }
}

}  // namespace

// Builds the source panel, the heading with the export button and the pair list from top to
// bottom. The run button, status and count get no text here; the refresh() at the end supplies it,
// so it has to stay after the last widget.
DatasetBuilderScreen::DatasetBuilderScreen(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_builder(services.read(datasetBuilderProvider)) {
  setObjectName(QStringLiteral("DatasetBuilderScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);

  auto* title = textLabel(QStringLiteral("Synthetic Dataset Builder"), Qt::white, 32, false, this);
  column->addWidget(title);
  column->addSpacing(4);
  column->addWidget(textLabel(QStringLiteral("Convert document collections into JSONL training data."),
                                   Theme::white(0.54), 14, false, this));
  column->addSpacing(24);

  QFrame* box = trainer::panel(QStringLiteral("datasetSourcePanel"), this);
  auto* inside = new QVBoxLayout(box);
  inside->setContentsMargins(16, 16, 16, 16);
  inside->setSpacing(8);
  inside->addWidget(textLabel(QStringLiteral("1. Select Data Source (Bookshelf)"), Qt::white, 14, true, box));
  m_collections = trainer::collectionChooser(services, QStringLiteral("datasetShelf"),
                                    QStringLiteral("Error loading bookshelfs: "), true,
                                    QStringLiteral("No bookshelves found. Please create a bookshelf in the "
                                                   "Knowledge Base first."),
                                    box);
  inside->addWidget(m_collections);
  inside->addSpacing(8);
  auto* promptRow = new QHBoxLayout;
  promptRow->addWidget(textLabel(QStringLiteral("2. System Prompt (Instructions)"), Qt::white, 14, true, box));
  promptRow->addStretch(1);
  m_template = trainer::comboBox(QStringLiteral("datasetTemplate"), QStringLiteral("Instruction template"), box);
  m_template->setMinimumWidth(240);
  // Entries are added in the order of all(), so a row in the box is also an index into that list.
  // chooseTemplate() relies on this, and an entry inserted only here would shift its texts.
  for (const InstructionTemplate& t : InstructionTemplate::all()) m_template->addItem(t.label, t.key);
  // activated fires for a user's choice, not for changes made in code, and also when the current
  // entry is picked again. Picking the same template twice therefore restores its text after
  // edits.
  connect(m_template, &QComboBox::activated, this, &DatasetBuilderScreen::chooseTemplate);
  promptRow->addWidget(m_template);
  inside->addLayout(promptRow);
  m_instruction = trainer::textArea(QStringLiteral("datasetInstruction"), QStringLiteral("Instruction"), 4, box);
  // Matches the box, which selects its first entry when filled. first() needs a list that is not
  // empty.
  m_instruction->setPlainText(InstructionTemplate::all().first().text);
  inside->addWidget(m_instruction);
  inside->addSpacing(8);
  auto* runRow = new QHBoxLayout;
  m_run = new QPushButton(box);
  m_run->setObjectName(QStringLiteral("datasetRunButton"));
  m_run->setFont(Theme::textFont(14, true));
  m_run->setCursor(Qt::PointingHandCursor);
  m_run->setStyleSheet(accentButtonStyle());
  // One button both starts and cancels; run() decides by the state at the moment of the click.
  connect(m_run, &QPushButton::clicked, this, &DatasetBuilderScreen::run);
  runRow->addWidget(m_run);
  runRow->addSpacing(16);
  m_status = textLabel({}, Theme::greenAccent, 14, false, box);
  m_status->setObjectName(QStringLiteral("datasetStatus"));
  // The closing status may say why chunks gave nothing: it wraps rather than
  // widening the window.
  m_status->setWordWrap(true);
  runRow->addWidget(m_status, 1);
  inside->addLayout(runRow);
  m_progress = new QProgressBar(box);
  m_progress->setObjectName(QStringLiteral("datasetProgress"));
  m_progress->setAccessibleName(QStringLiteral("Progress"));
  // A progress bar counts in whole numbers, so the fraction in the state is scaled to thousandths:
  // 0.25 becomes 250. refresh() uses the same factor, and the two must change together.
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(4);
  m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                           "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                .arg(Theme::panelBorder.name(), Theme::deepPurpleAccent.name()));
  inside->addWidget(m_progress);
  column->addWidget(box);
  column->addSpacing(24);

  auto* pairsRow = new QHBoxLayout;
  m_count = textLabel({}, Qt::white, 18, true, this);
  m_count->setObjectName(QStringLiteral("datasetPairCount"));
  pairsRow->addWidget(m_count);
  pairsRow->addStretch(1);
  m_export = new QPushButton(glyphIcon(kDownloadIcon, Qt::white, 18), QStringLiteral("Export as JSONL"), this);
  m_export->setObjectName(QStringLiteral("datasetExportButton"));
  m_export->setAccessibleName(QStringLiteral("Export as JSONL"));
  m_export->setFont(Theme::textFont(14, true));
  m_export->setCursor(Qt::PointingHandCursor);
  m_export->setStyleSheet(accentButtonStyle());
  connect(m_export, &QPushButton::clicked, this, &DatasetBuilderScreen::exportPairs);
  pairsRow->addWidget(m_export);
  column->addLayout(pairsRow);
  column->addSpacing(12);

  m_pairModel = new CardListModel(this);
  m_pairs = new QListView(this);
  m_pairs->setObjectName(QStringLiteral("datasetPairs"));
  m_pairs->setAccessibleName(QStringLiteral("Generated pairs"));
  m_pairs->setModel(m_pairModel);
  // The list is the delegate's parent because setItemDelegate() does not take ownership.
  m_pairs->setItemDelegate(new CardDelegate(m_pairModel, m_pairs));
  m_pairs->setFrameShape(QFrame::NoFrame);
  m_pairs->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_pairs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the cards out again when the list is resized, so that they follow the new width.
  m_pairs->setResizeMode(QListView::Adjust);
  m_pairs->setSelectionMode(QAbstractItemView::NoSelection);
  m_pairs->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  column->addWidget(m_pairs, 1);

  connect(m_builder.get(), &NotifierBase::changed, this, &DatasetBuilderScreen::refresh);
  // The run button depends on whether there are bookshelves, which can change without any signal
  // from the notifier, so this second trigger is needed.
  connect(m_collections, &CollectionChooser::collectionsChanged, this, &DatasetBuilderScreen::refresh);
  refresh();
}

// Replaces the whole instruction, including anything the user typed. An index outside the list,
// such as the -1 Qt uses for no entry, leaves the text as it is.
void DatasetBuilderScreen::chooseTemplate(int index) {
  const QList<InstructionTemplate>& all = InstructionTemplate::all();
  if (index < 0 || index >= all.size()) return;
  m_instruction->setPlainText(all[index].text);
}

// Cancels when a run is active and otherwise starts one. The instruction is copied out of the
// editor at the start, so typing during a run does not affect it.
void DatasetBuilderScreen::run() {
  if (m_builder->state().isGenerating) {
    m_builder->stopGeneration();
    return;
  }
  // The chooser may have no choice to give; the click then does nothing.
  const std::optional<qint64> collection = m_collections->chosenId();
  if (!collection) return;
  auto running = m_builder->startGeneration(*collection, m_instruction->toPlainText());
  detach(std::move(running), this);
}

// The screen is passed twice: as the QPointer that exportTo() checks before posting, and as the
// second argument of detach().
void DatasetBuilderScreen::exportPairs() { detach(exportTo(m_builder, this), this); }

void DatasetBuilderScreen::refresh() {
  const DatasetBuilderState& s = m_builder->state();
  const bool active = s.isGenerating;
  m_run->setText(active ? kCancel : kStart);
  m_run->setAccessibleName(active ? kCancel : kStart);
  m_run->setIcon(glyphIcon(active ? kStopIcon : kPlayIcon, Qt::white, 20));
  // The running state is left out on purpose of the condition: the button has to stay clickable
  // during a run, when it serves as Cancel.
  m_run->setEnabled(m_collections->hasCollections());
  m_status->setText(s.currentStatus);
  m_progress->setVisible(active);
  m_progress->setValue(int(s.progress * 1000));
  m_count->setText(QStringLiteral("Generated pairs: ") + QString::number(s.generatedPairs.size()));
  // Needs one pair, not a finished run, so pairs made so far can be exported while more are being
  // generated.
  m_export->setEnabled(!s.generatedPairs.isEmpty());

  // The list is rebuilt from the state each time, with one card per pair in the same order;
  // reserve() avoids repeated growth as the number of pairs rises.
  QList<Card> cards;
  cards.reserve(s.generatedPairs.size());
  for (const DatasetPair& pair : s.generatedPairs) {
    Card card;
    card.background = Theme::field;
    card.spaceBelow = 8;
    card.lines.append({.left = {{.text = QStringLiteral("Q: ") + pair.instruction, .color = Theme::blueAccent,
                                 .bold = true}}});
    card.lines.append({.left = {{.text = QStringLiteral("A: ") + pair.output, .color = Theme::white(0.7)}},
                       .spaceAbove = 8});
    // Joins both lines into one text, so assistive tools get question and answer together.
    card.accessibleText = QStringLiteral("Q: ") + pair.instruction + QStringLiteral("\nA: ") + pair.output;
    cards.append(std::move(card));
  }
  m_pairModel->setCards(std::move(cards));
}

}  // namespace vantrell
