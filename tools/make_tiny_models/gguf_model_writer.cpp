/*
 * Builds a GGUF file from a metadata context, a ggml context that holds only tensor headers, and
 * byte buffers owned by the writer. Both public ways of adding a tensor end in addTensorBytes,
 * which checks the input, stores the bytes and registers them with the metadata context; writeTo
 * then serialises everything. The token methods need the token list, so copyTokenizer has to run
 * before them. Random values depend on the tensor's name, element count and scale, not on the
 * order of calls.
 */
#include "gguf_model_writer.h"

#include <gguf.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace vantrell::tools {
namespace {

// Room for the tensor headers of any model this tool writes.
constexpr size_t kMaxTensors = 512;
// Mixed into every name's hash, so changing it changes the values of all Random tensors.
constexpr uint32_t kBaseSeed = 0x5EED'2024u;

uint32_t nameSeed(const std::string& name) {
  uint32_t hash = 2166136261u;  // FNV-1a: fixed and the same on every platform
  // Reading the bytes as unsigned char keeps the hash equal where plain char is signed.
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash ^ kBaseSeed;
}

std::vector<float> values(const std::string& name, int64_t count, GgufModelWriter::Fill fill,
                          float scale) {
  // The vector starts zeroed, which is why Zeros has nothing to do. Scale matters to Random alone.
  std::vector<float> out(static_cast<size_t>(count));
  switch (fill) {
    case GgufModelWriter::Fill::Zeros:
      break;
    case GgufModelWriter::Fill::Ones:
      std::fill(out.begin(), out.end(), 1.0f);
      break;
    case GgufModelWriter::Fill::Random: {
      // Raw mt19937 output mapped by hand: the standard distributions are
      // allowed to differ between library versions, this mapping is not.
      std::mt19937 gen(nameSeed(name));
      for (float& v : out) {
        const double unit = static_cast<double>(gen()) / 4294967296.0;  // [0, 1)
        // A draw of 0 gives -scale, and 2147483648 gives unit 0.5 and so 0.
        v = static_cast<float>((unit * 2.0 - 1.0) * scale);
      }
      break;
    }
  }
  return out;
}

}  // namespace

GgufModelWriter::GgufModelWriter() : gguf_(gguf_init_empty()) {
  ggml_init_params params{};
  // The pool has a fixed size and holds headers only, which is why addTensorBytes enforces the
  // same kMaxTensors limit.
  params.mem_size = kMaxTensors * ggml_tensor_overhead();
  params.mem_buffer = nullptr;
  params.no_alloc = true;
  tensors_ = ggml_init(params);
  if (!gguf_ || !tensors_) throw std::runtime_error("cannot initialise ggml");
}

GgufModelWriter::~GgufModelWriter() {
  gguf_free(gguf_);
  ggml_free(tensors_);
}

void GgufModelWriter::copyTokenizer(const std::string& vocabPath) {
  gguf_init_params params{};
  // Only the metadata is wanted, so no tensor data is loaded.
  params.no_alloc = true;
  params.ctx = nullptr;
  gguf_context* source = gguf_init_from_file(vocabPath.c_str(), params);
  if (!source) throw std::runtime_error("cannot read vocabulary file " + vocabPath);

  // gguf has no single-key copy; copy all into a scratch context, drop what
  // describes the donor model, and merge the rest.
  gguf_context* picked = gguf_init_empty();
  gguf_set_kv(picked, source);
  gguf_free(source);
  // Removing a key shifts the ones after it, so walking from the end means no key is skipped.
  for (int64_t i = gguf_get_n_kv(picked) - 1; i >= 0; --i) {
    const std::string key = gguf_get_key(picked, i);
    if (key.rfind("tokenizer.", 0) != 0) gguf_remove_key(picked, key.c_str());
  }
  // Checked before the merge, so a failure leaves the writer's own metadata as it was.
  if (gguf_find_key(picked, "tokenizer.ggml.tokens") < 0) {
    gguf_free(picked);
    throw std::runtime_error(vocabPath + " has no tokenizer.ggml.tokens");
  }
  // Merging replaces keys of the same name and keeps the others, so metadata set earlier, such as
  // general.name, survives.
  gguf_set_kv(gguf_, picked);
  gguf_free(picked);
}

uint32_t GgufModelWriter::tokenCount() const {
  const int64_t id = gguf_find_key(gguf_, "tokenizer.ggml.tokens");
  if (id < 0) throw std::logic_error("copyTokenizer() must come first");
  return static_cast<uint32_t>(gguf_get_arr_n(gguf_, id));
}

void GgufModelWriter::setString(const std::string& key, const std::string& value) {
  gguf_set_val_str(gguf_, key.c_str(), value.c_str());
}
void GgufModelWriter::removeKey(const std::string& key) { gguf_remove_key(gguf_, key.c_str()); }
void GgufModelWriter::setU32(const std::string& key, uint32_t value) {
  gguf_set_val_u32(gguf_, key.c_str(), value);
}
void GgufModelWriter::setF32(const std::string& key, float value) {
  gguf_set_val_f32(gguf_, key.c_str(), value);
}
void GgufModelWriter::setBool(const std::string& key, bool value) {
  gguf_set_val_bool(gguf_, key.c_str(), value);
}

