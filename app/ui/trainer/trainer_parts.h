#pragma once

#include "knowledge/knowledge_collection.h"

#include <QFrame>
#include <QStackedWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSlider;

namespace vantrell {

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

}  // namespace trainer

// The bookshelf chooser of the tool pages: a progress indicator while the
// list loads, the failure, a hint when there is no bookshelf, otherwise a
// drop-down of the names. The chosen shelf is the one the user picked, or
// the first while none is picked (or the picked one is gone).
class ShelfChooser : public QStackedWidget {
  Q_OBJECT
 public:
  struct Texts {
    QString errorPrefix;  // shown with the error's text after it
    bool showErrorText = true;
    QString empty;
    QColor emptyColor;
  };

  ShelfChooser(ServiceContainer& services, Texts texts, const QString& objectName, QWidget* parent = nullptr);

  // Loaded and not empty: there is something to work on.
  bool hasShelves() const { return !m_shelves.isEmpty(); }
  std::optional<qint64> chosenId() const;

  // The rule: the picked shelf while it exists, else the first one.
  static std::optional<qint64> chosen(std::optional<qint64> picked, const QList<KnowledgeCollection>& shelves);

 signals:
  void shelvesChanged();

 private:
  void refresh();

  ServiceContainer& m_services;
  Texts m_texts;
  QList<KnowledgeCollection> m_shelves;
  std::optional<qint64> m_picked;
  QWidget* m_loading = nullptr;
  QLabel* m_error = nullptr;
  QLabel* m_empty = nullptr;
  QComboBox* m_combo = nullptr;
};

}  // namespace vantrell
