#pragma once

#include <QObject>

class QAbstractScrollArea;
class QPropertyAnimation;

namespace vantrell {

// Glides a scrolled view to its end, as a conversation does when rows come
// in: once the view has laid out what was just added (the end is known only
// then), from where it stands to the bottom. A glide already headed for that
// end goes on undisturbed; one headed for an older end turns to the new one.
// Nothing moves while the view is hidden.
class EndScroller : public QObject {
 public:
  EndScroller(QAbstractScrollArea* view, int durationMs, QObject* parent);

  void scrollToEnd();

 private:
  QAbstractScrollArea* m_view;
  QPropertyAnimation* m_glide;
};

}  // namespace vantrell
