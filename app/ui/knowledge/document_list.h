#pragma once

#include "knowledge/knowledge_document.h"

#include "ui/common/row_delete_delegate.h"

#include <QAbstractListModel>

namespace vantrell {

// The selected bookshelf's documents, as the live list gives them (newest
// import first).
class DocumentListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, DetailRole };

  using QAbstractListModel::QAbstractListModel;

  // "Imported: 5.3.2026 • 12 Vector Chunks": the date without leading zeros.
  static QString detailLine(const KnowledgeDocument& document);

  void setDocuments(QList<KnowledgeDocument> documents);
  const KnowledgeDocument& document(int row) const { return m_documents[row]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<KnowledgeDocument> m_documents;
};

// A document row: icon, name, import date and chunk count, and its delete
// button (also Delete on the focused row).
class DocumentDelegate : public RowDeleteDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 68;
  static inline const QString kDeleteLabel = QStringLiteral("Delete Document");
  explicit DocumentDelegate(QObject* parent = nullptr);

  static QRect deleteRect(const QRect& rowRect);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  QRect deleteRectOf(const QRect& rowRect) const override { return deleteRect(rowRect); }
};

}  // namespace vantrell