void GgufModelWriter::addTensor(const std::string& name, const std::vector<int64_t>& shape,
                                Fill fill, float scale, ggml_type type) {
  int64_t count = 1;
  // Shape {64, 128} needs 8192 values.
  for (int64_t d : shape) count *= d;
  addTensorBytes(name, shape, type, values(name, count, fill, scale));
}

void GgufModelWriter::addTensorValues(const std::string& name, const std::vector<int64_t>& shape,
                                      const std::vector<float>& floats) {
  addTensorBytes(name, shape, GGML_TYPE_F32, floats);
}

void GgufModelWriter::addTensorBytes(const std::string& name, const std::vector<int64_t>& shape, ggml_type type,
                                     const std::vector<float>& floats) {
  if (shape.empty() || shape.size() > GGML_MAX_DIMS) throw std::invalid_argument(name + ": bad shape");
  if (type != GGML_TYPE_F32 && type != GGML_TYPE_F16)
    throw std::invalid_argument(name + ": only F32 and F16 are written");
  if (gguf_get_n_tensors(gguf_) >= int64_t(kMaxTensors))
    throw std::length_error("too many tensors");

  ggml_tensor* tensor = ggml_new_tensor(tensors_, type, int(shape.size()), shape.data());
  ggml_set_name(tensor, name.c_str());
  // ggml cuts a name that exceeds its fixed buffer without reporting it, so reading the name back
  // reveals the cut.
  if (name != ggml_get_name(tensor)) throw std::invalid_argument(name + ": name too long");
  if (int64_t(floats.size()) != ggml_nelements(tensor)) throw std::invalid_argument(name + ": wrong value count");

  // gguf keeps a pointer to these bytes rather than a copy, so the buffer must not be resized or
  // freed before writeTo. 64 values take 256 bytes as F32 and 128 as F16.
  std::vector<uint8_t>& bytes = data_.emplace_back(ggml_nbytes(tensor));
  if (type == GGML_TYPE_F32) {
    std::memcpy(bytes.data(), floats.data(), bytes.size());
  } else {
    ggml_fp32_to_fp16_row(floats.data(), reinterpret_cast<ggml_fp16_t*>(bytes.data()),
                          ggml_nelements(tensor));
  }
  gguf_add_tensor(gguf_, tensor);
  // The data is attached by tensor name, so the tensor has to be added first.
  gguf_set_tensor_data(gguf_, name.c_str(), bytes.data());
}

uint32_t GgufModelWriter::tokenId(const std::string& text) const {
  const int64_t key = gguf_find_key(gguf_, "tokenizer.ggml.tokens");
  if (key < 0) throw std::logic_error("copyTokenizer() must come first");
  const size_t n = gguf_get_arr_n(gguf_, key);
  // A linear search: if two tokens share a text, the lowest id wins.
  for (size_t i = 0; i < n; ++i)
    if (text == gguf_get_arr_str(gguf_, key, i)) return uint32_t(i);
  throw std::runtime_error("the vocabulary has no token " + text);
}

void GgufModelWriter::renameToken(uint32_t id, const std::string& text) {
  const int64_t key = gguf_find_key(gguf_, "tokenizer.ggml.tokens");
  if (key < 0) throw std::logic_error("copyTokenizer() must come first");
  const size_t n = gguf_get_arr_n(gguf_, key);
  if (id >= n) throw std::out_of_range("no token " + std::to_string(id));
  // The whole array is rebuilt to change one entry. The texts are copied because setting the key
  // replaces the array they are read from.
  std::vector<std::string> tokens;
  tokens.reserve(n);
  for (size_t i = 0; i < n; ++i) tokens.emplace_back(i == id ? text : gguf_get_arr_str(gguf_, key, i));
  std::vector<const char*> pointers;
  pointers.reserve(n);
  // Pointers are taken only once the list is complete, since growing it could move the strings.
  for (const std::string& t : tokens) pointers.push_back(t.c_str());
  // Scores and types sit in separate arrays indexed by id, so they still match.
  gguf_set_arr_str(gguf_, "tokenizer.ggml.tokens", pointers.data(), n);
}

void GgufModelWriter::writeTo(const std::string& path) const {
  // The process id keeps two processes writing the same target from sharing a partial file, and
  // staying in the target's directory lets the rename work within one file system.
  const std::string partial = path + ".part-" + std::to_string(getpid());
  if (!gguf_write_to_file(gguf_, partial.c_str(), /*only_meta=*/false)) {
    std::filesystem::remove(partial);
    throw std::runtime_error("cannot write " + partial);
  }
  std::filesystem::rename(partial, path);
}

}  // namespace vantrell::tools
