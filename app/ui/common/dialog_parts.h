#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrell {

// The pieces the small modal dialogs share, so that every page's prompts
// look alike: a titled dark card with its buttons at the bottom right.
namespace dialog_parts {

// text: accent text; quietText: grey text (a plain "no"); filled: accent
// ground; destructive: dark red ground; redAccent: the red accent ground.
enum class ButtonLook { text, quietText, filled, destructive, redAccent };

// Styles the dialog and gives the column to fill; the title is also the window's.
QVBoxLayout* frame(QDialog& dialog, const QString& title, int width = 420);
QPushButton* button(QDialog& dialog, const QString& text, ButtonLook look, const QString& objectName);
// The row of buttons at the bottom right, in the order given.
void addButtonRow(QVBoxLayout& column, std::initializer_list<QPushButton*> buttons);

}  // namespace dialog_parts
}  // namespace vantrell
