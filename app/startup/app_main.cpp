#include "app_main.h"

#include "first_frame_report.h"
#include "store_lock_watch.h"
#include "window_instance.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "platform/desktop/microphone_input.h"
#include "platform/desktop/qt_file_dialogs.h"
#include "platform/preferences_store.h"
#include "settings/settings_notifier.h"
#include "settings/settings_providers.h"
#include "storage/app_database.h"
#include "workflow/automation/automation_providers.h"
#include "workflow/automation/automation_service.h"
#include "workflow/editor/workflow_notifier.h"
#include "workflow/editor/workflow_providers.h"
#include "workflow/runlog/log_service.h"
#include "workflow/runlog/runlog_providers.h"

#include <QLocale>

#include <algorithm>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

namespace vantrell {

WindowOptions mainWindowOptions() {
  return WindowOptions{.size = QSize(1200, 800),
                       .minimumSize = QSize(1200, 800),
                       .centered = true,
                       .title = QStringLiteral("Vantrell"),
                       .frameless = false,
                       .translucent = false};
}

WindowOptions quickChatWindowOptions() {
  return WindowOptions{.size = QSize(400, 650),
                       .minimumSize = QSize(),
                       .centered = true,
                       .title = QStringLiteral("Vantrell"),
                       .frameless = true,
                       .translucent = true};
}

namespace {

bool hiddenAtLaunch(const HostWindow& window) { return window.property("hiddenAtLaunch").toBool(); }

// The window's root from the screens; the mode cannot start without one.
QWidget* buildRoot(const std::shared_ptr<ScreenRegistry>& screens, const QString& name,
                   ServiceContainer& container, HostWindow& window) {
  QWidget* root = screens->build(name, container, window);
  if (!root) throw AppError(QStringLiteral("No screen is registered for ") + name + QStringLiteral("."));
  return root;
}

QCoro::Task<void> startQuickChat(HostWindow& window, std::shared_ptr<ScreenRegistry> screens) {
  window.setPreventClose(true);
  window.applyOptions(quickChatWindowOptions());
  // An empty container: this window opens no database, router or
  // preferences store; it reaches the main window over the window channel.
  auto* instance = new WindowInstance(window, WindowMode::quickChat);
  window.setContent(buildRoot(screens, ScreenRegistry::kQuickChatWindow, instance->container(), window));
  QObject::connect(&window, &HostWindow::closeRequested, &window, &QWidget::hide);
  if (!hiddenAtLaunch(window)) window.showAndFocus();
  co_return;
}

QCoro::Task<void> trimRecordedRuns(std::shared_ptr<AppDatabase> db, RunRetention retention) {
  auto trimming = db->applyRunRetention(retention);
  co_await std::move(trimming);
}

// Recorded runs keep what the settings say, also after a change there.
void followRunRetention(ServiceContainer& container) {
  auto settings = container.read(settingsProvider);
  auto log = container.read(logServiceProvider);
  const auto apply = [settings, weak = std::weak_ptr<LogService>(log)] {
    auto log = weak.lock();
    if (!log) return;
    RunRecordLimits limits = log->recordLimits();
    limits.retention.runsPerWorkflow = static_cast<int>(std::max<qint64>(settings->state().runsKeptPerWorkflow, 1));
    limits.retention.valueBytes = std::max<qint64>(settings->state().runValuesMegabytes, 1) * 1024 * 1024;
    log->setRecordLimits(limits);
  };
  apply();
  // A lower limit takes effect at once, in the background, not at the next run's end.
  QObject::connect(settings.get(), &NotifierBase::changed, log->database().get(),
                   [apply, weak = std::weak_ptr<LogService>(log)] {
                     apply();
                     if (auto log = weak.lock())
                       detach(trimRecordedRuns(log->database(), log->recordLimits().retention),
                              log->database().get());
                   });
}

// Every workflow stored as active is armed at start, without waiting for an
// activation to change; a failed node of a triggered run shows on the
// canvas as a hand run's does.
QCoro::Task<void> armAutomation(QPointer<ServiceContainer> container) {
  if (!container) co_return;
  auto automation = container->read(automationServiceProvider);
  QObject::connect(automation.get(), &AutomationService::nodeFailed, container->read(workflowProvider).get(),
                   &WorkflowNotifier::setFailedNode, Qt::UniqueConnection);
  auto pass = automation->syncActiveWorkflows();
  co_await std::move(pass);
}

QCoro::Task<void> startMain(HostWindow& window, std::shared_ptr<ScreenRegistry> screens) {
  QPointer<HostWindow> guard(&window);
  window.setPreventClose(true);
  window.applyOptions(mainWindowOptions());
  // PDF text extraction (poppler) needs no start-up of its own.

  auto prefs = co_await PreferencesStore::open();
  if (!guard) co_return;

  auto* instance = new WindowInstance(window, WindowMode::main);
  ServiceContainer& container = instance->container();
  container.preset(settingsPreferencesProvider, prefs);
  container.preset(onboardingPreferencesProvider, prefs);
  container.preset(screenRegistryProvider, screens);
  // Owned by the container: checks the stores it holds, and ends with them.
  auto* lockWatch = new StoreLockWatch(container);
  container.preset(fileDialogsProvider,
                   std::shared_ptr<FileDialogs>(std::make_shared<QtFileDialogs>(
                       &window, [lockWatch = QPointer<StoreLockWatch>(lockWatch)] {
                         if (lockWatch) lockWatch->check();
                       })));
  container.preset(audioInputProvider, std::shared_ptr<AudioInput>(std::make_shared<MicrophoneInput>()));
  followRunRetention(container);

  window.setContent(buildRoot(screens, ScreenRegistry::kMainWindow, container, window));
  reportFirstFrame(window);
  if (!hiddenAtLaunch(window)) window.showAndFocus();
  // After the first frame: arming opens the store.
  QTimer::singleShot(0, &container, [services = QPointer<ServiceContainer>(&container)] {
    detach(armAutomation(services), services, [](const QString& error) {
      QTextStream(stderr) << "The automations could not be armed: " << error << Qt::endl;
    });
  });
}

}  // namespace

QCoro::Task<void> startWindowAsync(HostWindow& window, std::shared_ptr<ScreenRegistry> screens) {
  // The interface speaks English (United States) only, whatever the desktop's locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (window.arguments() == kQuickChatArguments) {
    auto starting = startQuickChat(window, std::move(screens));
    co_await std::move(starting);
  } else {
    auto starting = startMain(window, std::move(screens));
    co_await std::move(starting);
  }
}

void startWindow(HostWindow& window, std::shared_ptr<ScreenRegistry> screens) {
  detach(startWindowAsync(window, std::move(screens)), &window, [](const QString& error) {
    QTextStream(stderr) << "Vantrell could not start: " << error << Qt::endl;
    QCoreApplication::exit(1);
  });
}

}  // namespace vantrell
