/*
 * Holds the node catalog as a second, hand-written table and compares what the factory builds with
 * it: ids, labels, ports, default settings and their order. Further tests send created nodes
 * through the workflow JSON form and back, check that ids do not repeat between nodes, and check
 * how unknown types are refused. A change to a catalog type therefore has to be made in the
 * factory and in this table together.
 */
#include "workflow/graph/node_factory.h"

#include "core/app_error.h"
#include "workflow/graph/workflow_graph.h"
#include "workflow/graph/workflow_json.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vantrell;

namespace {

// One row of the node catalog as a node type describes itself. Ports are written
// "suffix|label|dataType"; defaults as the compact JSON of `data`.
struct CatalogRow {
  // The type id is what createNode and labelFor are asked for; it is matched exactly.
  const char* type;
  const char* label;
  // The order of the ports is part of the expectation, because the lists are compared element by
  // element.
  QStringList inputs;
  QStringList outputs;
  // Compared as text with the dumped settings, so member order and quoting matter: "5" and 5 are
  // different defaults.
  const char* defaults;
};

// The rows stand in the order in which typeIds must return the types, so a new type has to be
// inserted at the same place in both.
const QList<CatalogRow>& expectedCatalog() {
  // Built on the first call and shared afterwards, which makes the returned reference valid for
  // the whole run. The LDAP row uses the raw string delimiter j because its filter contains a
  // parenthesis followed by a quote, which would end a plain raw string early.
  static const QList<CatalogRow> rows = {
      {"folder_watcher", "Folder Watcher", {}, {"_out_trig|Trigger|trigger", "_out_path|File Path|string"},
       R"({"path":""})"},
      {"file_watcher", "File Watcher", {}, {"_out_trig|Trigger|trigger", "_out_path|File Path|string"},
       R"({"path":""})"},
      {"cron_trigger", "Cron Schedule", {}, {"_out_trig|Trigger|trigger"}, R"({"cron":"0 8 * * *"})"},
      {"imap_trigger", "On New Email (IMAP)", {},
       {"_out_trig|Trigger|trigger", "_out_subject|Subject|string", "_out_body|Body|string", "_out_from|Sender|string"},
       R"({"host":"imap.gmail.com","port":"993","user":"","password":"","folder":"INBOX"})"},
      {"delay_timer", "Delay Execution", {"_in_trig|In|trigger"}, {"_out_trig|Out|trigger"}, R"({"seconds":"5"})"},
      {"condition_router", "If / Else", {"_in_data|Input Data|string"},
       {"_out_true|True|string", "_out_false|False|string"}, R"({"operator":"contains","value":""})"},
      {"switch_router", "Switch (Multi-Route)", {"_in_data|Input Data|string"},
       {"_out_1|Match 1|string", "_out_2|Match 2|string", "_out_3|Match 3|string", "_out_default|Default|string"},
       R"({"match_type":"contains","case1":"","case2":"","case3":""})"},
      {"sql_query", "Execute SQL (Postgres)", {"_in_trig|Trigger|trigger"}, {"_out_json|Result (JSON)|string"},
       R"({"host":"localhost","db":"my_database","user":"postgres","pass":"","query":"SELECT * FROM users LIMIT 5;"})"},
      {"read_file", "Read Local File", {"_in_trig|Trigger (Optional)|trigger", "_in_path|File Path|string"},
       {"_out_txt|File Content|string"}, R"({"path":""})"},
      {"text_input", "Raw Text Input", {}, {"_out_text|Text Output|string"}, R"({"text":"Type your prompt here..."})"},
      {"save_file", "Save to File", {"_in_txt|Text to Save|string"}, {"_out_trig|Done|trigger"},
       R"({"path":"C:\\Output\\result.txt"})"},
      {"data_converter", "Format Converter", {"_in_data|Input String|string"}, {"_out_data|Output String|string"},
       R"({"from":"json","to":"csv"})"},
      {"json_extractor", "Extract JSON Value", {"_in_json|JSON String|string"}, {"_out_val|Extracted Value|string"},
       R"({"key":"result"})"},
      {"regex_extractor", "Regex Extractor", {"_in_txt|Text Input|string"}, {"_out_val|Match|string"},
       R"({"pattern":"(?<=Value:\\s)\\d+(?:[.,]\\d+)?"})"},
      {"http_request", "API Request", {"_in_trig|Trigger|trigger", "_in_body|Body (Optional)|string"},
       {"_out_data|Response Body|string", "_out_status|Status Code|string"},
       R"({"method":"GET","url":"https://api.example.com/data","headers":"{\"Content-Type\": \"application/json\"}"})"},
      {"ldap_query", "LDAP Search", {"_in_filter|Filter (Override)|string"}, {"_out_json|Result (JSON)|string"},
       R"({"host":"192.168.1.10","port":"389","bind_dn":"CN=Admin,DC=example,DC=local","password":"",)"
       R"j("base_dn":"DC=example,DC=local","filter":"(sAMAccountName=jdoe)"})j"},
      {"send_email", "Send SMTP Email", {"_in_body|Mail Text / Body|string"}, {"_out_trig|Sent|trigger"},
       R"({"host":"smtp.gmail.com","port":"587","user":"","pass":"","to":"","subject":"Automatic Report"})"},
      {"llm_agent", "Local Llama Agent",
       {"_in_trig|Trigger|trigger", "_in_sys|System Prompt|string", "_in_usr|User Data (File/Text)|string"},
       {"_out_txt|Generated Text|string"}, "{}"},
      {"rag_import", "Import to Knowledge Base", {"_in_path|File Path|string"}, {"_out_trig|Done|trigger"},
       R"({"collectionId":0})"},
      {"rag_search", "RAG Knowledge Search", {"_in_query|Search Query|string"}, {"_out_ctx|Context (Text)|string"},
       R"({"collectionId":0,"topK":3})"},
      {"auto_agent", "Autonomous Agent", {"_in_context|Context Data|string"},
       {"_out_result|Final Result|string", "_out_error|Error|string"},
       R"({"goal":"Analyze the email and enter the customer information into the SQL database.","max_steps":"5"})"},
      {"os_script", "Execute Script", {"_in_trig|Run|trigger", "_in_data|Args (stdin)|string"},
       {"_out_stdout|Output (stdout)|string", "_out_stderr|Error (stderr)|string"},
       R"({"executable":"python","script_path":""})"},
  };
  return rows;
}

// The ports of a node in the row notation, checking ids and directions on the way.
QStringList describePorts(const WorkflowNode& node, const QList<Port>& ports, PortDirection direction) {
  // Port ids are the node id plus a suffix. Since the node id is new for each node, it is cut off
  // before the comparison, which leaves for example "_out_trig|Trigger|trigger".
  QStringList out;
  for (const Port& port : ports) {
    EXPECT_TRUE(port.id.startsWith(node.id)) << port.id.toStdString();
    EXPECT_EQ(port.direction, direction) << port.id.toStdString();
    out.append(port.id.mid(node.id.size()) + "|" + port.name + "|" + dataTypeName(port.dataType));
  }
  return out;
}

// Lower-case hexadecimal without braces. The third group must begin with 4, the version, and the
// fourth with 8, 9, a or b, the variant.
const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Returns a marker when nothing was thrown, so a missing error shows up as a text mismatch in the
// caller's expectation. Exceptions of other types pass through.
QString errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

TEST(NodeFactoryTest, EveryCatalogTypeAsDesigned) {
  const QList<CatalogRow>& rows = expectedCatalog();
  // A fatal check, so a row added or lost stops the test here. The 44 nodes expected further down
  // are twice this number.
  ASSERT_EQ(rows.size(), 22);
  QStringList expectedIds;
  for (const CatalogRow& row : rows) expectedIds.append(row.type);
  EXPECT_EQ(NodeFactory::typeIds(), expectedIds);

  // A fraction and a negative value show that the position is taken over without rounding or
  // clamping.
  const NodePosition at{12.5, -40.0};
  for (const CatalogRow& row : rows) {
    // Adds the type to each failure message below, which would otherwise not tell which row went
    // wrong.
    SCOPED_TRACE(row.type);
    const WorkflowNode node = NodeFactory::createNode(at, row.type);
    EXPECT_TRUE(kUuidV4.match(node.id).hasMatch()) << node.id.toStdString();
    EXPECT_EQ(node.type, QString::fromUtf8(row.type));
    EXPECT_EQ(node.name, QString::fromUtf8(row.label));
    EXPECT_EQ(NodeFactory::labelFor(row.type), QString::fromUtf8(row.label));
    EXPECT_EQ(node.position, at);
    EXPECT_EQ(describePorts(node, node.inputs, PortDirection::input), row.inputs);
    EXPECT_EQ(describePorts(node, node.outputs, PortDirection::output), row.outputs);
    // Compact text compares values, their JSON types ("0" vs 0) and member order at once.
    EXPECT_EQ(node.data.dump(), std::string(row.defaults));
  }
}

// Looks at the written text first and then at the parsed node, so a number that turned into a
// string is caught on whichever side it happened.
TEST(NodeFactoryTest, KnowledgeSettingsStayIntegersThroughTheJsonForm) {
  WorkflowGraph graph{.id = "g", .name = "k"};
  const WorkflowNode search = NodeFactory::createNode({0.0, 0.0}, "rag_search");
  graph.nodes.insert(search.id, search);
  const QString text = toJsonText(graph);
  EXPECT_TRUE(text.contains(R"("data":{"collectionId":0,"topK":3})")) << text.toStdString();
  // The parsed graph is a temporary, so the node is copied out before the statement ends and the
  // iterator dies with it.
  const WorkflowNode read = *parseWorkflowJson(text).nodes.find(search.id);
  EXPECT_TRUE(read.data["collectionId"].is_number_integer());
  EXPECT_TRUE(read.data["topK"].is_number_integer());
  EXPECT_EQ(read.data["topK"].get<int>(), 3);
}

TEST(NodeFactoryTest, EveryNewNodeHasItsOwnIdAndPortIds) {
  QSet<QString> portIds;
  WorkflowGraph graph{.id = "g", .name = "all"};
  double x = 0.0;
  for (const QString& type : NodeFactory::typeIds()) {
    // Two copies of each type show that ids differ between nodes of the same type and not just
    // between types.
    for (int copy = 0; copy < 2; ++copy) {
      const WorkflowNode node = NodeFactory::createNode({x, x}, type);
      x += 10.0;
      // Has to come before the insert, which would replace a node stored under the same id.
      EXPECT_FALSE(graph.nodes.contains(node.id));
      graph.nodes.insert(node.id, node);
      for (const Port& port : node.inputs + node.outputs) {
        EXPECT_TRUE(port.id.startsWith(node.id));
        EXPECT_FALSE(portIds.contains(port.id)) << port.id.toStdString();
        portIds.insert(port.id);
      }
    }
  }
  // 22 types times two copies; a repeated id would leave fewer entries.
  EXPECT_EQ(graph.nodes.size(), 44);
  // A graph holding every type survives its own JSON form unchanged.
  const QString exported = toJsonText(graph, kExportJsonIndent);
  EXPECT_EQ(parseWorkflowJson(exported), graph);
  // Beyond equal graphs, exporting the parsed graph again has to repeat the first text character
  // for character.
  EXPECT_EQ(toJsonText(parseWorkflowJson(exported), kExportJsonIndent), exported);
}

TEST(NodeFactoryTest, UnknownTypesAreRefused) {
  // The last two differ from a real type only in case or by a trailing space, so the lookup may
  // neither fold case nor trim.
  for (const char* type : {"webhook", "", "Folder_Watcher", "folder_watcher "}) {
    SCOPED_TRACE(type);
    const QString expected = QStringLiteral("Node type ") + type + QStringLiteral(" is not registered in NodeFactory.");
    EXPECT_EQ(errorOf([&] { NodeFactory::createNode({0.0, 0.0}, type); }), expected);
    EXPECT_EQ(errorOf([&] { NodeFactory::labelFor(type); }), expected);
    // find answers an unknown type with a null pointer, where createNode and labelFor throw; its
    // callers have to test the result.
    EXPECT_EQ(NodeFactory::find(type), nullptr);
  }
  // The loop has already shown that this call throws; here text() is compared, which puts
  // "Exception: " in front of what message() returns.
  try {
    NodeFactory::createNode({0.0, 0.0}, "webhook");
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Exception: Node type webhook is not registered in NodeFactory."));
  }
}

}  // namespace
