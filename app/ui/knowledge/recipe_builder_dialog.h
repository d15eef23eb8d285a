#pragma once

#include "knowledge/rag_recipe.h"
#include "knowledge/recipe_draft.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace vantrell {

class ToggleSwitch;

// Asks, before an import, how the file is to be cleaned and cut: the strategy,
// three cleaning switches, and either the two size sliders (fixed size) or the
// separator pattern (structured). "Process & Import" builds the recipe and
// accepts; "Cancel", Escape or closing leaves no recipe. The rules live in
// RecipeDraft; this only shows it and forwards the gestures.
class RecipeBuilderDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;

  RecipeBuilderDialog(const QString& fileName, QWidget* parent = nullptr);

  const RecipeDraft& draft() const { return m_draft; }
  // Set once "Process & Import" was pressed.
  const std::optional<RagRecipe>& recipe() const { return m_recipe; }

 signals:
  void recipeBuilt(const RagRecipe& recipe);

 private:
  QWidget* switchRow(const QString& title, const QString& subtitle, bool on, const QString& objectName,
                     void (*apply)(RecipeDraft&, bool));
  QWidget* sliderRow(const QString& label, const SteppedRange& range, double value, const QString& objectName,
                     QSlider** slider, QLabel** shown);
  void showStrategy();
  void confirm();

  RecipeDraft m_draft;
  std::optional<RagRecipe> m_recipe;
  QComboBox* m_strategy = nullptr;
  QWidget* m_sliders = nullptr;
  QWidget* m_separatorBox = nullptr;
  QSlider* m_chunkSize = nullptr;
  QSlider* m_overlap = nullptr;
  QLabel* m_chunkSizeValue = nullptr;
  QLabel* m_overlapValue = nullptr;
  QLineEdit* m_separator = nullptr;
};

}  // namespace vantrell
