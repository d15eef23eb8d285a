#include "connector_nodes.h"
#include "connector_support.h"

#include "core/app_error.h"
#include "workflow/graph/value_text.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QPromise>

#include <csignal>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <sys/prctl.h>

namespace vantrell {

namespace {

// A process that outlives its run has nobody to read it: stopping the run
// (the coroutine frame going away) kills it and waits for it.
struct ProcessKiller {
  void operator()(QProcess* p) const {
    if (p->state() != QProcess::NotRunning) {
      p->kill();
      p->waitForFinished(5000);
    }
    delete p;
  }
};

std::unique_ptr<QProcess, ProcessKiller> makeProcess() {
  std::unique_ptr<QProcess, ProcessKiller> process(new QProcess());
  // When the application itself ends, by quitting or by a crash, the kernel
  // kills the program too.
  process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  // An orderly quit ends it as well, before the application's objects go.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QPointer<QProcess> guard(process.get());
    QObject::connect(app, &QCoreApplication::aboutToQuit, process.get(), [guard] {
      if (guard) guard->kill();
    });
  }
  return process;
}

}  // namespace

QCoro::Task<NodeValues> runOsScript(NodeContext& ctx) {
  const QString program = ctx.settingOr(QStringLiteral("executable"), QStringLiteral("python"));
  const std::optional<QString> script = ctx.setting(QStringLiteral("script_path"));
  const QString argument = ctx.inputText(QStringLiteral("_in_data")).value_or(QString());
  if (!script || script->isEmpty()) throw AppError(QStringLiteral("OS Script: No Script path provided!"));

  ctx.log(QStringLiteral("   -> 💻 Executing: ") + program + u' ' + *script);
  QString standardOutput;
  try {
    QStringList arguments{*script};
    if (!argument.isEmpty()) arguments.append(argument);
    const auto process = makeProcess();
    // Started directly, without a shell: the argument reaches the program as
    // one argument, whatever characters it holds. A bare name is looked up
    // on the search path.
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Started, or failed to start (a program that is not there), without a
    // time limit of its own.
    process->start();
    while (process->state() == QProcess::Starting) {
      // Through a promise rather than awaiting the signal itself: a
      // coroutine's slot takes every argument, and this signal's private tag
      // comes as a null reference. The promise is shared: the process may
      // still signal when it goes down with an abandoned run.
      auto changed = std::make_shared<QPromise<void>>();
      changed->start();
      QObject::connect(
          process.get(), &QProcess::stateChanged, process.get(), [changed] { changed->finish(); },
          Qt::SingleShotConnection);
      auto settled = changed->future();
      co_await settled;
    }
    if (process->error() == QProcess::FailedToStart) throw std::runtime_error(process->errorString().toStdString());
    if (process->state() != QProcess::NotRunning) {
      auto finishing = qCoro(process.get()).waitForFinished(-1);
      co_await std::move(finishing);
    }
    if (process->exitStatus() == QProcess::CrashExit)
      throw AppError(QStringLiteral("The program ended abnormally: ") + process->errorString());
    const int exitCode = process->exitCode();
    ctx.log(QStringLiteral("   -> 💻 Script finished. Exit-Code: ") + QString::number(exitCode));
    standardOutput = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    if (exitCode != 0) {
      const QString standardError = QString::fromUtf8(process->readAllStandardError()).trimmed();
      throw AppError(QStringLiteral("OS Script Error (Exit ") + QString::number(exitCode) + QStringLiteral("): ") +
                     standardError);
    }
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("Error during start of the OS Process: ") + errorText(e));
  }

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_stdout")), standardOutput.toStdString());
  co_return outputs;
}

}  // namespace vantrell
