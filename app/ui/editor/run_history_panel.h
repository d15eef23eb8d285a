#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace vantrell {

class RunBrowser;
class RunListModel;
class ServiceContainer;
class WorkflowNotifier;

// The panel right of the canvas: the loaded workflow's recorded runs, newest
// first; for the run shown, "Back to editing" and "Run again with this
// input"; for the card chosen on it, its inputs and outputs one port at a
// time (JSON as a tree that folds, other text a page at a time) with a copy
// button. It draws the RunBrowser and hands it every choice.
class RunHistoryPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;

  RunHistoryPanel(ServiceContainer& services, QWidget* parent = nullptr);
  ~RunHistoryPanel() override;

  QListView* list() const { return m_list; }
  RunListModel* model() const { return m_model; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void showState();
  void showPort();
  void showPage();
  // The title line names the chosen card, or (none chosen) is a muted hint.
  void showTitleAsHint(bool hint);
  void runAgain();

  ServiceContainer& m_services;
  std::shared_ptr<RunBrowser> m_browser;
  std::shared_ptr<WorkflowNotifier> m_editor;
  RunListModel* m_model = nullptr;
  QLabel* m_status = nullptr;
  QListView* m_list = nullptr;
  QLabel* m_runError = nullptr;
  QWidget* m_runActions = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_again = nullptr;
  QWidget* m_detail = nullptr;
  QLabel* m_nodeTitle = nullptr;
  QLabel* m_nodeError = nullptr;
  QComboBox* m_ports = nullptr;
  QTreeWidget* m_tree = nullptr;
  QPlainTextEdit* m_text = nullptr;
  QWidget* m_pager = nullptr;
  QPushButton* m_previous = nullptr;
  QLabel* m_pageLabel = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_copy = nullptr;
  QString m_portsOf;  // run id + node id the port list was built for
  QString m_pageText;
  int m_page = 0;
  bool m_titleIsHint = false;
};

}  // namespace vantrell
