/*
 * Builds the settings form of one node card from the rows that NodeSettingsForm describes for the
 * node's type, and keeps controls and data in step both ways. An edit goes from the control's
 * signal to write(), which updates the panel's own copy of the node and then the history. A change
 * from outside comes in through showNode(), which replaces that copy and refreshes the controls
 * from it with the text editors' signals blocked, so that showing a value does not count as an
 * edit. The builders register text and choice controls in m_texts and m_choices, the lists this
 * refresh walks.
 */
#include "node_settings_panel.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include "core/service_container.h"
#include "ui/common/collection_chooser.h"
#include "workflow/editor/workflow_history.h"
#include "workflow/nodes/crypto_utils.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vantrell {

namespace {

using Kind = SettingsField::Kind;

constexpr int kFieldFont = 12;
constexpr char16_t kLinkIcon = icons::link;
constexpr char16_t kArrowIcon = icons::arrowForward;
constexpr char16_t kDropDownIcon = icons::dropDown;
const QColor kErrorRed = Theme::redAccent;
const QColor kEngineGreen = Theme::greenAccent;

QFont fieldFont(bool monospace) {
  if (!monospace) return Theme::textFont(kFieldFont);
  // The system's fixed font comes in a size of its own, so it is set to the size the other fields
  // use.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(kFieldFont);
  return f;
}

// Filled, borderless fields on the card's body; the focused one is outlined
// in the editor's accent.
const char* kStyle =
    "QLineEdit, QPlainTextEdit, QComboBox {"
    "  background: @surface; color: white; border: 1px solid @surface; border-radius: 6px;"
    "  selection-background-color: @deepPurpleAccent; selection-color: white; }"
    "QLineEdit { padding: 3px 6px; }"
    "QPlainTextEdit { padding: 1px 2px; }"
    "QComboBox { padding: 3px 6px; }"
    "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: @deepPurpleAccent; }"
    "QComboBox { padding-right: 22px; }"
    "QComboBox::drop-down { border: none; width: 22px; }"
    "QComboBox::down-arrow { image: none; }"
    "QComboBox QAbstractItemView { background: @hover; color: white; border: 1px solid @panelBorder;"
    "  selection-background-color: @deepPurpleAccent; outline: none; }"
    "QProgressBar { background: @surface; border: none; }"
    "QProgressBar::chunk { background: @deepPurpleAccent; }";

// A key of "model" gives "field_model". The object name depends on the key alone, so it stays the
// same when a label or hint is reworded.
QString widgetName(const SettingsField& field) { return QStringLiteral("field_") + field.key; }

// A choice list with the icon font's drop-down arrow (the style sheet leaves
// the box without one).
class ChoiceBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setPen(isEnabled() ? Theme::muted : Theme::border);
    p.setFont(Theme::iconFont(18));
    // Drawn after the base class so that the arrow lies on top. The 22 pixels match the right
    // padding and drop-down width in kStyle: in a box 256 wide the arrow's area covers 234 to 253,
    // which leaves 2 pixels free at the edge. Change these numbers together.
    p.drawText(QRect(width() - 22, 0, 20, height()), Qt::AlignCenter, icons::glyph(kDropDownIcon));
  }
};

}  // namespace

bool NodeSettingsPanel::hasSettings(const QString& type) { return NodeSettingsForm::hasSettings(type); }

