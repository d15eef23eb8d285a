#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace vantrell {

struct Route {
  QString path;
  QString screen;  // the screen's type name
  int branch;      // index in the shell, or -1 for a route that stands alone
  QString title;   // the page's title and its sidebar label (branches only)
  char16_t icon;   // its sidebar icon: a code point of the Material Icons font (branches only)
};

// The route table and navigation state of the main window. Six routes are
// branches of the shell, each with its own navigation stack that survives
// switching; "/onboarding" stands alone. While onboarding is due every other
// location redirects to it, and once done it redirects to "/chats".
class Router : public QObject {
  Q_OBJECT
 public:
  static constexpr int kBranchCount = 6;
  static inline const QString kInitialLocation = QStringLiteral("/chats");
  static inline const QString kOnboarding = QStringLiteral("/onboarding");
  static inline const QString kSettings = QStringLiteral("/settings");

  explicit Router(bool onboardingDue, QObject* parent = nullptr);

  static const QList<Route>& routes();
  static const Route* find(const QString& path);
  // The route at the root of branch i; null when there is no such branch.
  static const Route* branchRoot(int branch);
  // The redirect rule on its own: the location a navigation to target ends at.
  static QString redirect(bool onboardingDue, const QString& target);

  bool onboardingDue() const { return m_onboardingDue; }
  QString location() const { return m_location; }
  // Branch currently shown by the shell; -1 while a stand-alone route is shown.
  int currentBranch() const { return m_currentBranch; }
  // The navigation stack of one branch (its root first).
  QStringList branchStack(int branch) const;

  // Navigates to a path (redirect applied). Unknown paths are refused: false.
  bool go(const QString& path);
  // Shows branch i with its own stack as it was left.
  void goBranch(int branch);

 signals:
  void locationChanged(const QString& location);

 private:
  void setLocation(const QString& location);

  bool m_onboardingDue;
  QString m_location;
  int m_currentBranch = -1;
  std::array<QStringList, kBranchCount> m_stacks;
};

}  // namespace vantrell
