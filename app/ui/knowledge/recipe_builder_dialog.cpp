/*
 * Lets the user set how one file is cleaned and cut, and turns the choices into a recipe. The
 * dialog works on m_draft: the controls start from its values, their signals write each change
 * back, and confirm() builds the recipe from the draft without reading a widget. Cancel closes the
 * dialog without building one. Two helpers make the repeated rows, and showStrategy() shows the
 * part that fits the chosen strategy.
 */
#include "recipe_builder_dialog.h"

#include "ui/common/chevron_combo_box.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/icon_button.h"
#include "ui/common/text_label.h"
#include "ui/common/toggle_switch.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace vantrell {
namespace {

constexpr char16_t kTitleGlyph = icons::recipe;
// file_upload: the installed Material Icons font has no glyph at U+E13C,
// which would draw an empty box.
constexpr char16_t kImportGlyph = icons::fileUpload;

// The @ names mean nothing to Qt, so this text must go through Theme::styleSheet() before it is
// set on a widget.
const char* kFieldStyle =
    "QLineEdit, QComboBox { background-color: @background; color: white; border: 1px solid @divider;"
    "  border-radius: 4px; padding: 8px; selection-background-color: @accent; selection-color: @background; }"
    "QLineEdit:focus, QComboBox:focus { border-color: @accent; }"
    "QComboBox QAbstractItemView { background: @hover; color: white; border: 1px solid @divider;"
    "  selection-background-color: @accent; selection-color: @background; outline: none; }";

// The groove is 4 pixels high and the handle 16, so a margin of -6 above and below lets the handle
// stand out evenly: 4 + 6 + 6 = 16. A change to either height needs a new margin.
const char* kSliderStyle =
    "QSlider { background: transparent; border: none; min-height: 24px; }"
    "QSlider::groove:horizontal { height: 4px; background: @divider; border: none; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: @accent; border: none; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: @divider; border: none; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: @accent; width: 16px; height: 16px; margin: -6px 0;"
    "  border-radius: 8px; }"
    "QSlider::handle:horizontal:focus { border: 2px solid white; }";

QLabel* label(QWidget* parent, const QString& text, int size, bool bold, const QColor& colour = Qt::white) {
  return textLabel(text, colour, size, bold, parent);
}

}  // namespace

