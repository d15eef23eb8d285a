#pragma once

#include <QString>

#include <string>

struct llama_model;

namespace vantrell {

// A metadata value of a loaded model as text (numbers and flags in their
// text form); empty when the key is absent.
QString modelMetaValue(const llama_model* model, const std::string& key);

// The names a model file gives itself (general.name and general.basename),
// joined by a space: what the embedding prefixes are looked up by.
QString modelNames(const llama_model* model);

}  // namespace vantrell
