/*
 * Pins down how the router turns a requested location into the one shown. The first tests check
 * the bare rule and the route table, the next ones drive a Router built with the setup due or
 * done, and the last goes through the service container. There, completing the setup makes the
 * provider yield a new router, so a holder has to listen and read again.
 */
#include "startup/router.h"
#include "startup/router_providers.h"

#include "await_task.h"
#include "test_env.h"

#include "core/service_container.h"
#include "platform/preferences_store.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_providers.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vantrell;

namespace {

TEST(RouterTest, RedirectRule) {
  struct Case {
    bool due;
    const char* target;
    const char* expected;
  };
  // While the setup is due, each target ends at /onboarding, that page itself included. Once it is
  // done, /onboarding is turned away to /chats and the other targets pass unchanged.
  const Case cases[] = {
      {true, "/workflows", "/onboarding"}, {true, "/chats", "/onboarding"},   {true, "/onboarding", "/onboarding"},
      {false, "/onboarding", "/chats"},    {false, "/workflows", "/workflows"}, {false, "/settings", "/settings"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Router::redirect(c.due, QString::fromUtf8(c.target)), QString::fromUtf8(c.expected)) << c.target;
}

TEST(RouterTest, TableHasSixBranchesInShellOrderAndOnboardingAlone) {
  const QStringList expected = {"/execution", "/chats", "/knowledge", "/workflows", "/trainer", "/settings"};
  // A route's branch is its position in this list, so /execution is 0 and /settings is 5;
  // onboarding stands outside the shell with -1.
  for (int i = 0; i < expected.size(); ++i) {
    const Route* r = Router::find(expected[i]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->branch, i);
  }
  EXPECT_EQ(Router::find("/onboarding")->branch, -1);
  EXPECT_EQ(Router::routes().size(), 7);
}

TEST(RouterTest, FirstStartOpensOnboardingAndEveryOtherLocationRedirects) {
  Router r(true);
  EXPECT_EQ(r.location(), "/onboarding");
  EXPECT_EQ(r.currentBranch(), -1);
  EXPECT_TRUE(r.go("/workflows"));
  EXPECT_EQ(r.location(), "/onboarding");
  r.goBranch(3);
  EXPECT_EQ(r.location(), "/onboarding");
}

TEST(RouterTest, AfterSetupStartsAtChatsAndSwitchesBranches) {
  Router r(false);
  EXPECT_EQ(r.location(), "/chats");
  EXPECT_EQ(r.currentBranch(), 1);
  QSignalSpy spy(&r, &Router::locationChanged);
  r.goBranch(3);
  EXPECT_EQ(r.location(), "/workflows");
  EXPECT_EQ(r.currentBranch(), 3);
  EXPECT_TRUE(r.go("/onboarding"));
  EXPECT_EQ(r.location(), "/chats");
  EXPECT_EQ(r.currentBranch(), 1);
  EXPECT_FALSE(r.go("/nowhere"));
  EXPECT_EQ(r.location(), "/chats");
  // Two changes are counted: /chats to /workflows, then /workflows to /chats by the redirected go.
  // The refused /nowhere adds none.
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(r.branchStack(4), QStringList{"/trainer"});
}

TEST(RouterTest, RouterIsRebuiltWhenOnboardingCompletes) {
  auto store = std::make_shared<PreferencesStore>(test::freshDir() + "/prefs.ini");
  ServiceContainer c;
  c.preset(settingsPreferencesProvider, store);
  c.preset(onboardingPreferencesProvider, store);

  auto first = c.read(routerProvider);
  EXPECT_EQ(first->location(), "/onboarding");
  QObject receiver;
  int rebuilt = 0;
  // Listening has to begin before the setup completes, since the count is then compared with
  // exactly one rebuild.
  c.listen(routerProvider, &receiver, [&] { ++rebuilt; });

  test::awaitTask(c.read(onboardingProvider)->completeOnboarding());
  EXPECT_EQ(rebuilt, 1);
  auto second = c.read(routerProvider);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->location(), "/chats");
  EXPECT_EQ(second->currentBranch(), 1);

  // The flag was written before it was published: a new start skips the setup.
  // (Read from a copy of the file: QSettings shares one in-memory copy per path.)
  const QString copy = test::freshDir() + "/preferences.ini";
  ASSERT_TRUE(QFile::copy(store->filePath(), copy));
  EXPECT_FALSE(OnboardingNotifier(std::make_shared<PreferencesStore>(copy)).isDue());
}

}  // namespace
