/*
 * Lists the model kits of the catalog, or downloads one of them and completes the first-run setup.
 * Both entry points check their arguments and then run a coroutine in the event loop. For a
 * download, one opened preferences store is shared by the settings, the download and the
 * onboarding step. The download's change signal drives the progress printer while the coroutine
 * waits, and a termination signal cancels it. Only after a successful download is the onboarding
 * completed and the store flushed, and only then are the chosen model paths printed.
 */
#include "models_download_command.h"

#include "command_line.h"

#include "core/app_error.h"
#include "models/download_page.h"
#include "models/model_kit_catalog.h"
#include "models/setup_download_notifier.h"
#include "platform/preferences_store.h"
#include "platform/termination_signals.h"
#include "settings/onboarding_notifier.h"
#include "settings/settings_notifier.h"

#include <QTextStream>

#include <cmath>
#include <csignal>

#include <unistd.h>

namespace vantrell::cli {

const char kModelsDownloadUsage[] =
    "Usage: vantrell-cli models list\n"
    "       vantrell-cli models download KIT\n"
    "\n"
    "list      The model kits of the catalog, each with the files it downloads\n"
    "          (saved-as name, approximate size and address) and the vector\n"
    "          dimension of its embedder.\n"
    "\n"
    "download  Downloads the kit KIT (a key that list shows) into the models\n"
    "          folder, exactly as the first-run setup does, and makes its files\n"
    "          the models of the settings. Each file is asked for before any is\n"
    "          fetched; a broken connection is retried and resumed, and a file\n"
    "          left half-done by an earlier run (FILE.part) is resumed too.\n"
    "          On a terminal the progress is one line rewritten in place,\n"
    "          otherwise one line per 5 % of the kit.\n"
    "\n"
    "The catalog is the first model_kits.json found in the data folders\n"
    "($XDG_DATA_HOME/vantrell, then $XDG_DATA_DIRS/vantrell, then\n"
    "<program>/../share/vantrell); the hub's address is the preference\n"
    "modelHubBaseUrl.\n"
    "\n"
    "Exit status of download: 0 the kit is in place, 1 the download failed\n"
    "(the reason on standard error), 2 bad arguments.\n";

namespace {

QCoro::Task<int> listKits() {
  QTextStream out(stdout);
  QTextStream err(stderr);
  QCoro::Task<ModelKitCatalog> loading = ModelKitCatalog::load();
  const ModelKitCatalog catalog = co_await std::move(loading);
  // A catalog problem goes to standard error, so standard output holds nothing but the list. The
  // kits that came with the catalog, if there are any, are still printed, and the status stays 0.
  if (!catalog.problem.isEmpty()) err << "vantrell-cli: catalog not used: " << catalog.problem << Qt::endl;
  for (const ModelKit& kit : catalog.kits) {
    out << kit.key << "\t" << kit.title << Qt::endl;
    // replace() changes the string it is called on, so it works on a copy of the constant kit's
    // text. Line feeds become commas to keep the contents on one indented line.
    out << "  " << QString(kit.contents).replace(QLatin1Char('\n'), QStringLiteral(", ")) << Qt::endl;
    for (const KitFile& file : {kit.set.languageModel, kit.set.embeddingModel})
      out << "  " << file.savedAs << "\t" << (file.approxSize > 0 ? byteText(file.approxSize) : QStringLiteral("?"))
          << "\t" << file.url << Qt::endl;
    out << "  dimension " << kit.set.dimension << Qt::endl;
  }
  co_return 0;
}

// The download's progress: on a terminal one line rewritten in place,
// otherwise a plain line each time the status changes or the kit is another
// 5 % further, with the exact bytes, for a script or a log to follow.
class DownloadPrinter {
 public:
  // The terminal test looks at the process's standard output, not at the stream, so the stream
  // given here has to write there.
  explicit DownloadPrinter(QTextStream& out) : m_out(out), m_terminal(isatty(STDOUT_FILENO) == 1) {}

