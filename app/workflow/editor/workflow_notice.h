#pragma once

#include <QString>

namespace vantrell {

// What a workflow command has to tell the user, and what kind of news it is,
// so the screen picks its look from the kind and never from the words.
struct WorkflowNotice {
  enum class Kind {
    none,          // nothing to tell
    saved,         // the workflow is in the store
    exported,      // the export file is written
    imported,      // an imported workflow is stored and shown
    importFailed,  // the file was no workflow, or it could not be stored
    reloaded,      // the stored version replaced the editor's
    runRefused,    // the run did not start, and the text says why
  };

  Kind kind = Kind::none;
  QString text;

  bool isEmpty() const { return kind == Kind::none; }

  friend bool operator==(const WorkflowNotice&, const WorkflowNotice&) = default;
};

}  // namespace vantrell
