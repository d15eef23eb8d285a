// What the node picker lists, how typing narrows it, and the rules by which
// the settings forms show a node's data.

#include "qstring_print.h"

#include "workflow/editor/node_picker_catalog.h"
#include "workflow/editor/node_settings_form.h"
#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"
#include "workflow/nodes/crypto_utils.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// Keeps the order of the entries, so the comparisons below fail on a wrong order as well as on a
// missing label.
QStringList labels(const QList<NodeTemplate>& entries) {
  QStringList out;
  for (const NodeTemplate& e : entries) out << e.label;
  return out;
}

TEST(NodePickerCatalogTest, ListsEveryNodeTypeOnceInTheFactorysOrderButForTheDelay) {
  const QList<NodeTemplate>& all = NodePickerCatalog::entries();
  ASSERT_EQ(all.size(), 22);
  QStringList types;
  for (const NodeTemplate& e : all) types << e.type;
  QStringList factory = NodeFactory::typeIds();
  // The picker lists the delay with the routers' group, after them.
  factory.removeOne(node_types::delayTimer);
  // The position is looked up after the delay was taken out, so it needs no correction for the
  // removed entry; the + 1 puts the delay directly behind the switch router.
  factory.insert(factory.indexOf(node_types::switchRouter) + 1, node_types::delayTimer);
  EXPECT_EQ(types, factory);
  EXPECT_EQ(all[2], (NodeTemplate{node_types::cronTrigger, "Cronjob", "Triggers"}));
  EXPECT_EQ(all[19].label, "RAG Search (hnswlib)");
}

