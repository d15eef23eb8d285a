#pragma once

#include <ggml.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct gguf_context;

namespace vantrell::tools {

// Assembles one GGUF model file in memory: metadata, a vocabulary borrowed
// from another GGUF file, and tensors filled with reproducible values.
// The same calls always produce the same bytes.
class GgufModelWriter {
 public:
  enum class Fill { Random, Ones, Zeros };

  GgufModelWriter();
  ~GgufModelWriter();
  GgufModelWriter(const GgufModelWriter&) = delete;
  GgufModelWriter& operator=(const GgufModelWriter&) = delete;

  // Copies every "tokenizer.*" key of a vocabulary-only GGUF file: tokens,
  // scores, token types (which keep control tokens special), special ids,
  // add-bos flags, the chat template.
  void copyTokenizer(const std::string& vocabPath);
  uint32_t tokenCount() const;
  // The id of a token by its text; throws when the vocabulary lacks it.
  uint32_t tokenId(const std::string& text) const;
  // Gives a token new text (its type, e.g. control, stays).
  void renameToken(uint32_t id, const std::string& text);

  void setString(const std::string& key, const std::string& value);
  void removeKey(const std::string& key);
  void setU32(const std::string& key, uint32_t value);
  void setF32(const std::string& key, float value);
  void setBool(const std::string& key, bool value);

  // shape is in ggml order: shape[0] is the row length (the input size of a
  // weight matrix). Random values are uniform in [-scale, scale], drawn from
  // a generator seeded by the tensor name, so one tensor's values do not
  // depend on which tensors came before it.
  void addTensor(const std::string& name, const std::vector<int64_t>& shape, Fill fill,
                 float scale = 0.0f, ggml_type type = GGML_TYPE_F32);

  // A tensor with the given F32 values (ggml order, row after row).
  void addTensorValues(const std::string& name, const std::vector<int64_t>& shape, const std::vector<float>& values);

  // Writes next to the target and renames, so a reader never sees half a file.
  void writeTo(const std::string& path) const;

 private:
  gguf_context* gguf_;
  ggml_context* tensors_;                    // shapes and names only, no data
  std::deque<std::vector<uint8_t>> data_;    // tensor bytes, alive until written
  void addTensorBytes(const std::string& name, const std::vector<int64_t>& shape, ggml_type type,
                      const std::vector<float>& floats);
};

}  // namespace vantrell::tools
