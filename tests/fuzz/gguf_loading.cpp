// A damaged GGUF file chosen as a model: llama.cpp reads header, metadata,
// vocabulary and tensor table (vocab_only, as the model-file check does) and
// must refuse it with an error, never crash. The pinned llama.cpp is a
// prebuilt library, so libFuzzer sees no coverage inside it: this finds
// crashes by mutation of the seeds alone.
#include "fuzz_support.h"

#include "ai/llama_runtime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <llama.h>

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vantrell-fuzz-gguf-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("model.gguf"));
  {
    QFile file(path);
    fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the temporary file opens");
    fuzz::check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                "the temporary file takes the input");
  }
  LlamaRuntime::ensureInitialized();
  const LlamaRuntime::ErrorCapture capture;
  llama_model_params params = llama_model_default_params();
  params.vocab_only = true;
  params.n_gpu_layers = 0;
  if (llama_model* model = llama_model_load_from_file(QFile::encodeName(path).constData(), params))
    llama_model_free(model);
  return 0;
}