// The rows are laid out once, for the type the node has now; showNode() later changes values but
// adds or removes no control. The services are held by reference and read again while the user
// types, so the container must outlive the panel.
NodeSettingsPanel::NodeSettingsPanel(const WorkflowNode& node, std::shared_ptr<WorkflowHistory> history,
                                     ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_node(node), m_history(std::move(history)), m_services(services) {
  setObjectName(QStringLiteral("nodeSettingsPanel"));
  setAccessibleName(node.name + QStringLiteral(" settings"));
  setFixedWidth(kWidth);
  // Painted like the card body it sits on, so the proxy on the canvas shows no seam.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Theme::field);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::PlaceholderText, Theme::muted);
  setPalette(p);
  setStyleSheet(Theme::styleSheet(kStyle));
  setFont(Theme::textFont(kFieldFont));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QList<SettingsRow>* rows = NodeSettingsForm::rowsFor(node.type);
  // A type without a form leaves an empty panel. showNode() still works on it, as both lists are
  // empty and m_collections is null.
  if (!rows) return;
  for (const SettingsRow& row : *rows) {
    // A lone field goes straight into the column and takes the full width; its stretch is not
    // used.
    if (row.fields.size() == 1) {
      column->addWidget(buildField(row.fields.first()));
      continue;
    }
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    for (qsizetype i = 0; i < row.fields.size(); ++i) {
      // Arrows stand only between fields, never before the first: three fields get two arrows.
      if (i > 0 && row.arrowBetween) {
        auto* arrow = new QLabel(icons::glyph(kArrowIcon), this);
        arrow->setFont(Theme::iconFont(16));
        QPalette ap = arrow->palette();
        ap.setColor(QPalette::WindowText, Theme::muted);
        arrow->setPalette(ap);
        line->addWidget(arrow);
      }
      // The stretch shares out the line's width: fields with 2 and 1 get about two thirds and one
      // third of what is free.
      line->addWidget(buildField(row.fields[i]), row.fields[i].stretch);
    }
    column->addLayout(line);
  }
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind that
// is not handled here. Until it has a case, such a kind would be drawn as an info box.
QWidget* NodeSettingsPanel::buildField(const SettingsField& field) {
  switch (field.kind) {
    case Kind::text:
      return buildText(field);
    case Kind::choice:
      return buildChoice(field);
    case Kind::password:
      return buildPassword(field);
    case Kind::collections:
      return buildCollections(field);
    case Kind::info:
      break;
  }
  return buildInfo(field);
}

QWidget* NodeSettingsPanel::buildText(const SettingsField& field) {
  const QString shown = NodeSettingsForm::shownText(m_node.data, field);
  // Copied because the connected lambda runs long after this call, when the reference to the field
  // may be gone.
  const QString key = field.key;
  if (field.lines > 1) {
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(widgetName(field));
    edit->setAccessibleName(field.hint);
    edit->setPlaceholderText(field.hint);
    edit->setFont(fieldFont(field.monospace));
    // Tab moves on to the next control instead of putting a tab character into the text.
    edit->setTabChangesFocus(true);
    edit->setPlainText(shown);
    m_texts.append(TextField{field, nullptr, edit});
    const int lineHeight = edit->fontMetrics().lineSpacing();
    // Shows exactly the given number of lines. The last 4 pixels are the 1 pixel of border and 1
    // of padding above and below that kStyle sets. Three lines of 15 with a document margin of 4
    // give 45 + 8 + 4 = 57.
    edit->setFixedHeight(field.lines * lineHeight + 2 * int(edit->document()->documentMargin()) + 4);
    // Connected after the first text is set: only the user's edits are written.
    connect(edit, &QPlainTextEdit::textChanged, this,
            [this, edit, key] { write(key, edit->toPlainText().toStdString()); });
    return edit;
  }
  auto* edit = new QLineEdit(shown, this);
  edit->setObjectName(widgetName(field));
  edit->setAccessibleName(field.hint);
  edit->setPlaceholderText(field.hint);
  edit->setFont(fieldFont(field.monospace));
  if (field.numeric) edit->setInputMethodHints(Qt::ImhDigitsOnly);
  // Setting the text leaves the cursor at its end, which would scroll a long value so that its
  // beginning is hidden.
  edit->setCursorPosition(0);
  m_texts.append(TextField{field, edit, nullptr});
  // textChanged, not textEdited: assistive technology and voice input set
  // the whole text, and that is the user's edit too.
  connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& text) { write(key, text.toStdString()); });
  return edit;
}

