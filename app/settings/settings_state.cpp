/*
 * Makes a changed settings record from an existing one and a patch; the record it is called on
 * stays as it was.
 */
#include "settings_state.h"

namespace vantrell {

SettingsState SettingsState::copyWith(const Patch& p) const {
  SettingsState s = *this;
  // Each test asks whether the patch holds a value, not what the value is: an empty path clears
  // modelPath, and a temperature of 0.0 is taken over like any other.
  if (p.modelPath) s.modelPath = *p.modelPath;
  if (p.embeddingModelPath) s.embeddingModelPath = *p.embeddingModelPath;
  if (p.embedderDimension) s.embedderDimension = *p.embedderDimension;
  if (p.promptFormat) s.promptFormat = *p.promptFormat;
  if (p.temperature) s.temperature = *p.temperature;
  if (p.sttLanguage) s.sttLanguage = *p.sttLanguage;
  if (p.topK) s.topK = *p.topK;
  if (p.topP) s.topP = *p.topP;
  if (p.repeatPenalty) s.repeatPenalty = *p.repeatPenalty;
  if (p.contextWindow) s.contextWindow = *p.contextWindow;
  if (p.searchMode) s.searchMode = *p.searchMode;
  if (p.runsKeptPerWorkflow) s.runsKeptPerWorkflow = *p.runsKeptPerWorkflow;
  if (p.runValuesMegabytes) s.runValuesMegabytes = *p.runValuesMegabytes;
  if (p.languageEngine) s.languageEngine = *p.languageEngine;
  if (p.embeddingEngine) s.embeddingEngine = *p.embeddingEngine;
  return s;
}

}  // namespace vantrell
