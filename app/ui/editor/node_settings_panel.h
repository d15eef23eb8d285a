#pragma once

#include "workflow/editor/node_settings_form.h"
#include "workflow/graph/workflow_node.h"

#include <QList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace vantrell {

class CollectionChooser;
class ServiceContainer;
class WorkflowHistory;

// The settings form of one node card: the controls of its type, each change
// sent through the editor's history (so it can be undone).
class NodeSettingsPanel : public QWidget {
  Q_OBJECT
 public:
  // The card's width less its margins of 12 on either side.
  static constexpr int kWidth = 280 - 2 * 12;
  // The hint of a password field whose stored value cannot be decrypted.
  static inline const QString kUnreadablePasswordHint =
      QStringLiteral("Password unreadable: type it again");

  // Whether the type has a form at all; a card of another type shows none.
  static bool hasSettings(const QString& type);

  NodeSettingsPanel(const WorkflowNode& node, std::shared_ptr<WorkflowHistory> history, ServiceContainer& services,
                    QWidget* parent = nullptr);

  // The node changed (an edit, or a change from outside: undo, redo, reload,
  // paste, import): every control shows its data again. A text field whose
  // text already says the same is left alone, so typing keeps its cursor.
  void showNode(const WorkflowNode& node);

 private:
  struct Choice {
    SettingsField field;
    QComboBox* box;
  };
  // A text or password field: one of the two editors is set.
  struct TextField {
    SettingsField field;
    QLineEdit* line = nullptr;
    QPlainTextEdit* block = nullptr;
  };

  QWidget* buildField(const SettingsField& field);
  QWidget* buildText(const SettingsField& field);
  QWidget* buildChoice(const SettingsField& field);
  QWidget* buildPassword(const SettingsField& field);
  QWidget* buildCollections(const SettingsField& field);
  QWidget* buildInfo(const SettingsField& field);
  void write(const QString& key, const nlohmann::ordered_json& value);
  void showChoices();
  void showTexts();
  // Shows the node's stored bookshelf in the list (the list follows the store itself).
  void showCollections();

  WorkflowNode m_node;
  std::shared_ptr<WorkflowHistory> m_history;
  ServiceContainer& m_services;
  QList<Choice> m_choices;
  QList<TextField> m_texts;
  CollectionChooser* m_collections = nullptr;
};

}  // namespace vantrell