QWidget* NodeSettingsPanel::buildChoice(const SettingsField& field) {
  auto* box = new ChoiceBox(this);
  box->setObjectName(widgetName(field));
  box->setAccessibleName(field.label);
  box->setToolTip(field.label);
  box->setFont(fieldFont(false));
  // The label is what the user reads; the value travels along as item data and is what gets
  // stored.
  for (const SettingsField::Option& option : field.options) box->addItem(option.label, option.value);
  m_choices.append(Choice{field, box});
  const QString key = field.key;
  // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex(), so
  // showing the stored option below writes nothing. It is also sent when the same option is picked
  // again, which writes the same value once more.
  connect(box, &QComboBox::activated, this, [this, box, key](int index) {
    if (index < 0) return;  // a choice of nothing
    write(key, box->itemData(index).toString().toStdString());
  });
  box->setCurrentIndex(NodeSettingsForm::shownOption(m_node.data, field));
  return box;
}

QWidget* NodeSettingsPanel::buildPassword(const SettingsField& field) {
  // Stays unset when the stored value cannot be decrypted or reading it throws. That differs from
  // a password that was read and is empty: only the unset case brings up the unreadable hint.
  std::optional<QString> shown;
  try {
    shown = NodeSettingsForm::shownPassword(m_node.data, *m_services.read(cryptoProvider));
  } catch (const std::exception&) {
    // No key to read it with: the card is still drawn, the field shows the hint.
  }
  auto* edit = new QLineEdit(shown.value_or(QString()), this);
  edit->setObjectName(widgetName(field));
  edit->setAccessibleName(field.hint);
  edit->setEchoMode(QLineEdit::Password);
  edit->setFont(fieldFont(false));
  // A value stored with another key (or damaged) is not shown, and not
  // overwritten either until the user types a new one.
  edit->setPlaceholderText(shown ? field.hint : kUnreadablePasswordHint);
  if (!shown) edit->setToolTip(kUnreadablePasswordHint);
  m_texts.append(TextField{field, edit, nullptr});
  const QString key = field.key;
  // Connected after the first text is in place, so opening the form does not encrypt and store the
  // value anew. From then on each change encrypts the whole text, and only the encrypted form
  // reaches the node data and the history.
  connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& text) {
    write(key, m_services.read(cryptoProvider)->encrypt(text).toStdString());
  });
  return edit;
}

QWidget* NodeSettingsPanel::buildCollections(const SettingsField& field) {
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(field.hint, box);
  caption->setObjectName(QStringLiteral("shelfCaption"));
  QPalette cp = caption->palette();
  cp.setColor(QPalette::WindowText, Theme::muted);
  caption->setPalette(cp);
  column->addWidget(caption);

  auto* collectionBox = new ChoiceBox;
  collectionBox->setObjectName(widgetName(field));
  collectionBox->setAccessibleName(field.hint);
  collectionBox->setToolTip(field.label);
  collectionBox->setFont(fieldFont(false));
  // Kept in a member because showNode() refreshes the chooser apart from the other lists. There is
  // one such pointer, so a form can have one field of this kind; a second would take its place and
  // the first would no longer be refreshed.
  m_collections = new CollectionChooser(m_services, collectionBox,
                                   {.loadingName = QStringLiteral("shelfLoading"),
                                    .errorName = QStringLiteral("shelfProblem"),
                                    .busy = CollectionChooser::Busy::bar,
                                    .errorText = QStringLiteral("DB Error"),
                                    .errorColor = kErrorRed,
                                    .emptyText = QStringLiteral("No Bookshelfs"),
                                    .emptyColor = kErrorRed,
                                    .textSize = 0,
                                    .wrap = false,
                                    .elideWidth = kWidth - 44,  // less the padding and the drop-down arrow
                                    .fallBackToFirst = true},
                                   box);
  column->addWidget(m_collections);
  // The stored id stays as it is until the user picks one: a vanished shelf
  // shows the first one without writing it.
  connect(m_collections, &CollectionChooser::picked, this, [this](std::optional<qint64> id) {
    // Nothing is stored when the pick carries no id. The key is fixed here and is not taken from
    // the field.
    if (id) write(QStringLiteral("collectionId"), *id);
  });
  // Needs m_collections, so it comes after the chooser is made.
  showCollections();
  return box;
}

