/*
 * Builds the styled widgets that the tool pages share: frame, text field, slider, drop-down and
 * bookshelf chooser. Each builder names its widget and writes the Theme colours into a style sheet
 * as text, so the colours are those read at the time of the call. The builders stack up:
 * collectionChooser wraps a box from comboBox, which takes its look from comboStyle. Nothing is
 * kept between calls.
 */
#include "trainer_parts.h"

#include "ui/common/collection_chooser.h"
#include "ui/common/chevron_combo_box.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QSlider>

namespace vantrell {

namespace trainer {

QFrame* panel(const QString& objectName, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  // The rule selects by object name, so the border and ground stay on this frame and do not
  // cascade to the widgets inside it. Renaming the frame later would drop its look.
  frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(objectName, Theme::surface.name(), Theme::panelBorder.name()));
  return frame;
}

QPlainTextEdit* textArea(const QString& objectName, const QString& accessibleName, int lines, QWidget* parent) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(objectName);
  edit->setAccessibleName(accessibleName);
  edit->setFont(Theme::textFont(14));
  // Tab moves on to the next widget instead of typing a tab character, so the keyboard can leave
  // the field.
  edit->setTabChangesFocus(true);
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: white; border: 1px solid black;"
                                     " border-radius: 4px; padding: 6px; }"
                                     "QPlainTextEdit:focus { border-color: %2; }")
                          .arg(Theme::field.name(), Theme::accent.name()));
  const int lineHeight = QFontMetrics(edit->font()).lineSpacing();
  // The font must be set before it is measured. The 2 * 6 matches the 6px padding in the style
  // sheet, so change both together. With a line spacing of 20 and a document margin of 4, three
  // lines give 60 + 12 + 8 + 4 = 84 pixels.
  edit->setFixedHeight(lines * lineHeight + 2 * 6 + 2 * int(edit->document()->documentMargin()) + 4);
  return edit;
}

QSlider* slider(const QString& objectName, const QString& accessibleName, int steps, QColor accent, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(objectName);
  s->setAccessibleName(accessibleName);
  // Both ends count, so steps = 10 gives 11 positions, 0 to 10.
  s->setRange(0, steps);
  s->setSingleStep(1);
  s->setPageStep(1);
  s->setTickPosition(QSlider::NoTicks);
  s->setFocusPolicy(Qt::StrongFocus);
  // The negative margin lets the 16px handle stand out over the 4px groove: (16 - 4) / 2 = 6 on
  // either side. The radius of 8 is half the handle's size, which makes it round.
  s->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                  "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
                                  "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                  "QSlider::handle:horizontal { background: %1; width: 16px; height: 16px;"
                                  " margin: -6px 0; border-radius: 8px; }"
                                  "QSlider::handle:horizontal:focus { border: 2px solid white; }")
                       .arg(accent.name(), Theme::panelBorder.name()));
  return s;
}

QString comboStyle() {
  // The drop-down part is appended after arg() has run, so its text is not searched for place
  // markers.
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

CollectionChooser* collectionChooser(ServiceContainer& services, const QString& objectName, const QString& errorText,
                               bool errorDetail, const QString& emptyText, QWidget* parent) {
  // Made without a parent because the chooser that receives it does not exist yet.
  QComboBox* box = comboBox(objectName + QStringLiteral("Combo"), QStringLiteral("Bookshelf"), nullptr);
  auto* chooser = new CollectionChooser(services, box,
                                       {.loadingName = objectName + QStringLiteral("Loading"),
                                        .errorName = objectName + QStringLiteral("Error"),
                                        .emptyName = objectName + QStringLiteral("Empty"),
                                        .errorText = errorText,
                                        .errorDetail = errorDetail,
                                        .errorColor = Theme::redAccent,
                                        .emptyText = emptyText,
                                        .emptyColor = Theme::orangeAccent,
                                        .fallBackToFirst = true},
                                       parent);
  chooser->setObjectName(objectName);
  chooser->setFixedHeight(40);
  return chooser;
}

}  // namespace trainer

}  // namespace vantrell
