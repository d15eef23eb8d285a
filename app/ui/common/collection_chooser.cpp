/*
 * Builds four parts in one column (busy indicator, error label, empty hint, drop-down) and shows
 * one of them according to the state of the collections stream. The constructor and each stream
 * notification lead to refresh(), which rebuilds m_collections and the box, then calls
 * showCurrent() to select what chosenId() gives. The page sets m_current through setCurrent(), and
 * a user's pick stores it and emits picked(). Programmatic changes to the box run with its signals
 * blocked.
 */
#include "collection_chooser.h"

#include "busy_spinner.h"
#include "icon_button.h"
#include "text_label.h"

#include "core/service_container.h"
#include "knowledge/knowledge_providers.h"
#include "knowledge/collection_pick.h"
#include "ui/theme/color_from_hex.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vantrell {

namespace {

constexpr char16_t kCollectionIcon = icons::collection;

// A small filled circle in a bookshelf's colour.
QIcon dot(const QColor& color) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(1, 1, 12, 12));
  return QIcon(pixmap);
}

// With a textSize the label comes from textLabel(); with 0 or less it is a plain QLabel that keeps
// the inherited font, so just its text colour is set, through the palette.
QLabel* partLabel(const QString& text, const QColor& color, const CollectionChooser::Look& look, QWidget* parent) {
  QLabel* label = look.textSize > 0 ? textLabel(text, color, look.textSize, false, parent) : new QLabel(text, parent);
  if (look.textSize <= 0) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  label->setWordWrap(look.wrap);
  return label;
}

}  // namespace

CollectionChooser::CollectionChooser(ServiceContainer& services, QComboBox* box, Look look, QWidget* parent)
    : QWidget(parent), m_services(services), m_look(std::move(look)), m_box(box) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  if (m_look.busy == Busy::bar) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(m_look.loadingName);
    bar->setRange(0, 0);  // busy: no known end
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    m_loading = bar;
  } else {
    // The spinner has a fixed size, so it sits in a holder row whose stretch takes the remaining
    // width and keeps it at the left. m_loading is the holder, and hiding that hides the spinner
    // too.
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new BusySpinner(m_look.spinnerSize, holder);
    spinner->setObjectName(m_look.loadingName);
    row->addWidget(spinner);
    row->addStretch(1);
    m_loading = holder;
  }
  m_error = partLabel({}, m_look.errorColor, m_look, this);
  m_error->setObjectName(m_look.errorName);
  // Without a name of its own the hint has no label: m_empty then points to the error label, and
  // refresh() must set the text each time it shows it.
  if (m_look.emptyName.isEmpty()) {
    m_empty = m_error;
  } else {
    m_empty = partLabel(m_look.emptyText, m_look.emptyColor, m_look, this);
    m_empty->setObjectName(m_look.emptyName);
    if (m_look.emptyItalic) {
      QFont italic = m_empty->font();
      italic.setItalic(true);
      m_empty->setFont(italic);
    }
  }
  // The indexOf() test skips a part that is already in the column, which happens when m_empty and
  // m_error are the same label.
  m_box->setParent(this);
  for (QWidget* part : {m_loading, static_cast<QWidget*>(m_error), static_cast<QWidget*>(m_empty),
                        static_cast<QWidget*>(m_box)})
    if (column->indexOf(part) < 0) column->addWidget(part);

  // activated() fires for the user's choices alone, not for setCurrentIndex(), so showCurrent()
  // cannot come back as a pick. The entry for no bookshelf carries no item data; its invalid
  // QVariant becomes nullopt.
  connect(m_box, &QComboBox::activated, this, [this](int index) {
    const QVariant id = m_box->itemData(index);
    m_current = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    emit picked(m_current);
  });
  // The queued call runs refresh() from the event loop, after the listener callback has returned.
  // With this as context, a call still pending when the chooser is destroyed is dropped.
  services.listen(collectionsStreamProvider, this,
                  [this] { QMetaObject::invokeMethod(this, &CollectionChooser::refresh, Qt::QueuedConnection); });
  refresh();
}

