#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace vantrell {

class CryptoUtils;

// One control of a node's settings form and how it shows the node's data.
struct SettingsField {
  enum class Kind {
    text,      // free text, written on every keystroke
    choice,    // one of `options`, written when chosen
    password,  // masked; stored in the "ENC:" form
    collections,  // the bookshelf list; `hint` is its caption
    info,      // a fixed note (`hint`), nothing to edit
  };
  struct Option {
    QString label;
    QString value;
  };

  Kind kind = Kind::text;
  QString key;
  // What the control is called (a choice list has no hint to name it).
  QString label;
  QString hint;
  // Shown while the key is absent; written only once the user edits.
  QString displayedDefault;
  int lines = 1;
  bool monospace = false;
  bool numeric = false;
  QList<Option> options;
  // Share of its row's width.
  int stretch = 1;
};

// Controls that share one line of the form, left to right.
struct SettingsRow {
  QList<SettingsField> fields;
  // An arrow between the two controls (from → to).
  bool arrowBetween = false;
};

// Which controls each node type's settings form has, and the rules by which
// they show a node's data. The panel only draws these.
class NodeSettingsForm {
 public:
  // The rows of the type's form, top to bottom; null for a type without one.
  static const QList<SettingsRow>* rowsFor(const QString& type);
  static bool hasSettings(const QString& type) { return rowsFor(type) != nullptr; }

  // A text field's text: the stored text, else the displayed default.
  static QString shownText(const nlohmann::ordered_json& data, const SettingsField& field);
  // The option a choice list shows (by the stored value, else the displayed
  // default); -1 when neither names an option.
  static int shownOption(const nlohmann::ordered_json& data, const SettingsField& field);
  // The stored "collectionId", if it is a whole number.
  static std::optional<qint64> storedCollection(const nlohmann::ordered_json& data);
  // The bookshelf shown as chosen among `shelfIds`: the one whose id is the
  // stored "collectionId", else the first; -1 for no shelves.
  static int shownCollection(const QList<qint64>& collectionIds, const nlohmann::ordered_json& data);
  // The password as the field shows it: decrypted when stored in the "ENC:"
  // form, else as stored (a non-text value through its text form). Nothing
  // when the stored value cannot be decrypted (another key, damaged).
  static std::optional<QString> shownPassword(const nlohmann::ordered_json& data, const CryptoUtils& crypto);
};

}  // namespace vantrell
