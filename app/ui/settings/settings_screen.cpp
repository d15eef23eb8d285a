/*
 * Builds one scrollable column of controls and keeps it in step with two notifiers, one for the
 * settings record and one for the model files. A user's change goes to a setter of the settings
 * notifier; when either notifier signals a change, refresh reads both states again and writes them
 * into the widgets, with signals blocked so that nothing is written back. buildCard has to run
 * before the first refresh, since it creates the widgets refresh uses. Picking a model file runs
 * as a detached coroutine that holds the page through a QPointer and tests it after a wait before
 * touching the page.
 */
#include "settings_screen.h"

#include "engine_choice_panel.h"
#include "settings_row.h"
#include "settings_choices.h"

#include "ai/ai_providers.h"
#include "ai/server_health_notifier.h"
#include "ai/embedder_dimensions.h"
#include "knowledge/reembed_job.h"
#include "core/detach.h"
#include "core/service_container.h"
#include "knowledge/model_files_notifier.h"
#include "platform/file_dialogs.h"
#include "settings/prompt_format.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "ui/common/confirm_dialog.h"
#include "ui/common/icon_button.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace vantrell {
namespace {

namespace choices = settings_choices;

constexpr char16_t kFolderIcon = icons::folder;
constexpr char16_t kWarningIcon = icons::warningFilled;
const QColor kRedAccent = Theme::redAccent;
const QColor kGreenAccent = Theme::greenAccent;
const QString kGgufFilter = QStringLiteral("GGUF models (*.gguf)");
// Off while the embedding model is being replaced: the glyph reads as off.
const QString kFolderStyle =
    Theme::styleSheet(u"QToolButton { color: @accent; } QToolButton:disabled { color: @disabledIcon; }");

// The right padding of 28 px keeps the shown text clear of the 26 px arrow area.
const QString kComboStyle = Theme::styleSheet(
    u"QComboBox { background-color: @control; color: white; border: 1px solid @border; border-radius: 6px;"
    " padding: 5px 28px 5px 10px; min-width: 220px; }"
    "QComboBox:focus { border-color: @accent; }"
    "QComboBox:disabled { color: @knobDisabled; background-color: @bubbleDark; }"
    "QComboBox::drop-down { border: none; width: 26px; }"
    "QComboBox::down-arrow { image: url(:/icons/ExpandMore.svg); width: 18px; height: 18px; }"
    "QComboBox QAbstractItemView { background-color: @control; color: white; selection-background-color: @raised;"
    " selection-color: white; border: 1px solid @border; outline: 0; }");

// The handle is taller than the groove, so negative margins centre it: 4 px of groove plus 6 px
// above and below make the 16 px of the handle. With focus the 2 px border is added outside the
// content, so 12 + 2 + 2 keeps the handle at 16 px and it does not jump.
const QString kSliderStyle = Theme::styleSheet(
    u"QSlider::groove:horizontal { height: 4px; background: @raised; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: @accent; width: 16px; height: 16px; margin: -6px 0;"
    " border-radius: 8px; }"
    "QSlider::handle:horizontal:focus { border: 2px solid white; width: 12px; height: 12px; }");

const QString kSpinStyle = Theme::styleSheet(
    u"QSpinBox { background-color: @control; color: white; border: 1px solid @border; border-radius: 6px;"
    " padding: 5px 10px; }"
    "QSpinBox:focus { border-color: @accent; }");

// The visible line is the frame's background, one pixel high, so the frame's own border is turned
// off.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(Theme::styleSheet(u"background-color: @border; border: none;"));
  return line;
}

// In a row the slider takes the spare width, so a label that grew with its text would shrink the
// slider. The minimum of 44 px and the right alignment keep both steady when, say, 9 becomes 10.
QLabel* valueLabel(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setMinimumWidth(44);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFont(Theme::textFont(14, true));
  return label;
}

