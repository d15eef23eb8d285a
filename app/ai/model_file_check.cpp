#include "model_file_check.h"

#include "llama_runtime.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "platform/process_file_locks.h"

#include <QFileInfo>

#include <llama.h>

#include <stdexcept>

namespace vantrell {

QCoro::Task<void> checkModelFile(QString path) {
  const QFileInfo info(path);
  if (!info.exists()) throw AppError(QStringLiteral("File not found: ") + path);
  if (!info.isFile()) throw AppError(QStringLiteral("Not a file: ") + path);
  // The model library opens and closes the file, which would drop a store's locks.
  if (ProcessFileLocks::heldOn(path)) throw AppError(ProcessFileLocks::refusalText(path));
  QCoro::Task<bool> checking = offThread([file = path.toStdString()] {
    LlamaRuntime::ensureInitialized();
    LlamaRuntime::ErrorCapture capture;
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    params.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(file.c_str(), params);
    if (!model) throw std::runtime_error(capture.text("Failed to load model from file: " + file));
    llama_model_free(model);
    return true;
  });
  co_await std::move(checking);
}

}  // namespace vantrell
