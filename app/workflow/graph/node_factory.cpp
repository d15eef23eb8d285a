/*
 * Holds the table of node types and builds new nodes from it. The table is created once, on the
 * first call of catalog(), and every lookup goes through that one list. createNode() finds the
 * entry, draws a new id, and derives the ports from the entry's descriptors and that id. An
 * unknown type ends in refuse(), both there and in labelFor(), whereas find() reports it as null.
 */
#include "node_factory.h"

#include "node_types.h"
#include "uuid.h"

#include "core/app_error.h"

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;
using PortDescriptor = NodeTypeDescriptor::PortDescriptor;

// The table uses just these two data types. Ports that deliver JSON, such as "_out_json" of the
// SQL node, are declared as plain text as well.
constexpr DataType kText = DataType::string;
constexpr DataType kTrigger = DataType::trigger;

// Every default is a JSON string, numbers included, except the bookshelf id
// and topK: the knowledge nodes read those as integers.
QList<NodeTypeDescriptor> buildCatalog() {
  namespace t = node_types;
  // Each entry lists, by position, the type id, label, inputs, outputs and defaults. An empty {}
  // in third place means a node without inputs, as with the watchers and the raw text input. A
  // braced list of pairs with string keys becomes a JSON object. The agent entry without settings
  // spells out Json::object() because empty braces would make a JSON null instead. Within an entry
  // the suffixes must differ, since they are all that tells one node's ports apart; inputs start
  // with "_in_" and outputs with "_out_", so the two sides cannot clash.
  return {
      {t::folderWatcher, "Folder Watcher", {},
       {{"_out_trig", "Trigger", kTrigger}, {"_out_path", "File Path", kText}},
       Json{{"path", ""}}},
      {t::fileWatcher, "File Watcher", {},
       {{"_out_trig", "Trigger", kTrigger}, {"_out_path", "File Path", kText}},
       Json{{"path", ""}}},
      {t::cronTrigger, "Cron Schedule", {},
       {{"_out_trig", "Trigger", kTrigger}},
       Json{{"cron", "0 8 * * *"}}},
      {t::imapTrigger, "On New Email (IMAP)", {},
       {{"_out_trig", "Trigger", kTrigger},
        {"_out_subject", "Subject", kText},
        {"_out_body", "Body", kText},
        {"_out_from", "Sender", kText}},
       Json{{"host", "imap.gmail.com"}, {"port", "993"}, {"user", ""}, {"password", ""}, {"folder", "INBOX"}}},
      {t::delayTimer, "Delay Execution",
       {{"_in_trig", "In", kTrigger}},
       {{"_out_trig", "Out", kTrigger}},
       Json{{"seconds", "5"}}},
      {t::conditionRouter, "If / Else",
       {{"_in_data", "Input Data", kText}},
       {{"_out_true", "True", kText}, {"_out_false", "False", kText}},
       Json{{"operator", "contains"}, {"value", ""}}},
      {t::switchRouter, "Switch (Multi-Route)",
       {{"_in_data", "Input Data", kText}},
       {{"_out_1", "Match 1", kText},
        {"_out_2", "Match 2", kText},
        {"_out_3", "Match 3", kText},
        {"_out_default", "Default", kText}},
       Json{{"match_type", "contains"}, {"case1", ""}, {"case2", ""}, {"case3", ""}}},
      {t::sqlQuery, "Execute SQL (Postgres)",
       {{"_in_trig", "Trigger", kTrigger}},
       {{"_out_json", "Result (JSON)", kText}},
       Json{{"host", "localhost"},
            {"db", "my_database"},
            {"user", "postgres"},
            {"pass", ""},
            {"query", "SELECT * FROM users LIMIT 5;"}}},
      {t::readFile, "Read Local File",
       {{"_in_trig", "Trigger (Optional)", kTrigger}, {"_in_path", "File Path", kText}},
       {{"_out_txt", "File Content", kText}},
       Json{{"path", ""}}},
      {t::textInput, "Raw Text Input", {},
       {{"_out_text", "Text Output", kText}},
       Json{{"text", "Type your prompt here..."}}},
      {t::saveFile, "Save to File",
       {{"_in_txt", "Text to Save", kText}},
       {{"_out_trig", "Done", kTrigger}},
       Json{{"path", R"(C:\Output\result.txt)"}}},
      {t::dataConverter, "Format Converter",
       {{"_in_data", "Input String", kText}},
       {{"_out_data", "Output String", kText}},
       Json{{"from", "json"}, {"to", "csv"}}},
      {t::jsonExtractor, "Extract JSON Value",
       {{"_in_json", "JSON String", kText}},
       {{"_out_val", "Extracted Value", kText}},
       Json{{"key", "result"}}},
      {t::regexExtractor, "Regex Extractor",
       {{"_in_txt", "Text Input", kText}},
       {{"_out_val", "Match", kText}},
       Json{{"pattern", R"re((?<=Value:\s)\d+(?:[.,]\d+)?)re"}}},
      {t::httpRequest, "API Request",
       {{"_in_trig", "Trigger", kTrigger}, {"_in_body", "Body (Optional)", kText}},
       {{"_out_data", "Response Body", kText}, {"_out_status", "Status Code", kText}},
       Json{{"method", "GET"},
            {"url", "https://api.example.com/data"},
            {"headers", R"({"Content-Type": "application/json"})"}}},
      {t::ldapQuery, "LDAP Search",
       {{"_in_filter", "Filter (Override)", kText}},
       {{"_out_json", "Result (JSON)", kText}},
       Json{{"host", "192.168.1.10"},
            {"port", "389"},
            {"bind_dn", "CN=Admin,DC=example,DC=local"},
            {"password", ""},
            {"base_dn", "DC=example,DC=local"},
            {"filter", "(sAMAccountName=jdoe)"}}},
      {t::sendEmail, "Send SMTP Email",
       {{"_in_body", "Mail Text / Body", kText}},
       {{"_out_trig", "Sent", kTrigger}},
       Json{{"host", "smtp.gmail.com"},
            {"port", "587"},
            {"user", ""},
            {"pass", ""},
            {"to", ""},
            {"subject", "Automatic Report"}}},
      {t::llmAgent, "Local Llama Agent",
       {{"_in_trig", "Trigger", kTrigger},
        {"_in_sys", "System Prompt", kText},
        {"_in_usr", "User Data (File/Text)", kText}},
       {{"_out_txt", "Generated Text", kText}},
       Json::object()},
      {t::ragImport, "Import to Knowledge Base",
       {{"_in_path", "File Path", kText}},
       {{"_out_trig", "Done", kTrigger}},
       Json{{"collectionId", 0}}},
      {t::ragSearch, "RAG Knowledge Search",
       {{"_in_query", "Search Query", kText}},
       {{"_out_ctx", "Context (Text)", kText}},
       Json{{"collectionId", 0}, {"topK", 3}}},
      {t::autoAgent, "Autonomous Agent",
       {{"_in_context", "Context Data", kText}},
       {{"_out_result", "Final Result", kText}, {"_out_error", "Error", kText}},
       Json{{"goal", "Analyze the email and enter the customer information into the SQL database."},
            {"max_steps", "5"}}},
      {t::osScript, "Execute Script",
       {{"_in_trig", "Run", kTrigger}, {"_in_data", "Args (stdin)", kText}},
       {{"_out_stdout", "Output (stdout)", kText}, {"_out_stderr", "Error (stderr)", kText}},
       Json{{"executable", "python"}, {"script_path", ""}}},
  };
}

