/*
 * Builds the table of settings controls for the node types and works out what each control shows
 * for a node's JSON data. Small builder functions each make or alter one field, rows group them,
 * and makeForms() files the rows under the node type ids. On the data side the text, choice and
 * password lookups go through storedText(), which keeps an absent key apart from a stored value,
 * so a displayed default appears only where nothing is stored. Nothing here writes to the node's
 * data.
 */
#include "node_settings_form.h"

#include "knowledge/collection_pick.h"
#include "settings/secret_cipher.h"
#include "workflow/graph/node_types.h"
#include "workflow/graph/value_text.h"

#include <QHash>

#include <exception>

namespace vantrell {

namespace {

using Kind = SettingsField::Kind;

// The starting point of most fields: the kind keeps its default, Kind::text. The modifiers below
// take a field by value and return it changed, so calls nest, as in lines(3, mono(text(...))).
SettingsField text(const char* key, QString hint, QString displayedDefault = QString()) {
  SettingsField f;
  f.key = QString::fromLatin1(key);
  f.hint = std::move(hint);
  f.displayedDefault = std::move(displayedDefault);
  return f;
}

SettingsField mono(SettingsField f) {
  f.monospace = true;
  return f;
}

SettingsField lines(int count, SettingsField f) {
  f.lines = count;
  return f;
}

// The share counts against the other fields of the same row. A host field with stretch 2 beside a
// port field left at 1 gets two of the three shares.
SettingsField stretch(int share, SettingsField f) {
  f.stretch = share;
  return f;
}

// displayedDefault has to be the value of an option, not its label: shownOption() compares values,
// and a label such as "Contains" would match nothing and give -1.
SettingsField choice(const char* key, QString label, QList<SettingsField::Option> options, QString displayedDefault) {
  SettingsField f;
  f.kind = Kind::choice;
  f.key = QString::fromLatin1(key);
  f.label = std::move(label);
  f.options = std::move(options);
  f.displayedDefault = std::move(displayedDefault);
  return f;
}

// The key is fixed because shownPassword() reads "password" itself rather than taking a key from
// the field. Changing it here alone would cut the control off from its stored value.
SettingsField password() {
  SettingsField f;
  f.kind = Kind::password;
  f.key = QStringLiteral("password");
  f.hint = QStringLiteral("Password");
  return f;
}

// storedCollection() reads the same "collectionId" key, so the two must stay equal. The caption
// travels in hint, while label names the control.
SettingsField collections(QString caption) {
  SettingsField f;
  f.kind = Kind::collections;
  f.key = QStringLiteral("collectionId");
  f.label = QStringLiteral("Bookshelf");
  f.hint = std::move(caption);
  return f;
}

SettingsRow row(SettingsField f) { return SettingsRow{{std::move(f)}, false}; }
// Both fields keep the share they come with, so the two halves are equal unless one was passed
// through stretch().
SettingsRow pair(SettingsField left, SettingsField right) { return SettingsRow{{std::move(left), std::move(right)}, false}; }

// Used for both ends of the data converter, so a format added here is offered as source and as
// target.
QList<SettingsField::Option> formats() {
  return {{QStringLiteral("JSON"), QStringLiteral("json")},
          {QStringLiteral("CSV"), QStringLiteral("csv")},
          {QStringLiteral("XML"), QStringLiteral("xml")}};
}

// A type without an entry here has no form: rowsFor() returns null for it and hasSettings() is
// false. The keys given to the fields are the names under which the node's data is looked up, so
// renaming one makes values already stored under the old name appear absent.
QHash<QString, QList<SettingsRow>> makeForms() {
  namespace t = node_types;
  QHash<QString, QList<SettingsRow>> forms;
  forms[t::folderWatcher] = {row(text("path", QStringLiteral("Folder Path ...")))};
  forms[t::fileWatcher] = {row(text("path", QStringLiteral("File Path")))};
  forms[t::cronTrigger] = {row(mono(text("cron", QStringLiteral("Cron (z.B. */5 * * * *)"), QStringLiteral("* * * * *"))))};
  forms[t::imapTrigger] = {pair(stretch(2, text("host", QStringLiteral("IMAP Host"))), text("port", QStringLiteral("Port"))),
                           row(text("user", QStringLiteral("E-Mail / User"))), row(password()),
                           row(text("folder", QStringLiteral("Folder (e.G. INBOX)")))};
  // No builder sets the numeric flag, so the field is made first, marked, and then put in its row.
  SettingsField seconds = text("seconds", QStringLiteral("Seconds..."), QStringLiteral("5"));
  seconds.numeric = true;
  forms[t::delayTimer] = {row(seconds)};
  forms[t::conditionRouter] = {row(choice("operator", QStringLiteral("Operator"),
                                          {{QStringLiteral("Contains"), QStringLiteral("contains")},
                                           {QStringLiteral("Not Contains"), QStringLiteral("not_contains")},
                                           {QStringLiteral("Equals (==)"), QStringLiteral("equals")},
                                           {QStringLiteral("Not Equals (!=)"), QStringLiteral("not_equals")}},
                                          QStringLiteral("contains"))),
                               row(text("value", QStringLiteral("Vergleichswert...")))};
  forms[t::switchRouter] = {row(choice("match_type", QStringLiteral("Match type"),
                                       {{QStringLiteral("Contains"), QStringLiteral("contains")},
                                        {QStringLiteral("Equals (==)"), QStringLiteral("equals")},
                                        {QStringLiteral("Starts With"), QStringLiteral("starts_with")}},
                                       QStringLiteral("contains"))),
                            row(text("case1", QStringLiteral("Case 1 (z.B. Rechnung)"))),
                            row(text("case2", QStringLiteral("Case 2 (z.B. Mahnung)"))),
                            row(text("case3", QStringLiteral("Case 3 (z.B. Angebot)")))};
  forms[t::sqlQuery] = {row(text("host", QStringLiteral("DB Host"))), row(text("db", QStringLiteral("Database"))),
                        row(lines(3, mono(text("query", QStringLiteral("SELECT * FROM...")))))};
  forms[t::readFile] = {row(text("path", QStringLiteral("Static file path ...")))};
  forms[t::textInput] = {row(lines(4, text("text", QStringLiteral("Type your text here ..."))))};
  forms[t::saveFile] = {row(text("path", QStringLiteral("File Path")))};
  // pair() leaves arrowBetween false, so the row is held in a variable and the arrow switched on
  // before it is filed. With nothing stored the two lists show JSON and CSV.
  SettingsRow converter = pair(choice("from", QStringLiteral("From format"), formats(), QStringLiteral("json")), choice("to", QStringLiteral("To format"), formats(), QStringLiteral("csv")));
  converter.arrowBetween = true;
  forms[t::dataConverter] = {converter};
  forms[t::jsonExtractor] = {row(text("key", QStringLiteral("JSON Key (e.G. \"amount\")")))};
  forms[t::regexExtractor] = {row(mono(text("pattern", QStringLiteral("Regex Pattern (e.G. \\d+)"))))};
  forms[t::httpRequest] = {row(choice("method", QStringLiteral("Method"),
                                      {{QStringLiteral("GET"), QStringLiteral("GET")},
                                       {QStringLiteral("POST"), QStringLiteral("POST")},
                                       {QStringLiteral("PUT"), QStringLiteral("PUT")}},
                                      QStringLiteral("GET"))),
                           row(text("url", QStringLiteral("https://..."))),
                           row(text("headers", QStringLiteral("Headers (JSON)")))};
  forms[t::ldapQuery] = {pair(stretch(2, text("host", QStringLiteral("Host (z.B. 192.168.1.10)"))),
                              text("port", QStringLiteral("Port"))),
                         row(text("base_dn", QStringLiteral("Base DN (DC=example,DC=local)"))),
                         row(text("bind_dn", QStringLiteral("Bind DN (User)"))), row(password()),
                         row(text("filter", QStringLiteral("Filter (sAMAccountName=...)")))};
  forms[t::sendEmail] = {row(text("to", QStringLiteral("Receipient (e.g. max@example.com)"))),
                         row(text("subject", QStringLiteral("Betreff"))),
                         pair(text("host", QStringLiteral("SMTP Host")), text("port", QStringLiteral("Port")))};
  // An info field gets no key, as it stands for no stored value; its hint is the whole content.
  SettingsField engine;
  engine.kind = Kind::info;
  engine.hint = QStringLiteral("Connected to Central AI Engine");
  forms[t::llmAgent] = {row(engine)};
  forms[t::ragSearch] = {row(collections(QStringLiteral("Search in:")))};
  forms[t::ragImport] = {row(collections(QStringLiteral("Import to:")))};
  forms[t::autoAgent] = {row(text("max_steps", QStringLiteral("Max Steps (1-10)"), QStringLiteral("5"))),
                         row(lines(3, text("goal", QStringLiteral("Agent Goal ..."))))};
  forms[t::osScript] = {row(mono(text("executable", QStringLiteral("Command (e.g. python)"), QStringLiteral("python")))),
                        row(text("script_path", QStringLiteral("Script Path (C:\\script.py)")))};
  return forms;
}

// Gives nothing only when the data is no object or lacks the key. A stored empty string is a
// value, so a field the user has cleared stays empty instead of falling back to its default.
// Values that are not strings, a number for instance, are turned into text by valueText().
std::optional<QString> storedText(const nlohmann::ordered_json& data, const QString& key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key.toStdString());
  if (it == data.end()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return valueText(*it);
}

}  // namespace

const QList<SettingsRow>* NodeSettingsForm::rowsFor(const QString& type) {
  // Built on the first call and never changed afterwards, so the row pointers handed out stay
  // valid for later use and callers must not delete them.
  static const QHash<QString, QList<SettingsRow>> forms = makeForms();
  const auto it = forms.constFind(type);
  return it == forms.constEnd() ? nullptr : &*it;
}

QString NodeSettingsForm::shownText(const nlohmann::ordered_json& data, const SettingsField& field) {
  return storedText(data, field.key).value_or(field.displayedDefault);
}

// The comparison is exact, including case. For the condition router an absent "operator" falls
// back to "contains" and gives 0, a stored "not_equals" gives 3, and a stored "matches" gives -1,
// so an unknown value is not passed off as the first option.
int NodeSettingsForm::shownOption(const nlohmann::ordered_json& data, const SettingsField& field) {
  const QString value = storedText(data, field.key).value_or(field.displayedDefault);
  for (int i = 0; i < field.options.size(); ++i)
    if (field.options[i].value == value) return i;
  return -1;
}

std::optional<qint64> NodeSettingsForm::storedCollection(const nlohmann::ordered_json& data) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find("collectionId");
  // Only a JSON integer counts. A "3" held as text or a 3.0 held as a floating-point number is
  // treated as no stored choice.
  if (it == data.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

// Turns the picked id into its position in the list. With the ids 4 and 9 and a stored 9 the
// result is 1.
int NodeSettingsForm::shownCollection(const QList<qint64>& collectionIds, const nlohmann::ordered_json& data) {
  const std::optional<qint64> shown = pickedElseFirst(storedCollection(data), collectionIds);
  return shown ? static_cast<int>(collectionIds.indexOf(*shown)) : -1;
}

// An absent password comes back as an empty text, not as nothing. The empty optional is kept for a
// value that is there but cannot be decrypted, so the caller can tell the two apart.
std::optional<QString> NodeSettingsForm::shownPassword(const nlohmann::ordered_json& data, const CryptoUtils& crypto) {
  const QString stored = storedText(data, QStringLiteral("password")).value_or(QString());
  // Text without the prefix was not stored encrypted and is shown unchanged; handing it to
  // decrypt() would treat plain text as cipher text.
  if (!stored.startsWith(CryptoUtils::kPrefix)) return stored;
  try {
    return crypto.decrypt(stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vantrell