// Selects the entry holding `value`; a stored value that is no entry (set by
// hand or by an older version) is shown as an extra entry of its own.
template <typename T>
void selectValue(QComboBox* box, const T& value, const QString& extraText) {
  // findData gives -1 when no entry holds the value. The entry added then stays in the box, so the
  // next refresh with the same value finds it instead of adding a second one, and it can still be
  // chosen after the setting has moved on.
  int index = box->findData(QVariant::fromValue(value));
  if (index < 0) {
    box->addItem(extraText, QVariant::fromValue(value));
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

}  // namespace

// The container is kept by reference and read again whenever a pick starts, so it must outlive the
// page. Both notifiers are shared pointers and are set before the body runs, because buildCard
// hands them to the engine panels and connects controls to them.
SettingsScreen::SettingsScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent),
      m_services(container),
      m_settings(container.read(settingsProvider)),
      m_files(container.read(modelFilesProvider)) {
  setObjectName(QStringLiteral("SettingsScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  // Lets the page take the width of the scroll area, so the stretched controls and wrapped notes
  // follow the window's size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);

  auto* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("settingsPage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("System Settings"), page);
  title->setObjectName(QStringLiteral("settingsTitle"));
  title->setFont(Theme::textFont(32));
  column->addWidget(title);
  column->addSpacing(24);
  column->addWidget(buildCard());
  column->addStretch(1);
  scroll->setWidget(page);

  // Either notifier leads to the same full refresh, since some widgets depend on both states: the
  // template note, for one, needs the chosen format and the result of the file check.
  connect(m_settings.get(), &NotifierBase::changed, this, &SettingsScreen::refresh);
  connect(m_files.get(), &NotifierBase::changed, this, &SettingsScreen::refresh);
  // The warning on the vector dimension follows the embedder's load.
  m_services.listen(embedderProvider, this,
                    [this] { QMetaObject::invokeMethod(this, &SettingsScreen::refresh, Qt::QueuedConnection); });
  // The signals report later changes, so the state that exists now has to be read once by hand.
  refresh();
}

SettingsScreen::~SettingsScreen() = default;

// Qt also sends this event when a minimised window is restored, so the recheck is not limited to
// switching pages. A change it signals comes back through refresh.
void SettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The files may have been moved or replaced while the page was away.
  m_files->recheck();
}

// Creates the controls in the order they appear and connects them, but gives them no stored
// values: those come from refresh. Some controls set their range here, which has to happen before
// they are connected.
QWidget* SettingsScreen::buildCard() {
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("settingsCard"));
  // The rule names this one frame by its object name. A style sheet also reaches child widgets,
  // and QLabel is a QFrame, so a plain QFrame rule would draw the card's border around the labels
  // too.
  card->setStyleSheet(Theme::styleSheet(
      u"QFrame#settingsCard { background-color: @surface; border: 1px solid @border; border-radius: 12px; }"));
  auto* rows = new QVBoxLayout(card);
  // One pixel on each side keeps the rows and dividers from painting over the card's border.
  rows->setContentsMargins(1, 1, 1, 1);
  rows->setSpacing(0);

  // Group 1: the language model and how it samples.
  rows->addWidget(new EngineChoicePanel(EngineChoicePanel::Kind::language, QStringLiteral("settingsLlm"), m_settings,
                                        m_services.read(serverHealthProvider), card));
  // refresh hides the whole row through this button's parent widget, so the button has to sit
  // directly in the row and not in a box of its own.
  m_pickModel = new IconButton(kFolderIcon, QStringLiteral("Choose the language model file"),
                               QStringLiteral("settingsPickModel"), card);
  m_pickModel->setStyleSheet(kFolderStyle);
  connect(m_pickModel, &QToolButton::clicked, this, &SettingsScreen::pickLanguageModel);
  // pathControl fills in the two label members through its reference parameters; showStatus writes
  // to them later.
  rows->addWidget(row(QStringLiteral("Language Model Path"),
                      pathControl(QStringLiteral("settingsModel"), m_modelFile, m_modelStatus), m_pickModel));

  // Each entry carries the format's index as its data, so neither storing nor selecting a format
  // depends on its place in the list.
  m_promptFormat = dropDown(QStringLiteral("settingsPromptFormat"), QStringLiteral("Prompt Template"));
  for (PromptFormat format : allPromptFormats())
    m_promptFormat->addItem(promptFormatLabel(format), promptFormatIndex(format));
  // activated comes when the user picks an entry, not when setCurrentIndex is called, so showing a
  // stored format does not count as a choice.
  connect(m_promptFormat, &QComboBox::activated, this, [this](int index) {
    m_settings->setPromptFormat(promptFormatFromIndex(m_promptFormat->itemData(index).toLongLong()));
  });
  rows->addWidget(row(QStringLiteral("Prompt Template"), m_promptFormat));
  m_promptFormatNote = new QLabel(kNoOwnTemplateNote, card);
  m_promptFormatNote->setObjectName(QStringLiteral("settingsPromptFormatNote"));
  m_promptFormatNote->setWordWrap(true);
  m_promptFormatNote->setFont(Theme::textFont(13));
  // The left padding of 232 px lines the note up with the controls: 20 px of row margin, 200 px of
  // label and 12 px of spacing.
  m_promptFormatNote->setStyleSheet(
      QStringLiteral("color: %1; padding: 0 20px 10px 232px;").arg(Theme::orangeAccent.name()));
  m_promptFormatNote->hide();
  rows->addWidget(m_promptFormatNote);
  m_serverTemplateNote = new QLabel(kServerTemplateNote, card);
  m_serverTemplateNote->setObjectName(QStringLiteral("settingsServerTemplateNote"));
  m_serverTemplateNote->setWordWrap(true);
  m_serverTemplateNote->setFont(Theme::textFont(13));
  m_serverTemplateNote->setStyleSheet(QStringLiteral("color: %1; padding: 0 20px 10px 232px;").arg(Theme::muted.name()));
  m_serverTemplateNote->hide();
  rows->addWidget(m_serverTemplateNote);

  m_contextWindow = dropDown(QStringLiteral("settingsContextWindow"), QStringLiteral("Context Window"));
  for (const auto& [text, tokens] : choices::contextWindows()) m_contextWindow->addItem(text, tokens);
  // Takes the value from the entry's data rather than from its position, so the extra entry that
  // selectValue may have added at the end works like the others.
  connect(m_contextWindow, &QComboBox::activated, this,
          [this](int index) { m_settings->setContextWindow(m_contextWindow->itemData(index).toLongLong()); });
  rows->addWidget(row(QStringLiteral("Context Window"), m_contextWindow));

  m_temperature = slider(QStringLiteral("settingsTemperature"), choices::kTemperature.positions);
  m_temperature->setAccessibleName(QStringLiteral("Temperature (creativity)"));
  m_temperatureValue = valueLabel(QStringLiteral("settingsTemperatureValue"), card);
  // valueChanged comes at each step of a drag, so the setter is called many times on the way.
  // Position 700 of 1500 gives 0.0 + 1.5 * 700 / 1500 = 0.7. The label is not written here: it
  // follows the record in refresh.
  connect(m_temperature, &QSlider::valueChanged, this,
          [this](int p) { m_settings->setTemperature(choices::kTemperature.value(p)); });
  rows->addWidget(row(QStringLiteral("Temperature (creativity)"), m_temperature, m_temperatureValue));

  m_repeatPenalty = slider(QStringLiteral("settingsRepeatPenalty"), choices::kRepeatPenalty.positions);
  m_repeatPenalty->setAccessibleName(QStringLiteral("Repeat Penalty"));
  m_repeatPenaltyValue = valueLabel(QStringLiteral("settingsRepeatPenaltyValue"), card);
  // This scale starts at 1.0, so position 100 of 1000 means 1.0 + 1.0 * 100 / 1000 = 1.1.
  connect(m_repeatPenalty, &QSlider::valueChanged, this,
          [this](int p) { m_settings->setRepeatPenalty(choices::kRepeatPenalty.value(p)); });
  rows->addWidget(row(QStringLiteral("Repeat Penalty"), m_repeatPenalty, m_repeatPenaltyValue));

  // Whole numbers need no SliderScale: the position is the value itself. The range of 1 to 100 has
  // to match the clamp in refresh.
  m_topK = slider(QStringLiteral("settingsTopK"), 100, 1);
  m_topK->setAccessibleName(QStringLiteral("Top K (most likely tokens)"));
  m_topKValue = valueLabel(QStringLiteral("settingsTopKValue"), card);
  connect(m_topK, &QSlider::valueChanged, this, [this](int p) { m_settings->setTopK(p); });
  rows->addWidget(row(QStringLiteral("Top K (most likely tokens)"), m_topK, m_topKValue));

  m_topP = slider(QStringLiteral("settingsTopP"), choices::kTopP.positions);
  m_topP->setAccessibleName(QStringLiteral("Top P (cumulative probability)"));
  m_topPValue = valueLabel(QStringLiteral("settingsTopPValue"), card);
  // The range of 2.0 is cut into 2000 positions, a step of 0.001, so position 900 writes 0.9.
  connect(m_topP, &QSlider::valueChanged, this, [this](int p) { m_settings->setTopP(choices::kTopP.value(p)); });
  rows->addWidget(row(QStringLiteral("Top P (cumulative probability)"), m_topP, m_topPValue));

  // Group 2: the embedding model.
  rows->addWidget(divider(card));
  rows->addWidget(new EngineChoicePanel(EngineChoicePanel::Kind::embedding, QStringLiteral("settingsEmbed"), m_settings,
                                        m_services.read(serverHealthProvider), card));
  m_pickEmbedder = new IconButton(kFolderIcon, QStringLiteral("Change the embedding model"),
                                  QStringLiteral("settingsPickEmbedder"), card);
  m_pickEmbedder->setStyleSheet(kFolderStyle);
  // This button goes through changeEmbeddingModel and not straight to the notifier, because
  // another embedding model may first need the user's answer about the stored vectors.
  connect(m_pickEmbedder, &QToolButton::clicked, this, &SettingsScreen::changeEmbeddingModel);
  rows->addWidget(row(QStringLiteral("Embedding Model Path"),
                      pathControl(QStringLiteral("settingsEmbedder"), m_embedderFile, m_embedderStatus),
                      m_pickEmbedder));
  // A hidden widget takes no room in the layout, so the panel leaves no gap under the path row
  // until there is progress to show.
  rows->addWidget(buildReembedPanel(card));

  m_dimension = dropDown(QStringLiteral("settingsDimension"), QStringLiteral("Vector Dimension"));
  for (const auto& [text, dimension] : choices::vectorDimensions()) m_dimension->addItem(text, dimension);
  // Writes the preference alone. Whether the loaded model agrees with it is worked out in refresh,
  // which shows the warning below if it does not.
  connect(m_dimension, &QComboBox::activated, this,
          [this](int index) { m_settings->setEmbedderDimension(m_dimension->itemData(index).toLongLong()); });
  rows->addWidget(row(QStringLiteral("Vector Dimension"), m_dimension));
  // Has no text yet: refresh writes it together with the two lengths once they differ.
  m_dimensionWarning = new QLabel(card);
  m_dimensionWarning->setObjectName(QStringLiteral("settingsDimensionWarning"));
  m_dimensionWarning->setWordWrap(true);
  m_dimensionWarning->setFont(Theme::textFont(13));
  m_dimensionWarning->setStyleSheet(QStringLiteral("color: %1; padding: 0 20px 10px 232px;").arg(Theme::orangeAccent.name()));
  m_dimensionWarning->hide();
  rows->addWidget(m_dimensionWarning);

  m_searchMode = dropDown(QStringLiteral("settingsSearchMode"), QStringLiteral("Search"));
  for (SearchMode mode : allSearchModes()) m_searchMode->addItem(searchModeLabel(mode), searchModeIndex(mode));
  connect(m_searchMode, &QComboBox::activated, this, [this](int index) {
    m_settings->setSearchMode(searchModeFromIndex(m_searchMode->itemData(index).toLongLong()));
  });
  rows->addWidget(row(QStringLiteral("Search"), m_searchMode));

  // Group 3: dictation.
  rows->addWidget(divider(card));
  m_language = dropDown(QStringLiteral("settingsLanguage"), QStringLiteral("Dictation Language"));
  for (const auto& [text, locale] : choices::dictationLanguages()) m_language->addItem(text, locale);
  // The data here is text, not a number, so it is read with toString.
  connect(m_language, &QComboBox::activated, this,
          [this](int index) { m_settings->setSttLanguage(m_language->itemData(index).toString()); });
  rows->addWidget(row(QStringLiteral("Dictation Language"), m_language));

  // Group 4: recorded runs. The two bounds are taken together, so either box
  // writes both from the record.
  rows->addWidget(divider(card));
  auto* heading = new QLabel(QStringLiteral("Recorded runs"), card);
  heading->setObjectName(QStringLiteral("settingsRunsHeading"));
  heading->setFont(Theme::textFont(14, true));
  heading->setStyleSheet(Theme::styleSheet(u"color: @muted;"));
  heading->setContentsMargins(20, 14, 20, 0);
  rows->addWidget(heading);
  m_runsKept = amount(QStringLiteral("settingsRunsKept"), QStringLiteral("Runs kept per workflow"), 1000000);
  connect(m_runsKept, &QSpinBox::editingFinished, this, [this] {
    // editingFinished also comes when the box loses focus with nothing typed. An equal value is
    // dropped here, so that passing through the box writes nothing.
    if (m_runsKept->value() == m_settings->state().runsKeptPerWorkflow) return;
    m_settings->setRunRetention(m_runsKept->value(), m_settings->state().runValuesMegabytes);
  });
  rows->addWidget(row(QStringLiteral("Runs kept per workflow"), m_runsKept));
  m_runValuesMb = amount(QStringLiteral("settingsRunValuesMb"), QStringLiteral("Recorded values (MB)"), 1000000);
  connect(m_runValuesMb, &QSpinBox::editingFinished, this, [this] {
    // The comparison is with the record, not with what was shown. A record outside the box's range
    // is shown clamped and so counts as different: a stored 0 appears as 1, and leaving the box
    // then passes 1 to the setter.
    if (m_runValuesMb->value() == m_settings->state().runValuesMegabytes) return;
    m_settings->setRunRetention(m_settings->state().runsKeptPerWorkflow, m_runValuesMb->value());
  });
  rows->addWidget(row(QStringLiteral("Recorded values (MB)"), m_runValuesMb));
  return card;
}

// Builds the panel and leaves it hidden; from then on refreshReembed alone decides which of its
// parts are seen. The pointers it sets are used by the first refresh, so the panel is built even
// when no job exists.
QWidget* SettingsScreen::buildReembedPanel(QWidget* parent) {
  m_reembed = new QWidget(parent);
  m_reembed->setObjectName(QStringLiteral("settingsReembed"));
  auto* line = new QHBoxLayout(m_reembed);
  // Under the embedding model's control: past the 200-pixel label column.
  line->setContentsMargins(20 + 200 + 12, 0, 20, 12);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  m_reembedText = new QLabel(m_reembed);
  m_reembedText->setObjectName(QStringLiteral("settingsReembedText"));
  m_reembedText->setWordWrap(true);
  // Plain text shows characters such as < as they are instead of reading them as markup.
  m_reembedText->setTextFormat(Qt::PlainText);
  m_reembedText->setFont(Theme::textFont(13));
  texts->addWidget(m_reembedText);
  m_reembedBar = new QProgressBar(m_reembed);
  m_reembedBar->setObjectName(QStringLiteral("settingsReembedProgress"));
  m_reembedBar->setAccessibleName(QStringLiteral("Re-embedding progress"));
  // QProgressBar counts in integers, so the share of work done is shown in thousandths.
  // refreshReembed multiplies by the same 1000.
  m_reembedBar->setRange(0, 1000);
  m_reembedBar->setTextVisible(false);
  m_reembedBar->setFixedHeight(4);
  m_reembedBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                             "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                  .arg(Theme::border.name(), Theme::accent.name()));
  texts->addWidget(m_reembedBar);
  // The texts take the spare width, which gives the wrapped label room and keeps Cancel at its
  // natural size on the right.
  line->addLayout(texts, 1);
  m_reembedCancel = new QPushButton(QStringLiteral("Cancel"), m_reembed);
  m_reembedCancel->setObjectName(QStringLiteral("settingsReembedCancel"));
  m_reembedCancel->setAccessibleName(QStringLiteral("Cancel the re-embedding"));
  m_reembedCancel->setFont(Theme::textFont(13, true));
  m_reembedCancel->setCursor(Qt::PointingHandCursor);
  // Theme::styleSheet resolves the @ names and leaves %1 in place; arg then puts the same red into
  // both the text and the border.
  m_reembedCancel->setStyleSheet(Theme::styleSheet(u"QPushButton { color: %1; background: transparent; border: 1px"
                                                    " solid %1;"
                                                    " border-radius: 6px; padding: 6px 14px; }"
                                                    "QPushButton:hover, QPushButton:focus { background: @dangerHover; }")
                                     .arg(Theme::redAccent.name()));
  // Only passes the request on. The panel stays as it is until the notifier signals a new phase.
  connect(m_reembedCancel, &QPushButton::clicked, this, [this] { m_files->cancelReembedding(); });
  line->addWidget(m_reembedCancel, 0, Qt::AlignVCenter);
  m_reembed->hide();
  return m_reembed;
}

// The row and its control start as children of the page. Adding a widget to a layout moves it
// under the widget that owns the layout, so the control ends up in the row and the row in the
// card, and Qt deletes them along with it.
QWidget* SettingsScreen::row(const QString& label, QWidget* control, QWidget* trailing) {
  return settingsRow(this, label, control, trailing);
}

// The caller needs the box for the row and the two labels for later updates, so the labels come
// back through references to the pointers. The object names are built from one stem: settingsModel
// gives settingsModelFile and settingsModelStatus.
QWidget* SettingsScreen::pathControl(const QString& name, QLabel*& file, QLabel*& status) {
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  file = new QLabel(box);
  file->setObjectName(name + QStringLiteral("File"));
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(file);
  status = new QLabel(box);
  status->setObjectName(name + QStringLiteral("Status"));
  status->setWordWrap(true);
  status->setTextFormat(Qt::PlainText);
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status->setFont(Theme::textFont(12));
  column->addWidget(status);
  return box;
}

// The minimum comes last because it has a default: the scaled sliders start at 0, and Top K passes
// 1.
QSlider* SettingsScreen::slider(const QString& name, int maximum, int minimum) {
  auto* s = new QSlider(Qt::Horizontal, this);
  s->setObjectName(name);
  // With a minimum of 1 this moves the value up from 0 and emits valueChanged. The callers connect
  // after this method returns, so that first move does not reach a setter.
  s->setRange(minimum, maximum);
  // Takes focus by click as well as by Tab, so the arrow keys work right after the handle was
  // clicked.
  s->setFocusPolicy(Qt::StrongFocus);
  s->setStyleSheet(kSliderStyle);
  s->setCursor(Qt::PointingHandCursor);
  return s;
}

QComboBox* SettingsScreen::dropDown(const QString& name, const QString& accessibleName) {
  auto* box = new QComboBox(this);
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  box->setStyleSheet(kComboStyle);
  box->setCursor(Qt::PointingHandCursor);
  // Lets the box grow when selectValue adds an entry that is longer than the listed ones.
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The row stretches the control; a drop-down stays its natural width.
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

QSpinBox* SettingsScreen::amount(const QString& name, const QString& accessibleName, int maximum) {
  auto* box = new QSpinBox(this);
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  // Nothing kept at all would leave the run history empty: one is the least.
  box->setRange(1, maximum);
  // Without the arrows the number is typed or stepped with the keys, and it is stored when editing
  // ends rather than at each step.
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  box->setMinimumWidth(120);
  // settingsRow tests for this policy: a fixed control keeps its width and is followed by empty
  // space.
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  box->setStyleSheet(kSpinStyle);
  return box;
}

// Copies both states into the widgets from scratch, so it can be called at any time and any number
// of times. It must write nothing back, or one change would set off the next.
void SettingsScreen::refresh() {
  const SettingsState& s = m_settings->state();
  const ModelFilesState& files = m_files->state();
  showStatus(m_modelFile, m_modelStatus, s.modelPath, QStringLiteral("⚠️ No Model selected (Please select GGUF)"),
             m_files->languageModelLine());
  showStatus(m_embedderFile, m_embedderStatus, s.embeddingModelPath, QStringLiteral("⚠️ No Embedder selected"),
             m_files->embeddingModelLine());

  // The blockers last until the end of the function, so they also cover the sliders set at the
  // bottom. Without them a slider would write its rounded position back: a stored temperature of
  // 0.7004 gives position 700, which would be saved as 0.7. The widgets still repaint, as that
  // does not depend on their signals.
  const QSignalBlocker blockers[] = {QSignalBlocker(m_promptFormat), QSignalBlocker(m_contextWindow),
                                     QSignalBlocker(m_temperature), QSignalBlocker(m_repeatPenalty),
                                     QSignalBlocker(m_topK),        QSignalBlocker(m_topP),
                                     QSignalBlocker(m_dimension),   QSignalBlocker(m_language),
                                     QSignalBlocker(m_searchMode),  QSignalBlocker(m_runsKept),
                                     QSignalBlocker(m_runValuesMb)};
  // The box is filled from allPromptFormats, so no extra entry is made here; an index found in no
  // entry would leave the box with nothing selected.
  m_promptFormat->setCurrentIndex(m_promptFormat->findData(promptFormatIndex(s.promptFormat)));
  // Known only once the file has been checked: no note while it is.
  const bool served = s.languageEngine.useServer;
  m_promptFormat->setEnabled(!served);
  // The model files matter only to the engines of this computer.
  m_pickModel->parentWidget()->setVisible(!served);
  // The parent is the whole row, since the row's layout has taken the button in. Label, path and
  // button therefore vanish together. The two engines are tested apart, so one may run on a server
  // while the other runs here.
  m_pickEmbedder->parentWidget()->setVisible(!s.embeddingEngine.useServer);
  m_serverTemplateNote->setVisible(served);
  // All four conditions are needed: the engine is local, the model's own template is chosen, the
  // file was found to load, and it brings no template. As this needs the opposite of served, the
  // two notes are not shown together.
  m_promptFormatNote->setVisible(!served && s.promptFormat == PromptFormat::autoFromModel &&
                                 files.languageModel.check == ModelFileStatus::Check::loads &&
                                 !files.languageModel.hasChatTemplate);
  // A size that is in no entry is shown as its bare number.
  selectValue(m_contextWindow, s.contextWindow, QString::number(s.contextWindow));
  selectValue(m_dimension, s.embedderDimension, QString::number(s.embedderDimension));
  selectValue(m_language, s.sttLanguage, s.sttLanguage);
  m_searchMode->setCurrentIndex(m_searchMode->findData(searchModeIndex(s.searchMode)));
  // Not while one is being typed in: the record catches up when it is left.
  if (!m_runsKept->hasFocus()) m_runsKept->setValue(int(std::clamp<qint64>(s.runsKeptPerWorkflow, 1, 1000000)));
  // The clamp works on 64 bits before the cast to int, so a huge record is not cut off: 5000000000
  // becomes 1000000, not some remainder.
  if (!m_runValuesMb->hasFocus())
    m_runValuesMb->setValue(int(std::clamp<qint64>(s.runValuesMegabytes, 1, 1000000)));

  // loaded is dereferenced below on the strength of differ(), which must therefore be true only
  // when a loaded length exists.
  const EmbedderDimensions dimensions = m_files->embedderDimensions();
  m_dimensionWarning->setVisible(dimensions.differ());
  if (dimensions.differ())
    m_dimensionWarning->setText(
        QStringLiteral("⚠️ The chosen embedding model gives %1-dimension vectors, not %2: the knowledge base takes "
                       "the model's length.")
            .arg(*dimensions.loaded)
            .arg(dimensions.preference));
  refreshReembed();

  // The handle and the label can disagree on purpose: position clamps to the scale, while the
  // label shows the record. A stored 2.0 puts the handle at the end, position 1500, and still
  // reads 2.0.
  m_temperature->setValue(choices::kTemperature.position(s.temperature));
  m_temperatureValue->setText(QString::number(s.temperature, 'f', 1));
  // Two decimals here, against one for the temperature: 1.15 sits at position 150 and reads 1.15.
  m_repeatPenalty->setValue(choices::kRepeatPenalty.position(s.repeatPenalty));
  m_repeatPenaltyValue->setText(QString::number(s.repeatPenalty, 'f', 2));
  // The same rule as for the scaled sliders: a stored 250 puts the handle at 100, and the label
  // says 250.
  m_topK->setValue(int(std::clamp<qint64>(s.topK, 1, 100)));
  m_topKValue->setText(QString::number(s.topK));
  m_topP->setValue(choices::kTopP.position(s.topP));
  m_topPValue->setText(QString::number(s.topP, 'f', 1));
}

// Shows the state of the re-embedding job. The panel stays after the job has ended, to tell how it
// went, while the bar and Cancel are there only as long as it runs.
void SettingsScreen::refreshReembed() {
  const ReembedProgress& p = m_files->state().reembedding;
  // Keeps the button in step with the test at the start of changeEmbeddingModel, so a click that
  // would be ignored is not offered.
  m_pickEmbedder->setEnabled(m_files->canChangeEmbedder());
  m_reembed->setVisible(p.phase != ReembedProgress::Phase::none);
  m_reembedText->setText(ReembedJob::describe(p));
  m_reembedBar->setVisible(p.isRunning());
  // The cast drops the fraction: a share of 0.2567 gives 256.
  m_reembedBar->setValue(int(ReembedJob::share(p) * 1000));
  m_reembedCancel->setVisible(p.isRunning());
  // Muted remains for a phase that is neither running, finished nor failed.
  QColor colour = Theme::muted;
  if (p.phase == ReembedProgress::Phase::finished) colour = kGreenAccent;
  if (p.phase == ReembedProgress::Phase::failed) colour = kRedAccent;
  if (p.isRunning()) colour = Qt::white;
  m_reembedText->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

// Serves both model rows. The upper label names the chosen file or says that none is chosen; the
// lower one carries the notifier's line about it, and its colour does not depend on the path.
void SettingsScreen::showStatus(QLabel* file, QLabel* status, const QString& path, const QString& missingText,
                                const ModelFileLine& line) {
  if (path.isEmpty()) {
    file->setText(missingText);
    // Without a language model nothing works, so its warning is the louder one.
    file->setFont(Theme::textFont(14, file == m_modelFile));
    file->setStyleSheet(QStringLiteral("color: %1;").arg(kRedAccent.name()));
  } else {
    file->setText(choices::fileName(path));
    // The font is set again in this branch because the label may still carry the bold one from
    // when no model was chosen.
    file->setFont(Theme::textFont(14));
    file->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::muted.name()));
  }
  // The label shows just the file name, so the tooltip gives the full path. An empty path clears
  // the tooltip.
  file->setToolTip(path);

  // Red is the starting point, so a tone that is neither muted nor good is shown as a problem.
  QColor colour = kRedAccent;
  if (line.tone == ModelFileLine::Tone::muted) colour = Theme::muted;
  if (line.tone == ModelFileLine::Tone::good) colour = kGreenAccent;
  status->setText(line.text);
  // An empty line is hidden so that it takes no height under the file name.
  status->setVisible(!line.text.isEmpty());
  status->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

// Asks for a file and hands it to the notifier without blocking the page. m_picking is shared with
// changeEmbeddingModel, so while one pick is under way, a click on either button does nothing.
void SettingsScreen::pickLanguageModel() {
  if (m_picking) return;
  m_picking = true;
  // The lambda captures nothing: the page, the dialogs and the notifier come in as parameters,
  // which are copied into the coroutine's own frame. Captures would belong to the temporary lambda
  // object, which is gone by the time the coroutine resumes after a wait.
  detach(
      [](QPointer<SettingsScreen> self, std::shared_ptr<FileDialogs> dialogs,
         std::shared_ptr<ModelFilesNotifier> files) -> QCoro::Task<void> {
        QCoro::Task<QString> asking = dialogs->openFile(QStringLiteral("Choose the language model"), kGgufFilter);
        const QString path = co_await std::move(asking);
        // No path means no choice was made: the flag is released and the current model stays.
        if (path.isEmpty()) {
          if (self) self->m_picking = false;
          co_return;
        }
        QCoro::Task<bool> choosing = files->chooseLanguageModel(path);
        // m_picking stays set during this wait too, so no second pick starts before the first has
        // been dealt with. The result is not used here; the page takes what it shows from the
        // notifier's state.
        co_await std::move(choosing);
        // The page may have been destroyed during the wait, which turns the QPointer null.
        if (self) self->m_picking = false;
      }(QPointer<SettingsScreen>(this), m_services.read(fileDialogsProvider), m_files),
      this);
}

// Works in three steps: choose a file, let the notifier compare it with the current model, and ask
// the user only if it differs. The answer then selects between chooseEmbeddingModel, reembedWith
// and no change.
void SettingsScreen::changeEmbeddingModel() {
  // The test is repeated here because the button's state is only as fresh as the last refresh.
  if (m_picking || !m_files->canChangeEmbedder()) return;
  m_picking = true;
  // The file comes first: only a model that differs from the current one
  // calls for the question (and the same one picked again changes nothing).
  detach(
      [](QPointer<SettingsScreen> self, std::shared_ptr<FileDialogs> dialogs,
         std::shared_ptr<ModelFilesNotifier> files) -> QCoro::Task<void> {
        // Releases the flag on each way out of the coroutine; a path that skipped it would leave
        // both pick buttons without effect. The reference to self is valid because both live in
        // the coroutine's frame.
        auto done = [&self] {
          if (self) self->m_picking = false;
        };
        QCoro::Task<QString> asking = dialogs->openFile(QStringLiteral("Choose the embedding model"), kGgufFilter);
        const QString path = co_await std::move(asking);
        // Without the page there is nothing to act as the dialog's parent, so the pick ends here
        // as it does for an empty path.
        if (path.isEmpty() || !self) {
          done();
          co_return;
        }
        QCoro::Task<ModelFilesNotifier::EmbedderPick> picking = files->pickEmbeddingModel(path);
        const ModelFilesNotifier::EmbedderPick pick = co_await std::move(picking);
        // Any result other than differs ends the pick without a question.
        if (pick != ModelFilesNotifier::EmbedderPick::differs || !self) {
          done();
          co_return;
        }
        auto* dialog = new ConfirmDialog({.title = kWipeTitle,
                                          .text = kWipeText,
                                          .confirmText = QStringLiteral("Yes, change Model"),
                                          .cancelText = QStringLiteral("Cancel"),
                                          .destructive = true,
                                          .titleIcon = kWarningIcon,
                                          .titleIconColor = kRedAccent,
                                          .alternativeText = kKeepText,
                                          .alternativeNote = kKeepNote,
                                          .cancelLook = dialog_parts::ButtonLook::quietText,
                                          .confirmLook = dialog_parts::ButtonLook::redAccent},
                                         self);
        // The label is looked up by object name. If there is none, the dialog keeps its usual
        // colours.
        if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("dialogText")))
          text->setStyleSheet(Theme::styleSheet(u"color: @muted;"));
        if (auto* note = dialog->findChild<QLabel*>(QStringLiteral("dialogAlternativeText")))
          note->setStyleSheet(Theme::styleSheet(u"color: @muted;"));
        // The answer arrives queued on the dialog: it must outlive its
        // closing until then, so it is deleted here, not when it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // open returns at once, unlike exec, so the coroutine can wait for the answer without a
        // nested event loop. The user cannot answer before the wait below is set up.
        dialog->open();
        auto answering = qCoro(dialog, &QDialog::finished);
        const int answer = co_await std::move(answering);
        // Leaves the deletion to the event loop, so the dialog is not destroyed while one of its
        // own signals may still be on the stack. The answer has already been copied.
        dialog->deleteLater();
        // The re-embedding shows its own progress below the row; the page
        // offers no other pick meanwhile.
        done();
        // An answer that is neither of these two, such as Cancel or Escape, changes nothing. Both
        // branches use files and path rather than the page, so they do not need it to exist any
        // longer.
        if (answer == QDialog::Accepted) {
          QCoro::Task<bool> choosing = files->chooseEmbeddingModel(path);
          co_await std::move(choosing);
        } else if (answer == ConfirmDialog::kAlternative) {
          QCoro::Task<bool> reembedding = files->reembedWith(path);
          co_await std::move(reembedding);
        }
      }(QPointer<SettingsScreen>(this), m_services.read(fileDialogsProvider), m_files),
      this);
}

}  // namespace vantrell
