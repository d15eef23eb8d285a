#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrell {

// Whether a chosen GGUF file will load, asked without loading its weights:
// llama.cpp reads the header, the metadata, the vocabulary and the table of
// tensors, and checks that every tensor lies inside the file. That catches a
// file that is missing, is no GGUF at all, or was cut short, within a moment
// even for a model of many gigabytes. Runs on the thread pool.
//
// Fails with the text the engine's own load would give for the same file.
QCoro::Task<void> checkModelFile(QString path);

}  // namespace vantrell