// A fixed notice with no value behind it: it is registered in neither list, and showNode() leaves
// it as it was built.
QWidget* NodeSettingsPanel::buildInfo(const SettingsField& field) {
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("engineInfo"));
  box->setAttribute(Qt::WA_StyledBackground);
  // The #engineInfo selector keeps background and border on the box itself; a bare rule would be
  // inherited by the labels inside and frame them too. Alpha counts to 255 here, so 26 is about 10
  // percent and 77 about 30.
  box->setStyleSheet(QStringLiteral("#engineInfo { background: rgba(105, 240, 174, 26); border: 1px solid "
                                    "rgba(105, 240, 174, 77); border-radius: 6px; }"));
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(8, 6, 8, 6);
  line->setSpacing(6);
  auto* icon = new QLabel(icons::glyph(kLinkIcon), box);
  icon->setFont(Theme::iconFont(16));
  auto* text = new QLabel(field.hint, box);
  text->setObjectName(QStringLiteral("engineInfoText"));
  text->setFont(Theme::textFont(kFieldFont, true));
  for (QLabel* label : {icon, text}) {
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, kEngineGreen);
    label->setPalette(lp);
  }
  line->addWidget(icon);
  line->addWidget(text, 1);
  return box;
}

void NodeSettingsPanel::write(const QString& key, const nlohmann::ordered_json& value) {
  // Kept in step with what the editor stores, so a redraw before the card
  // hands the node back shows the new value.
  m_node.data[key.toStdString()] = value;
  m_history->updateNodeData(m_node.id, key, value);
}

void NodeSettingsPanel::showNode(const WorkflowNode& node) {
  // Must come first: the refreshes below read m_node, not the argument.
  m_node = node;
  showTexts();
  showChoices();
  if (m_collections) showCollections();
}

void NodeSettingsPanel::showTexts() {
  // Typing writes each keystroke before the node comes back here, so a text
  // that differs from the data was changed from outside: the field takes the
  // stored value, or the next keystroke would write the stale text back and
  // Save would store something other than what is shown.
  for (const TextField& text : std::as_const(m_texts)) {
    // Passwords are compared as plain text, after decryption, since the field holds plain text and
    // the node data does not.
    if (text.field.kind == Kind::password) {
      std::optional<QString> shown;
      try {
        shown = NodeSettingsForm::shownPassword(m_node.data, *m_services.read(cryptoProvider));
      } catch (const std::exception&) {
        // No key to read it with: the field keeps what it holds.
        continue;
      }
      // Hint and tooltip are set on each pass, so the unreadable notice goes away once a readable
      // value is stored and comes back if an undo restores the old one.
      text.line->setPlaceholderText(shown ? text.field.hint : kUnreadablePasswordHint);
      text.line->setToolTip(shown ? QString() : kUnreadablePasswordHint);
      const QString wanted = shown.value_or(QString());
      if (text.line->text() == wanted) continue;
      // Without the blocker, setText() would send textChanged, and the value just read from the
      // node would be encrypted and written to the history as a new edit.
      const QSignalBlocker quiet(text.line);
      text.line->setText(wanted);
      continue;
    }
    const QString wanted = NodeSettingsForm::shownText(m_node.data, text.field);
    if (text.line) {
      if (text.line->text() == wanted) continue;
      const QSignalBlocker quiet(text.line);
      // A focused field keeps its cursor, cut to the new length: at position 9, a new text of 4
      // characters puts it at 4. Other fields go back to the start, as when they were built.
      const int cursor = text.line->hasFocus() ? text.line->cursorPosition() : 0;
      text.line->setText(wanted);
      text.line->setCursorPosition(std::min(cursor, int(wanted.size())));
    } else {
      if (text.block->toPlainText() == wanted) continue;
      const QSignalBlocker quiet(text.block);
      text.block->setPlainText(wanted);
    }
  }
}

void NodeSettingsPanel::showChoices() {
  for (const Choice& choice : std::as_const(m_choices)) {
    const QSignalBlocker quiet(choice.box);
    // The options were filled in when the form was built; only the index moves here.
    choice.box->setCurrentIndex(NodeSettingsForm::shownOption(m_node.data, choice.field));
  }
}

void NodeSettingsPanel::showCollections() {
  // Callers must make sure that the chooser exists: showNode() checks it, and buildCollections()
  // has just made it.
  m_collections->setCurrent(NodeSettingsForm::storedCollection(m_node.data));
}

}  // namespace vantrell