  void report(const DownloadState& s) {
    // States outside a running download are skipped; the closing message is printed by
    // downloadKit.
    if (!s.isDownloading) return;
    const DownloadPage page = DownloadPage::of(s);
    // Counts whole steps of 5 %: progress 0.37 gives 7.4, so step 7, shown as 35 %. The small
    // addend keeps a product that rounding left at 6.9999999999 from falling back to 6.
    const int step = int(std::floor(s.progress * 20.0 + 1e-9));
    if (m_terminal) {
      const QString line = page.status + QStringLiteral("  ") + page.percent +
                           (page.transfer.isEmpty() ? QString() : QStringLiteral("  ") + page.transfer);
      // Returns to the first column and erases to the end of the line, so that a shorter text
      // leaves no tail of the longer one before it.
      m_out << "\r\033[K" << line;
      m_out.flush();
      m_open = true;
      return;
    }
    if (page.status != m_status) {
      m_status = page.status;
      m_out << page.status << Qt::endl;
    }
    // Prints only when a higher step is reached. With m_step starting at 0 there is no 0 % line,
    // and a jump from step 3 to step 7 gives the 35 % line alone.
    if (step > m_step) {
      m_step = step;
      m_out << step * 5 << " % (" << s.bytesDone << " of " << s.bytesTotal << " bytes)" << Qt::endl;
    }
  }
  // Ends the line that report() left without a line feed. It does nothing when no such line is
  // open, so it can be called after any outcome.
  void finish() {
    if (m_open) m_out << Qt::endl;
    m_open = false;
  }

 private:
  QTextStream& m_out;
  const bool m_terminal;
  bool m_open = false;
  QString m_status;
  int m_step = 0;
};

QCoro::Task<int> downloadKit(QString key) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  std::shared_ptr<PreferencesStore> preferences;
  try {
    QCoro::Task<std::shared_ptr<PreferencesStore>> opening = PreferencesStore::open();
    preferences = co_await std::move(opening);
  } catch (const std::exception& e) {
    err << "vantrell-cli: the settings could not be read: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  auto settings = std::make_shared<SettingsNotifier>(preferences);
  // The lambda captures nothing, so its coroutine does not depend on the closure object still
  // existing when it resumes.
  SetupDownloadNotifier download(settings, preferences, []() -> QCoro::Task<QList<ModelKit>> {
    QCoro::Task<ModelKitCatalog> loading = ModelKitCatalog::load();
    const ModelKitCatalog catalog = co_await std::move(loading);
    co_return catalog.kits;
  });
  DownloadPrinter printer(out);
  // Connected before the download starts, so that its first changes are printed too. The captured
  // locals live in this coroutine's frame and stay valid while it waits.
  QObject::connect(&download, &NotifierBase::changed, &download, [&] { printer.report(download.state()); });
  // Ctrl-C stops the download as Cancel does: the part files stay.
  TerminationSignals stops({SIGINT, SIGTERM});
  QObject::connect(&stops, &TerminationSignals::received, &download, [&] { download.cancel(); });

  QCoro::Task<bool> running = download.downloadKit(key);
  const bool ok = co_await std::move(running);
  // Comes before both outcomes, so that the reason or the closing message starts on a line of its
  // own.
  printer.finish();
  if (!ok) {
    // Once the download has ended, currentFile carries its closing message: the reason here, the
    // success text further down.
    err << "vantrell-cli: " << download.state().currentFile << Qt::endl;
    co_return 1;
  }
  try {
    // The settings now name a downloaded kit, which is all the first-run
    // setup is for: the app's next start goes straight to the chats.
    OnboardingNotifier onboarding(preferences);
    QCoro::Task<void> completing = onboarding.completeOnboarding();
    co_await std::move(completing);
    // Flushed after the onboarding step, so that its change is included. A failure here still ends
    // with 1 although the files are in place, since the settings are part of what was asked for.
    preferences->flush();
  } catch (const std::exception& e) {
    err << "vantrell-cli: the kit is in place, but the settings could not be saved: " << errorText(e) << Qt::endl;
    co_return 1;
  }
  out << download.state().currentFile << Qt::endl;
  // Read back from the settings and not from the catalog, so the output shows the paths now in
  // use.
  out << "language model: " << settings->state().modelPath << Qt::endl;
  out << "embedding model: " << settings->state().embeddingModelPath << Qt::endl;
  co_return 0;
}

}  // namespace

int modelsListCommand(QCoreApplication& app, const QStringList& args) {
  if (!args.isEmpty()) return badArguments(QStringLiteral("models list takes no arguments"), kModelsDownloadUsage);
  return execInLoop(app, [] { return listKits(); });
}

int modelsDownloadCommand(QCoreApplication& app, const QStringList& args) {
  // The size is tested first, so first() is not called on an empty list. A word with a leading
  // dash is refused as a mistyped option instead of being looked up as a kit.
  if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')))
    return badArguments(args.isEmpty() ? QStringLiteral("models download needs a kit (see models list)")
                                       : QStringLiteral("models download takes one kit, not: ") + args.join(QLatin1Char(' ')),
                        kModelsDownloadUsage);
  const QString key = args.first();
  return execInLoop(app, [key] { return downloadKit(key); });
}

}  // namespace vantrell::cli
