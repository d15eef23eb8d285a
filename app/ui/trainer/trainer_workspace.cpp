/*
 * Shows three tools on tabs and builds a tool only when it is first needed. A tab change goes to
 * show(), which gets the page from tool(), raises it in the stack and recolours the icons. The tab
 * bar, the stack and m_tools share one index, and the code relies on their staying in step.
 */
#include "trainer_workspace.h"

#include "agent_playground_screen.h"
#include "dataset_builder_screen.h"
#include "rag_tuner_screen.h"

#include "ui/common/icon_button.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace vantrell {

namespace {
// In the order of kTabs, whose index show() uses here. A new tab needs an entry in this array and
// a branch in tool().
const char16_t kIcons[] = {icons::dataset, icons::robot, icons::manageSearch};
}  // namespace

TrainerWorkspace::TrainerWorkspace(ServiceContainer& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
  setObjectName(QStringLiteral("TrainerWorkspace"));
  Theme::fillGround(*this, Theme::background);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_tabs = new QTabBar(this);
  m_tabs->setObjectName(QStringLiteral("trainerTabs"));
  m_tabs->setAccessibleName(QStringLiteral("Trainer tools"));
  m_tabs->setExpanding(true);
  m_tabs->setDrawBase(false);
  m_tabs->setFont(Theme::textFont(14, true));
  m_tabs->setFocusPolicy(Qt::StrongFocus);
  m_tabs->setIconSize(QSize(20, 20));
  m_tabs->setAutoFillBackground(true);
  m_tabs->setStyleSheet(QStringLiteral("QTabBar { background: %1; }"
                                       "QTabBar::tab { background: %1; color: %2; padding: 14px 20px;"
                                       " border: none; border-bottom: 3px solid transparent; }"
                                       "QTabBar::tab:selected { color: white; border-bottom: 3px solid %3; }"
                                       "QTabBar::tab:hover { background: %4; }"
                                       "QTabBar::tab:focus { text-decoration: underline; }")
                            .arg(Theme::surface.name(), Theme::css(Theme::white(0.54)),
                                 Theme::deepPurpleAccent.name(), Theme::hover.name()));
  for (int i = 0; i < kTabs.size(); ++i) {
    m_tabs->addTab(kTabs[i]);
    m_tabs->setTabToolTip(i, kTabs[i]);
  }
  m_stack = new QStackedWidget(this);
  for (int i = 0; i < kTabs.size(); ++i) {
    m_tools.append(nullptr);
    m_stack->addWidget(new QWidget(m_stack));  // stands in until first shown
  }
  column->addWidget(m_tabs);
  column->addWidget(m_stack, 1);
  // Connected only now because QTabBar emits currentChanged when its first tab is added, when the
  // stack did not exist yet. The first page is therefore shown by hand.
  connect(m_tabs, &QTabBar::currentChanged, this, &TrainerWorkspace::show);
  show(0);
}

// Gives null for an index outside the tabs. Later calls return the same widget.
QWidget* TrainerWorkspace::tool(int index) {
  if (index < 0 || index >= m_tools.size()) return nullptr;
  if (!m_tools[index]) {
    QWidget* made = index == 0   ? static_cast<QWidget*>(new DatasetBuilderScreen(m_services, m_stack))
                    : index == 1 ? static_cast<QWidget*>(new AgentPlaygroundScreen(m_services, m_stack))
                                 : static_cast<QWidget*>(new RagTunerScreen(m_services, m_stack));
    QWidget* placeholder = m_stack->widget(index);
    // The new page goes in before the placeholder leaves, so the other pages keep their index: for
    // index 1, [P0, P1, P2] becomes [P0, T1, P1, P2] and then [P0, T1, P2]. QStackedWidget does
    // not delete what it removes, hence the deleteLater().
    m_stack->insertWidget(index, made);
    m_stack->removeWidget(placeholder);
    placeholder->deleteLater();
    m_tools[index] = made;
  }
  return m_tools[index];
}

void TrainerWorkspace::show(int index) {
  m_stack->setCurrentWidget(tool(index));
  // The icons are drawn in a fixed colour that the style sheet cannot change, so they are made
  // anew for the old and the new tab alike.
  for (int i = 0; i < kTabs.size(); ++i)
    m_tabs->setTabIcon(i, glyphIcon(kIcons[i], i == index ? QColor(Qt::white) : Theme::white(0.54), 20));
}

}  // namespace vantrell