// Never returns, which is why the callers can use the descriptor right after their null check
// without a further branch.
[[noreturn]] void refuse(const QString& type) {
  throw AppError(QStringLiteral("Node type ") + type + QStringLiteral(" is not registered in NodeFactory."));
}

// Keeps the order of the descriptors. For a node id "n1", the suffix "_in_trig" gives the port id
// "n1_in_trig". An empty descriptor list gives an empty port list.
QList<Port> makePorts(const QString& nodeId, const QList<PortDescriptor>& descriptors, PortDirection direction) {
  QList<Port> ports;
  ports.reserve(descriptors.size());
  for (const PortDescriptor& descriptor : descriptors)
    ports.append(Port{.id = nodeId + descriptor.suffix, .name = descriptor.label, .direction = direction, .dataType = descriptor.dataType});
  return ports;
}

}  // namespace

const QList<NodeTypeDescriptor>& NodeFactory::catalog() {
  // A local static is initialised once, even when several threads make the first call together.
  // Later calls return the same list, so references and pointers into it stay valid while the
  // program runs.
  static const QList<NodeTypeDescriptor> all = buildCatalog();
  return all;
}

// Builds a new list on each call, so the caller may change the result without touching the
// catalog.
QStringList NodeFactory::typeIds() {
  QStringList ids;
  for (const NodeTypeDescriptor& descriptor : catalog()) ids.append(descriptor.type);
  return ids;
}

// A linear scan with an exact, case-sensitive comparison. If two entries shared an id, the first
// would win and the second could not be reached from here.
const NodeTypeDescriptor* NodeFactory::find(const QString& type) {
  for (const NodeTypeDescriptor& descriptor : catalog())
    if (descriptor.type == type) return &descriptor;
  // The caller must test for null before using the result; labelFor() and createNode() turn it
  // into an error.
  return nullptr;
}

// Reads the same field that createNode() puts into the node's name, so the two agree.
QString NodeFactory::labelFor(const QString& type) {
  const NodeTypeDescriptor* descriptor = find(type);
  if (!descriptor) refuse(type);
  return descriptor->label;
}

WorkflowNode NodeFactory::createNode(const NodePosition& position, const QString& type) {
  const NodeTypeDescriptor* descriptor = find(type);
  // Checked before an id is drawn or a port is built, so a refused type leaves nothing half made.
  if (!descriptor) refuse(type);
  // Drawn once and used for the node and for both port lists. Separate calls would give the ports
  // a prefix that does not match their node.
  const QString id = newUuid();
  return WorkflowNode{
      .id = id,
      .type = descriptor->type,
      .name = descriptor->label,
      .position = position,
      .inputs = makePorts(id, descriptor->inputs, PortDirection::input),
      .outputs = makePorts(id, descriptor->outputs, PortDirection::output),
      .data = descriptor->defaults,
  };
}

}  // namespace vantrell