TEST(NodePickerCatalogTest, KeepsEntriesWhoseLabelCategoryOrKeywordContainsTheTextIgnoringCase) {
  const QStringList ai{"Local Llama Agent", "RAG Document Import", "RAG Search (hnswlib)", "Auto Agent"};
  // Expected labels stand in catalog order, since the lists are compared element by element. For
  // "& a" none of the four labels holds the text, so the match has to come from the category or a
  // keyword.
  const struct {
    const char* text;
    QStringList expected;
  } cases[] = {
      {"sql", {"SQL Query (Postgres)"}},
      {"data",
       {"SQL Query (Postgres)", "Read Local File", "Raw Text Input", "Save File", "Data Converter", "JSON Extractor",
        "Regex Extractor"}},
      {"agent", ai},
      {"AGENT", ai},
      // What the search hint suggests, and other words users look for.
      {"LLM", {"Local Llama Agent", "Auto Agent"}},
      {"llm", {"Local Llama Agent", "Auto Agent"}},
      {"mail", {"IMAP Email Trigger", "Send Email"}},
      {"database", {"SQL Query (Postgres)"}},
      {"smtp", {"Send Email"}},
      {"llama", {"Local Llama Agent"}},
      {"trigger", {"Folder Watcher", "File Watcher", "Cronjob", "IMAP Email Trigger"}},
      {"cron_trigger", {}},  // the type id is not searched
      {"& a", {"Local Llama Agent", "RAG Document Import", "RAG Search (hnswlib)", "Auto Agent"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(labels(NodePickerCatalog::filterCatalog(QString::fromUtf8(c.text))), c.expected);
  }
  // An empty search keeps the whole catalog, in the same order.
  EXPECT_EQ(NodePickerCatalog::filterCatalog(QString()), NodePickerCatalog::entries());

  // "AI" finds every entry of its category (among the labels that hold the letters).
  const QStringList found = labels(NodePickerCatalog::filterCatalog(QStringLiteral("AI")));
  // Only containment is checked, because other entries match as well: "Email" holds the letters
  // "ai", so "IMAP Email Trigger" and "Send Email" are found too.
  for (const QString& label : ai) EXPECT_TRUE(found.contains(label)) << label.toStdString();
}

// A keyword that holds a category's word would pull its entry into a search for that category. The
// word "trigger" on a data node, for instance, would break the four-entry result expected for
// "trigger" above.
TEST(NodePickerCatalogTest, KeywordsAreLowerCaseAndNeverNameAnotherCategory) {
  for (const NodeTemplate& entry : NodePickerCatalog::entries()) {
    SCOPED_TRACE(entry.type.toStdString());
    const QStringList words = NodePickerCatalog::keywords(entry.type);
    EXPECT_FALSE(words.isEmpty());
    for (const QString& word : words) {
      EXPECT_EQ(word, word.toLower());
      // Each word is looked for inside the lower-cased category, so an entry under "Triggers" may
      // use "trigger" in its keywords but not "network".
      for (const char* category : {"trigger", "logic", "data", "network", "agent"})
        if (!entry.category.toLower().contains(QLatin1String(category)))
          EXPECT_FALSE(word.contains(QLatin1String(category))) << word.toStdString();
    }
  }
  EXPECT_TRUE(NodePickerCatalog::keywords(QStringLiteral("webhook")).isEmpty());
}

TEST(NodeSettingsFormTest, EveryCatalogTypeHasAFormAndOthersNone) {
  // The types come from the factory, so a node type added there without a settings form fails
  // here.
  for (const QString& type : NodeFactory::typeIds()) EXPECT_TRUE(NodeSettingsForm::hasSettings(type)) << type.toStdString();
  EXPECT_FALSE(NodeSettingsForm::hasSettings(QStringLiteral("webhook")));
  EXPECT_EQ(NodeSettingsForm::rowsFor(QStringLiteral("webhook")), nullptr);
}

// Searches the rows of a type's form for a key. The type must have a form, as the pointer from
// rowsFor is followed directly. The result refers into those rows and is no copy; an unknown key
// throws, which fails the calling test.
const SettingsField& fieldOf(const QString& type, const QString& key) {
  for (const SettingsRow& row : *NodeSettingsForm::rowsFor(type))
    for (const SettingsField& f : row.fields)
      if (f.key == key) return f;
  throw std::runtime_error("no such field");
}

TEST(NodeSettingsFormTest, ShowsStoredValuesAndDisplayedDefaultsForAbsentKeys) {
  using Json = nlohmann::ordered_json;
  const SettingsField& seconds = fieldOf(node_types::delayTimer, "seconds");
  EXPECT_EQ(NodeSettingsForm::shownText(Json::object(), seconds), "5");
  EXPECT_EQ(NodeSettingsForm::shownText(Json{{"seconds", "12"}}, seconds), "12");
  EXPECT_EQ(NodeSettingsForm::shownText(Json{{"seconds", ""}}, seconds), "");  // emptied by the user stays empty
  // A field without a displayed default shows empty text when its key is absent.
  EXPECT_EQ(NodeSettingsForm::shownText(Json::object(), fieldOf(node_types::sqlQuery, "host")), "");

  const SettingsField& op = fieldOf(node_types::conditionRouter, "operator");
  // Maps the option index to its label, and a negative index, meaning that no option fits, to a
  // null string.
  const auto label = [&](const Json& data) {
    const int i = NodeSettingsForm::shownOption(data, op);
    return i < 0 ? QString() : op.options[i].label;
  };
  EXPECT_EQ(label(Json{{"operator", "equals"}}), "Equals (==)");
  EXPECT_EQ(label(Json{{"operator", "not_equals"}}), "Not Equals (!=)");
  // An absent key falls back to a default option, while an unknown stored value, as in the next
  // check, selects none.
  EXPECT_EQ(label(Json::object()), "Contains");
  EXPECT_EQ(label(Json{{"operator", "bogus"}}), QString());

  const QList<qint64> collections{4, 9, 12};
  // The result is a position in the list, not an id: 9 is the second entry, so it gives 1. An
  // empty list has no first entry to fall back to and gives -1.
  EXPECT_EQ(NodeSettingsForm::shownCollection(collections, Json{{"collectionId", 9}}), 1);
  EXPECT_EQ(NodeSettingsForm::shownCollection(collections, Json{{"collectionId", 77}}), 0);  // gone: the first
  EXPECT_EQ(NodeSettingsForm::shownCollection(collections, Json::object()), 0);
  EXPECT_EQ(NodeSettingsForm::shownCollection({}, Json{{"collectionId", 9}}), -1);
}

TEST(NodeSettingsFormTest, PasswordsShowDecryptedAsStoredOrNothingWhenUnreadable) {
  using Json = nlohmann::ordered_json;
  const CryptoUtils crypto(QByteArray(32, 'k'));
  // Has the same length as the first key, so decryption fails over the key's content and not its
  // size.
  const CryptoUtils other(QByteArray(32, 'o'));
  const std::string sealed = crypto.encrypt(QStringLiteral("s3cr3t ü")).toStdString();
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json{{"password", sealed}}, crypto), QStringLiteral("s3cr3t ü"));
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json{{"password", "plain"}}, crypto), "plain");
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json::object(), crypto), "");
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json{{"password", 1234}}, crypto), "1234");
  // nullopt keeps an unreadable password apart from an absent one, which gives empty text. A wrong
  // key and a malformed value behind the ENC: mark both end here.
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json{{"password", sealed}}, other), std::nullopt);
  EXPECT_EQ(NodeSettingsForm::shownPassword(Json{{"password", "ENC:not base64!"}}, crypto), std::nullopt);
}

}  // namespace