QList<qint64> CollectionChooser::listedIds() const {
  QList<qint64> ids;
  for (const KnowledgeCollection& collection : m_collections) ids.append(collection.id);
  return ids;
}

std::optional<qint64> CollectionChooser::chosenId() const {
  const QList<qint64> ids = listedIds();
  if (m_look.fallBackToFirst) return pickedElseFirst(m_current, ids);
  // With 7 current and 3 and 5 listed, the answer is nullopt. m_current itself stays 7, so that
  // bookshelf is chosen again once it is back in the list.
  if (m_current && ids.contains(*m_current)) return m_current;
  return std::nullopt;
}

void CollectionChooser::setCurrent(std::optional<qint64> id) {
  m_current = id;
  showCurrent();
}

void CollectionChooser::showCurrent() {
  const std::optional<qint64> chosen = chosenId();
  // Keeps currentIndexChanged() from reaching the page for a selection the user did not make.
  // Index -1 selects nothing and leaves the placeholder to show.
  const QSignalBlocker quiet(m_box);
  m_box->setCurrentIndex(chosen ? m_box->findData(*chosen) : -1);
}

void CollectionChooser::showOnly(QWidget* part) {
  for (QWidget* each : {m_loading, static_cast<QWidget*>(m_error), static_cast<QWidget*>(m_empty),
                        static_cast<QWidget*>(m_box)})
    if (each != part) each->hide();
  part->show();
}

void CollectionChooser::refresh() {
  auto live = m_services.read(collectionsStreamProvider);
  const auto& state = live->state();
  // Emptied before the state is examined, so that while loading or after a failure
  // hasCollections() is false and listedIds() is empty, not left over from the last good list.
  m_collections.clear();
  if (state.hasError()) {
    m_error->setText(m_look.errorDetail ? m_look.errorText + state.error() : m_look.errorText);
    showOnly(m_error);
  } else if (!state.hasValue()) {
    showOnly(m_loading);
  } else if (state.value()->isEmpty()) {
    // The shared label may still hold an earlier failure's text, so the hint is written again
    // here.
    if (m_empty == m_error) m_error->setText(m_look.emptyText);
    showOnly(m_empty);
  } else {
    m_collections = *state.value();
    // clear() and the first addItem() both move the current index; blocked, these passing values
    // do not reach the page.
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    if (!m_look.noneEntry.isEmpty())
      m_box->addItem(glyphIcon(kCollectionIcon, m_look.noneIconColor, 20), m_look.noneEntry);
    for (const KnowledgeCollection& collection : m_collections) {
      const QColor color = QColor::fromRgba(colorFromHex(collection.colorHex));
      const QString text = m_look.elideWidth > 0
                               ? m_box->fontMetrics().elidedText(collection.name, Qt::ElideRight, m_look.elideWidth)
                               : collection.name;
      switch (m_look.icons) {
        case Icons::none:
          m_box->addItem(text, collection.id);
          break;
        case Icons::dot:
          m_box->addItem(dot(color), text, collection.id);
          break;
        case Icons::glyph:
          m_box->addItem(glyphIcon(kCollectionIcon, color, 20), text, collection.id);
          break;
      }
      // The row just added is count() - 1; the position in m_collections would be one too low when
      // noneEntry takes row 0.
      if (m_look.elideWidth > 0) m_box->setItemData(m_box->count() - 1, collection.name, Qt::ToolTipRole);
    }
    showOnly(m_box);
  }
  showCurrent();
  // m_collections is filled in the last branch alone, so with this option loading and failures
  // stay hidden as well.
  if (m_look.hideUnlessListed) setVisible(!m_collections.isEmpty());
  emit collectionsChanged();
}

}  // namespace vantrell
