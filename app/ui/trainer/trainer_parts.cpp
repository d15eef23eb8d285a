/*
 * Supplies the styled controls shared by the trainer screens, and a chooser that follows the
 * stored bookshelves. The chooser reads a collections provider and shows a loading, error, empty
 * or selection page to match; each refresh ends with shelvesChanged, on which a screen can update
 * its own controls. The user's pick is kept as an id apart from the list, and chosenId() checks it
 * against the current shelves when asked.
 */
#include "trainer_parts.h"

#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/chevron_combo_box.h"
#include "ui/common/text_label.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>

namespace vantrell {

namespace trainer {

// The style is bound to the object name, so the border and background apply to the frame and not
// to widgets inside it. Renaming the frame later would lose the style.
QFrame* panel(const QString& objectName, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(objectName, Theme::surface.name(), Theme::panelBorder.name()));
  return frame;
}

QPlainTextEdit* textArea(const QString& objectName, const QString& accessibleName, int lines, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(objectName);
  edit->setAccessibleName(accessibleName);
  edit->setFont(Theme::textFont(14));
  // Tab moves on to the next control instead of inserting a tab character.
  edit->setTabChangesFocus(true);
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: white; border: 1px solid black;"
                                     " border-radius: 4px; padding: 6px; }"
                                     "QPlainTextEdit:focus { border-color: %2; }")
                          .arg(Theme::field.name(), Theme::accent.name()));
  const int lineHeight = QFontMetrics(edit->font()).lineSpacing();
  // The 2 * 6 matches the padding in the style above. With 4 lines of 17 pixels and a document
  // margin of 4, the height is 68 + 12 + 8 + 4 = 92; longer text scrolls.
  edit->setFixedHeight(lines * lineHeight + 2 * 6 + 2 * int(edit->document()->documentMargin()) + 4);
  return edit;
}

// The range includes both ends, so 9 steps give the ten positions 0 to 9. Callers translate a
// position into their own value.
QSlider* slider(const QString& objectName, const QString& accessibleName, int steps, QColor accent, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(objectName);
  s->setAccessibleName(accessibleName);
  s->setRange(0, steps);
  s->setSingleStep(1);
  s->setPageStep(1);
  s->setTickPosition(QSlider::NoTicks);
  s->setFocusPolicy(Qt::StrongFocus);
  // The handle is 16 pixels high on a groove of 4, so a margin of -6 lets it stand out equally
  // above and below.
  s->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                  "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
                                  "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                  "QSlider::handle:horizontal { background: %1; width: 16px; height: 16px;"
                                  " margin: -6px 0; border-radius: 8px; }"
                                  "QSlider::handle:horizontal:focus { border: 2px solid white; }")
                       .arg(accent.name(), Theme::panelBorder.name()));
  return s;
}

// The drop-down part is appended after arg() has run, so a percent sign in it is not taken for a
// placeholder.
QString comboStyle() {
  return QStringLiteral("QComboBox { background: %1; color: white; border: 1px solid black; border-radius: 4px;"
                        " padding: 6px 10px; }"
                        "QComboBox:focus { border-color: %2; }"
                        "QComboBox QAbstractItemView { background: %1; color: white; selection-background-color: %3; }")
             .arg(Theme::field.name(), Theme::accent.name(), Theme::hover.name()) +
         ChevronComboBox::dropDownStyle();
}

QComboBox* comboBox(const QString& objectName, const QString& accessibleName, QWidget* parent) {
  auto* combo = new ChevronComboBox(parent);
  combo->setObjectName(objectName);
  combo->setAccessibleName(accessibleName);
  combo->setFont(Theme::textFont(14));
  combo->setStyleSheet(comboStyle());
  return combo;
}

}  // namespace trainer

ShelfChooser::ShelfChooser(ServiceContainer& services, Texts texts, const QString& objectName, QWidget* parent)
    : QStackedWidget(parent), m_services(services), m_texts(std::move(texts)) {
  setObjectName(objectName);
  auto* loadingRow = new QWidget(this);
  auto* row = new QHBoxLayout(loadingRow);
  row->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new BusySpinner(20, loadingRow);
  spinner->setObjectName(objectName + QStringLiteral("Loading"));
  row->addWidget(spinner);
  row->addStretch(1);
  m_loading = loadingRow;
  m_error = textLabel({}, Theme::redAccent, 13, false, this);
  m_error->setObjectName(objectName + QStringLiteral("Error"));
  m_error->setWordWrap(true);
  // Uses m_texts because the texts parameter has already been moved from.
  m_empty = textLabel(m_texts.empty, m_texts.emptyColor, 13, false, this);
  m_empty->setObjectName(objectName + QStringLiteral("Empty"));
  m_empty->setWordWrap(true);
  m_combo = trainer::comboBox(objectName + QStringLiteral("Combo"), QStringLiteral("Bookshelf"), this);
  addWidget(m_loading);
  addWidget(m_error);
  addWidget(m_empty);
  addWidget(m_combo);
  // A fixed height keeps the surrounding layout still when the page changes.
  setFixedHeight(40);
  // Stores the shelf's id and not its row, because rows can shift when the list is reloaded.
  connect(m_combo, &QComboBox::activated, this, [this](int index) {
    m_picked = m_combo->itemData(index).toLongLong();
  });
  // The queued call lets refresh() run from the event loop and not inside the provider's
  // notification.
  services.listen(collectionsStreamProvider, this,
                  [this] { QMetaObject::invokeMethod(this, &ShelfChooser::refresh, Qt::QueuedConnection); });
  refresh();
}

// Keeps the pick while its shelf exists and otherwise falls back to the first shelf. With ids 3
// and 7, a pick of 7 gives 7, while a pick of 9 or no pick gives 3.
std::optional<qint64> ShelfChooser::chosen(std::optional<qint64> picked, const QList<KnowledgeCollection>& shelves) {
  if (shelves.isEmpty()) return std::nullopt;
  if (picked)
    for (const KnowledgeCollection& shelf : shelves)
      if (shelf.id == *picked) return picked;
  return shelves.first().id;
}

std::optional<qint64> ShelfChooser::chosenId() const { return chosen(m_picked, m_shelves); }

void ShelfChooser::refresh() {
  auto live = m_services.read(collectionsStreamProvider);
  const auto& state = live->state();
  // Tested first, so an error is shown even if the state also holds a value. Clearing the shelves
  // makes chosenId() empty, but m_picked stays and applies again once its shelf is back.
  if (state.hasError()) {
    m_shelves.clear();
    m_error->setText(m_texts.showErrorText ? m_texts.errorPrefix + state.error() : m_texts.errorPrefix);
    setCurrentWidget(m_error);
  } else if (!state.hasValue()) {
    m_shelves.clear();
    setCurrentWidget(m_loading);
  } else {
    m_shelves = *state.value();
    if (m_shelves.isEmpty()) {
      setCurrentWidget(m_empty);
    } else {
      // Keeps the combo box from sending signals while it is emptied and refilled.
      const QSignalBlocker quiet(m_combo);
      m_combo->clear();
      for (const KnowledgeCollection& shelf : m_shelves) m_combo->addItem(shelf.name, shelf.id);
      // Refilling leaves the first row current, so the chosen shelf is selected again by id. The
      // list is not empty here, so chosenId() has a value.
      m_combo->setCurrentIndex(m_combo->findData(*chosenId()));
      setCurrentWidget(m_combo);
    }
  }
  // Sent on every path, even when the list is unchanged, so receivers must cope with repeats.
  emit shelvesChanged();
}

}  // namespace vantrell
