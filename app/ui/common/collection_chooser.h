#pragma once

#include "knowledge/knowledge_collection.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace vantrell {

class ServiceContainer;

// The bookshelf drop-down every page uses: it follows the live list of
// bookshelves and shows, one at a time, a busy indicator while the list
// loads, the failure, a hint when there is no bookshelf, otherwise the
// drop-down of the names. The page hands over the drop-down in its own look
// and says which bookshelf is current; a user's choice comes back as picked().
class CollectionChooser : public QWidget {
  Q_OBJECT
 public:
  enum class Busy { spinner, bar };
  enum class Icons { none, dot, glyph };

  struct Look {
    // Object names of the parts; the empty hint shares the error's label
    // when emptyName is empty.
    QString loadingName;
    QString errorName;
    QString emptyName;
    Busy busy = Busy::spinner;
    int spinnerSize = 20;
    // Shown on a failure; the failure's own text follows it with errorDetail.
    QString errorText;
    bool errorDetail = false;
    QColor errorColor;
    QString emptyText;
    QColor emptyColor;
    bool emptyItalic = false;
    // Pixel size of the texts; 0 keeps the surrounding font.
    int textSize = 13;
    bool wrap = true;
    Icons icons = Icons::none;
    // A first entry that chooses no bookshelf at all (none when empty).
    QString noneEntry;
    QColor noneIconColor;
    // Names wider than this are cut with an ellipsis, and shown whole as
    // the entry's tooltip (0: never cut).
    int elideWidth = 0;
    // While the current bookshelf is not listed: the first one is shown
    // (and chosen), else the placeholder.
    bool fallBackToFirst = false;
    // Nothing at all is shown until there is a bookshelf to choose.
    bool hideUnlessListed = false;
  };

  // box: the page's drop-down, taken over as a child.
  CollectionChooser(ServiceContainer& services, QComboBox* box, Look look, QWidget* parent = nullptr);

  // The bookshelf the page has chosen (none: nothing chosen).
  void setCurrent(std::optional<qint64> id);
  // What the choice lands on: the current one while listed; with
  // fallBackToFirst, else the first listed one.
  std::optional<qint64> chosenId() const;
  // Loaded and not empty.
  bool hasCollections() const { return !m_collections.isEmpty(); }
  QList<qint64> listedIds() const;
  QComboBox* box() const { return m_box; }

 signals:
  // The user chose an entry (none: the entry that chooses no bookshelf).
  void picked(std::optional<qint64> id);
  // After every redraw of the list.
  void collectionsChanged();

 private:
  void refresh();
  void showCurrent();
  void showOnly(QWidget* part);

  ServiceContainer& m_services;
  Look m_look;
  QList<KnowledgeCollection> m_collections;
  std::optional<qint64> m_current;
  QWidget* m_loading = nullptr;
  QLabel* m_error = nullptr;
  QLabel* m_empty = nullptr;
  QComboBox* m_box = nullptr;
};

}  // namespace vantrell
