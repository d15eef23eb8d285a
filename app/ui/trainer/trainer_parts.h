#pragma once

#include <QFrame>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSlider;

namespace vantrell {

class CollectionChooser;
class ServiceContainer;

namespace trainer {

// A panel of the tool pages: the surface ground, a 1-pixel panel-border line, radius 12.
QFrame* panel(const QString& objectName, QWidget* parent);
// A multi-line field of the given number of visible lines, on the field ground.
QPlainTextEdit* textArea(const QString& objectName, const QString& accessibleName, int lines, QWidget* parent);
// A horizontal slider over [0, steps] in the given accent colour.
QSlider* slider(const QString& objectName, const QString& accessibleName, int steps, QColor accent, QWidget* parent);
QString comboStyle();
// A drop-down in the tool pages' look.
QComboBox* comboBox(const QString& objectName, const QString& accessibleName, QWidget* parent);
// The bookshelf chooser of the tool pages, its parts named after objectName
// ("...Loading", "...Error", "...Empty", "...Combo"). It chooses the shelf the
// user picked, else the first one.
CollectionChooser* collectionChooser(ServiceContainer& services, const QString& objectName, const QString& errorText,
                               bool errorDetail, const QString& emptyText, QWidget* parent = nullptr);

}  // namespace trainer

}  // namespace vantrell
