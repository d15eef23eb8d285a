/*
 * Decides which location the main window shows and remembers a stack of paths for each branch.
 * Construction and go() pass the target through redirect() and then setLocation(), which resets
 * the target branch's stack. goBranch() takes that path only when redirected; otherwise it
 * switches without touching the stack.
 */
#include "router.h"

namespace vantrell {

const QList<Route>& Router::routes() {
  // A static table, so the Route pointers handed out by find() and branchRoot() stay valid after
  // the call.
  static const QList<Route> table = {
      {QStringLiteral("/onboarding"), QStringLiteral("OnboardingScreen"), -1, QStringLiteral("Welcome to Vantrell"), 0},
      {QStringLiteral("/execution"), QStringLiteral("ExecutionDashboardScreen"), 0,
       QStringLiteral("Execution Dashboard"), 0xE871},  // dashboard
      {QStringLiteral("/chats"), QStringLiteral("ChatScreen"), 1, QStringLiteral("Conversations"), 0xE0B7},  // chat
      {QStringLiteral("/knowledge"), QStringLiteral("KnowledgeBaseScreen"), 2, QStringLiteral("Knowledge Base"),
       0xE02F},  // library_books
      {QStringLiteral("/workflows"), QStringLiteral("WorkflowCanvas"), 3, QStringLiteral("Workflows"),
       0xE97A},  // account_tree
      {QStringLiteral("/trainer"), QStringLiteral("TrainerWorkspaceScreen"), 4, QStringLiteral("Trainer Workspace"),
       0xE80C},  // school
      {QStringLiteral("/settings"), QStringLiteral("SettingsScreen"), 5, QStringLiteral("System Settings"),
       0xE8B8},  // settings
  };
  return table;
}

const Route* Router::branchRoot(int branch) {
  for (const Route& r : routes())
    if (r.branch == branch) return &r;
  return nullptr;
}

const Route* Router::find(const QString& path) {
  for (const Route& r : routes())
    if (r.path == path) return &r;
  return nullptr;
}

// While onboarding is due, "/settings" becomes "/onboarding"; once it is done, "/onboarding"
// becomes "/chats". A result is never redirected again.
QString Router::redirect(bool onboardingDue, const QString& target) {
  if (onboardingDue && target != kOnboarding) return kOnboarding;
  if (!onboardingDue && target == kOnboarding) return kInitialLocation;
  return target;
}

Router::Router(bool onboardingDue, QObject* parent) : QObject(parent), m_onboardingDue(onboardingDue) {
  // Every stack starts with its root, because goBranch() calls last(), which needs a non-empty
  // list. Branch numbers in the table must stay below kBranchCount, as they index m_stacks
  // directly.
  for (const Route& r : routes())
    if (r.branch >= 0) m_stacks[r.branch] = QStringList{r.path};
  setLocation(redirect(m_onboardingDue, kInitialLocation));
}

QStringList Router::branchStack(int branch) const {
  if (branch < 0 || branch >= kBranchCount) return {};
  return m_stacks[branch];
}

// True means the path is known, not that it was reached: go("/settings") while onboarding is due
// answers true and ends at "/onboarding".
bool Router::go(const QString& path) {
  if (!find(path)) return false;
  setLocation(redirect(m_onboardingDue, path));
  return true;
}

void Router::goBranch(int branch) {
  if (branch < 0 || branch >= kBranchCount) return;
  const QString target = redirect(m_onboardingDue, m_stacks[branch].last());
  if (target != m_stacks[branch].last()) {
    setLocation(target);
    return;
  }
  // Set directly, since setLocation() would cut the stack down to a single entry.
  m_currentBranch = branch;
  if (m_location != target) {
    m_location = target;
    emit locationChanged(m_location);
  }
}

void Router::setLocation(const QString& location) {
  const Route* route = find(location);
  // A branch root resets that branch's stack to the root, as a fresh
  // navigation to it does; the other branches keep theirs.
  if (route && route->branch >= 0) {
    m_stacks[route->branch] = QStringList{location};
    m_currentBranch = route->branch;
  } else {
    m_currentBranch = -1;
  }
  // Stack and branch are updated before this point, so they change even when the location does
  // not, and a slot reading currentBranch() sees the new branch.
  if (m_location == location) return;
  m_location = location;
  emit locationChanged(m_location);
}

}  // namespace vantrell
