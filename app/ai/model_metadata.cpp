/*
 * Reads metadata text from a loaded model whatever its length, and combines two of those values
 * into the names the model goes by.
 */
#include "model_metadata.h"

#include <llama.h>

#include <algorithm>
#include <vector>

namespace vantrell {

QString modelMetaValue(const llama_model* model, const std::string& key) {
  std::vector<char> buffer(256);
  int32_t length = llama_model_meta_val_str(model, key.c_str(), buffer.data(), buffer.size());
  if (length < 0) return {};
  // The library answers with the full length when the value did not fit.
  if (size_t(length) >= buffer.size()) {
    // The reported length leaves out the terminating zero, so a 256-byte value already fails to
    // fit and is read again into 257 bytes.
    buffer.resize(size_t(length) + 1);
    length = llama_model_meta_val_str(model, key.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
  }
  return QString::fromUtf8(buffer.data(), std::min<int>(length, int(buffer.size()) - 1));
}

QString modelNames(const llama_model* model) {
  const QString name = modelMetaValue(model, "general.name");
  const QString basename = modelMetaValue(model, "general.basename");
  // Equal names are given once, not doubled; when both are missing the result is empty.
  if (basename.isEmpty() || basename == name) return name;
  if (name.isEmpty()) return basename;
  return name + QLatin1Char(' ') + basename;
}

}  // namespace vantrell