// Each control gets its value from the draft before its signal is connected, so building the
// dialog changes nothing in the draft. The width is fixed, which leaves only the height to follow
// the strategy.
RecipeBuilderDialog::RecipeBuilderDialog(const QString& fileName, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("recipeBuilderDialog"));
  setWindowTitle(QStringLiteral("Configure Ingestion Recipe"));
  setModal(true);
  setFixedWidth(kWidth);
  Theme::fillGround(*this, Theme::surface);
  setStyleSheet(Theme::styleSheet(kFieldStyle) + Theme::styleSheet(kSliderStyle));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);

  // Title: the glyph in the accent colour, the title, the file under it.
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(12);
  auto* glyph = new QLabel(QString(QChar(kTitleGlyph)), this);
  glyph->setFont(Theme::iconFont(28));
  QPalette accent = glyph->palette();
  accent.setColor(QPalette::WindowText, Theme::accent);
  glyph->setPalette(accent);
  titleRow->addWidget(glyph, 0, Qt::AlignTop);
  auto* titleColumn = new QVBoxLayout();
  titleColumn->setSpacing(2);
  QLabel* title = label(this, QStringLiteral("Configure Ingestion Recipe"), 20, true);
  title->setObjectName(QStringLiteral("recipeTitle"));
  titleColumn->addWidget(title);
  QLabel* file = label(this, QStringLiteral("File: ") + fileName, 13, false, Theme::muted);
  file->setObjectName(QStringLiteral("recipeFileName"));
  titleColumn->addWidget(file);
  titleRow->addLayout(titleColumn, 1);
  column->addLayout(titleRow);
  column->addSpacing(8);

  // Strategy.
  column->addWidget(label(this, QStringLiteral("Chunking Strategy"), 14, true));
  m_strategy = new ChevronComboBox(this);
  m_strategy->setObjectName(QStringLiteral("recipeStrategy"));
  m_strategy->setAccessibleName(QStringLiteral("Chunking Strategy"));
  m_strategy->setFont(Theme::textFont(14));
  m_strategy->setStyleSheet(Theme::styleSheet(kFieldStyle) + ChevronComboBox::dropDownStyle());
  for (ChunkingStrategy s : {ChunkingStrategy::fixedSize, ChunkingStrategy::regexHierarchical})
    m_strategy->addItem(chunkingStrategyLabel(s), int(s));
  // Uses the enum's number as the row, so the loop above must add the strategies in enum order,
  // counted from 0. The change handler further down reads the item data instead and does not
  // depend on the order.
  m_strategy->setCurrentIndex(int(m_draft.strategy));
  column->addWidget(m_strategy);
  column->addSpacing(4);

  // Cleaning switches.
  column->addWidget(switchRow(QStringLiteral("Remove empty Lines"), QStringLiteral("Removes blank lines after line breaks."),
                              m_draft.removeEmptyLines, QStringLiteral("recipeRemoveEmptyLines"),
                              [](RecipeDraft& d, bool on) { d.removeEmptyLines = on; }));
  column->addWidget(switchRow(QStringLiteral("Normalize Whitespaces"), QStringLiteral("Removes double spaces and tabs"),
                              m_draft.normalizeWhitespace, QStringLiteral("recipeNormalizeWhitespace"),
                              [](RecipeDraft& d, bool on) { d.normalizeWhitespace = on; }));
  column->addWidget(switchRow(QStringLiteral("To Lower Case"), QStringLiteral("Converts all text to lowercase"),
                              m_draft.toLowerCase, QStringLiteral("recipeToLowerCase"),
                              [](RecipeDraft& d, bool on) { d.toLowerCase = on; }));
  column->addSpacing(4);

  // Fixed size: the two sliders.
  m_sliders = new QWidget(this);
  // m_sliders must exist before the rows, since sliderRow() makes it their parent. Having one box
  // for each strategy's controls lets showStrategy() hide them all at once.
  auto* sliders = new QVBoxLayout(m_sliders);
  sliders->setContentsMargins(0, 0, 0, 0);
  sliders->setSpacing(8);
  sliders->addWidget(sliderRow(QStringLiteral("Max Chunk Size"), RecipeDraft::kChunkSizeRange, m_draft.chunkSize,
                               QStringLiteral("recipeChunkSize"), &m_chunkSize, &m_chunkSizeValue));
  sliders->addWidget(sliderRow(QStringLiteral("Overlap (Context Window)"), RecipeDraft::kOverlapRange,
                               m_draft.overlap, QStringLiteral("recipeOverlap"), &m_overlap, &m_overlapValue));
  // The slider counts positions, not sizes. The draft takes the position, and the label shows the
  // size the draft gives back, so the text agrees with the draft and not with the raw slider
  // number.
  connect(m_chunkSize, &QSlider::valueChanged, this, [this](int position) {
    m_draft.moveChunkSizeTo(position);
    m_chunkSizeValue->setText(QString::number(m_draft.shownChunkSize()));
  });
  connect(m_overlap, &QSlider::valueChanged, this, [this](int position) {
    m_draft.moveOverlapTo(position);
    m_overlapValue->setText(QString::number(m_draft.shownOverlap()));
  });
  column->addWidget(m_sliders);

  // Structured: the separator pattern.
  m_separatorBox = new QWidget(this);
  auto* separator = new QVBoxLayout(m_separatorBox);
  separator->setContentsMargins(0, 0, 0, 0);
  separator->setSpacing(8);
  separator->addWidget(label(m_separatorBox, QStringLiteral("Primary Separator (Regex)"), 14, true));
  m_separator = new QLineEdit(m_draft.separator, m_separatorBox);
  m_separator->setObjectName(QStringLiteral("recipeSeparator"));
  m_separator->setAccessibleName(QStringLiteral("Primary Separator (Regex)"));
  // The doubled backslashes put a visible \n in the hint, two characters to type and not a line
  // break.
  m_separator->setPlaceholderText(QStringLiteral("e.g. \\n\\n oder \\nDiagnose:\\n"));
  m_separator->setFont(Theme::textFont(14));
  separator->addWidget(m_separator);
  QLabel* tip = label(m_separatorBox,
                      QStringLiteral("Tip: The text is cleanly cut along these patterns to avoid breaking up logical "
                                     "blocks (e.g., individual lab values)."),
                      12, false, Theme::muted);
  tip->setWordWrap(true);
  separator->addWidget(tip);
  connect(m_separator, &QLineEdit::textChanged, this, [this](const QString& text) { m_draft.separator = text; });
  column->addWidget(m_separatorBox);

  // Connected only after both boxes exist: adding the first item to an empty combo box already
  // changes its current index, and showStrategy() would then reach for boxes not yet made.
  connect(m_strategy, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_draft.strategy = ChunkingStrategy(m_strategy->itemData(index).toInt());
    showStrategy();
  });

  column->addSpacing(8);
  auto* cancel = dialog_parts::button(*this, QStringLiteral("Cancel"), dialog_parts::ButtonLook::text,
                                      QStringLiteral("recipeCancel"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // "&&": a single "&" would underline the next letter as a shortcut.
  auto* import = dialog_parts::button(*this, QStringLiteral("Process && Import"), dialog_parts::ButtonLook::filled,
                                      QStringLiteral("recipeImport"));
  import->setAccessibleName(QStringLiteral("Process & Import"));
  import->setIcon(glyphIcon(kImportGlyph, Theme::background, 18));
  dialog_parts::addButtonRow(*column, {cancel, import});
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(import, &QPushButton::clicked, this, &RecipeBuilderDialog::confirm);

  showStrategy();
  // The switch is found by the object name it got through switchRow(). If the name changes in one
  // place only, findChild() returns null and the tab order is not set.
  setTabOrder(m_strategy, findChild<ToggleSwitch*>(QStringLiteral("recipeRemoveEmptyLines")));
  m_strategy->setFocus(Qt::OtherFocusReason);
}

// Builds a title, a subtitle and a switch for one yes-or-no field. The field is named by apply, a
// plain function pointer, so a lambda passed in must capture nothing; it gets the draft at each
// toggle.
QWidget* RecipeBuilderDialog::switchRow(const QString& title, const QString& subtitle, bool on,
                                        const QString& objectName, void (*apply)(RecipeDraft&, bool)) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(label(row, title, 14, false));
  texts->addWidget(label(row, subtitle, 12, false, Theme::muted));
  layout->addLayout(texts, 1);
  auto* toggle = new ToggleSwitch(row);
  toggle->setObjectName(objectName);
  toggle->setAccessibleName(title);
  toggle->setChecked(on);
  connect(toggle, &ToggleSwitch::toggled, this, [this, apply](bool checked) { apply(m_draft, checked); });
  layout->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

// Hands the slider and its value label back through the two pointers, so the caller can connect
// them only afterwards. The slider runs over whole positions: a lastPosition() of 20 gives 21
// stops, and the page step of 1 makes Page Up move one stop instead of Qt's usual 10. The label
// starts with the given value cut to a whole number, even when the handle can only stand near it.
QWidget* RecipeBuilderDialog::sliderRow(const QString& text, const SteppedRange& range, double value,
                                        const QString& objectName, QSlider** slider, QLabel** shown) {
  auto* row = new QWidget(m_sliders);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* head = new QHBoxLayout();
  head->addWidget(label(row, text, 14, true));
  head->addStretch(1);
  *shown = label(row, QString::number(int(value)), 14, false, Theme::accent);
  (*shown)->setObjectName(objectName + QStringLiteral("Value"));
  head->addWidget(*shown);
  layout->addLayout(head);
  *slider = new QSlider(Qt::Horizontal, row);
  (*slider)->setObjectName(objectName);
  (*slider)->setAccessibleName(text);
  (*slider)->setRange(0, range.lastPosition());
  (*slider)->setPageStep(1);
  (*slider)->setTickPosition(QSlider::NoTicks);
  (*slider)->setFocusPolicy(Qt::StrongFocus);
  {
    // The handle sits nearest to a value that is no position; the value holds
    // until the user moves it.
    const QSignalBlocker quiet(*slider);
    (*slider)->setValue(range.nearestPosition(value));
  }
  layout->addWidget(*slider);
  return row;
}

// A hidden box takes no room, and adjustSize() then fits the height to what remains. The hidden
// part's values stay in the draft, so switching to the separator and back keeps the slider
// settings.
void RecipeBuilderDialog::showStrategy() {
  const bool fixed = m_draft.strategy == ChunkingStrategy::fixedSize;
  m_sliders->setVisible(fixed);
  m_separatorBox->setVisible(!fixed);
  adjustSize();
}

// A second call finds m_recipe set and returns, so recipeBuilt goes out a single time. m_recipe is
// filled before the signal and before accept(), so a listener, or code waiting for finished,
// already finds the recipe.
void RecipeBuilderDialog::confirm() {
  if (m_recipe) return;
  m_recipe = m_draft.build();
  emit recipeBuilt(*m_recipe);
  accept();
}

}  // namespace vantrell
