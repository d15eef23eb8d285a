/*
 * Checks that workflow graphs survive the trip from JSON text to `WorkflowGraph` and back, and
 * that malformed input is refused with an exact message. Reading runs through `parseWorkflowJson`
 * for text or `WorkflowGraph::fromMap` for parsed JSON, and writing through `toMap` and
 * `toJsonText`. Tests that need a small graph start from a fresh `validGraph()` and often break or
 * change one part of it, while the first two read a fixture file. Expected failures go through
 * `errorOf`, so whole messages are compared and not just the fact that something threw. The last
 * tests cover what lies beneath the format: port anchor geometry, `copyWith` and the insertion
 * order of `OrderedMap`.
 */
#include "workflow/graph/workflow_graph.h"

#include "core/app_error.h"
#include "workflow/graph/workflow_json.h"

#include <QFile>
#include <gtest/gtest.h>

#include "qstring_print.h"

#include <functional>

using namespace vantrell;
using Json = nlohmann::ordered_json;

namespace {

// A file that cannot be opened is recorded as a failure but does not stop the test. The returned
// text is then empty, so a caller that parses it fails again with a JSON syntax error.
QString readFixture(const char* name) {
  QFile file(QStringLiteral(VANTRELL_WORKFLOW_FIXTURES "/") + QString::fromUtf8(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

// The message of the AppError that `load` throws, or a marker when it throws none.
QString errorOf(const std::function<void()>& load) {
  // Only `AppError` is turned into text. Any other exception type passes through and fails the
  // test, so a library exception that leaks out of the reader cannot pass as a proper message.
  try {
    load();
  } catch (const AppError& e) {
    return e.message();
  }
  // A marker instead of an empty string makes a missing throw readable in the failure output and
  // keeps it distinct from an error whose message is empty.
  return QStringLiteral("<no error>");
}

// A small valid graph: node n1 with one input and one output, one edge.
Json validGraph() {
  // The edge points at node `n2`, which does not exist in `nodes`. The graph still loads, because
  // reading checks the shape of each member and not whether edges lead to existing nodes. Each
  // call parses anew, so a test may alter its copy freely. Coordinates need a fraction (`120.0`,
  // not `120`) to be accepted.
  return Json::parse(R"({
    "id": "g1", "name": "Flow",
    "nodes": {"n1": {"id": "n1", "type": "text_input", "name": "Raw Text Input",
                     "position": {"x": 120.0, "y": 40.5},
                     "inputs": [{"id": "n1_in_a", "name": "A", "direction": "input", "dataType": "string"}],
                     "outputs": [{"id": "n1_out_b", "name": "B", "direction": "output", "dataType": "trigger"}],
                     "data": {"text": "hi"}}},
    "edges": {"e1": {"id": "e1", "sourceNodeId": "n1", "sourcePortId": "n1_out_b",
                     "targetNodeId": "n2", "targetPortId": "n2_in_a"}},
    "isActive": false})");
}

TEST(WorkflowJsonTest, ExportFormReadsBackByteIdentical) {
  // The fixture is exactly what an export writes (hence no final newline).
  const QString exported = readFixture("daily_report.json");
  const WorkflowGraph graph = parseWorkflowJson(exported);
  // The sizes are asserted before the text comparison, so a wrongly read graph stops here with a
  // short message and not with a long text difference.
  ASSERT_EQ(graph.nodes.size(), 3);
  ASSERT_EQ(graph.edges.size(), 2);
  // Identical bytes require that member order, number formatting and escaping all survive. It also
  // requires the fixture to store `isActive` as false, since parsing without the second argument
  // gives an inactive graph whatever the text says.
  EXPECT_EQ(toJsonText(graph, kExportJsonIndent), exported);

  const QString compact = toJsonText(graph);
  // A text setting in the fixture contains a line break. It is written as the escape `\n`, so a
  // raw newline here could only come from indentation.
  EXPECT_FALSE(compact.contains(QLatin1Char('\n')));
  const WorkflowGraph again = parseWorkflowJson(compact);
  EXPECT_EQ(again, graph);
  EXPECT_EQ(toJsonText(again), compact);
  EXPECT_EQ(toJsonText(again, kExportJsonIndent), exported);
}

TEST(WorkflowJsonTest, FixtureValuesAreReadFaithfully) {
  const WorkflowGraph graph = parseWorkflowJson(readFixture("daily_report.json"));
  EXPECT_EQ(graph.name, QStringLiteral("Daily Report ✅"));
  // Written order, not sorted order.
  EXPECT_EQ(graph.nodes.keys(), QStringList({"e3a1c7d2-4b5f-4a8e-9c0d-1f2e3a4b5c6d",
                                             "0a9b8c7d-6e5f-4d3c-8b2a-1908f7e6d5c4",
                                             "7c6b5a49-3827-4615-a504-f3e2d1c0b9a8"}));
  EXPECT_EQ(graph.edges.keys(),
            QStringList({"f1e2d3c4-b5a6-4978-8a1b-2c3d4e5f6a7b", "1a2b3c4d-5e6f-4a7b-9c8d-0e1f2a3b4c5d"}));

  // `find` returns a pointer that is null for an absent key, so these ids must match the fixture's
  // keys checked above.
  const WorkflowNode& text = *graph.nodes.find("e3a1c7d2-4b5f-4a8e-9c0d-1f2e3a4b5c6d");
  EXPECT_EQ(text.position, (NodePosition{120.0, 40.5}));
  EXPECT_TRUE(text.inputs.isEmpty());
  // `value(0)` gives a default port when the list is empty, so a lost output shows up as a
  // mismatch and not as an out-of-range access.
  EXPECT_EQ(text.outputs.value(0), (Port{.id = "e3a1c7d2-4b5f-4a8e-9c0d-1f2e3a4b5c6d_out_text",
                                         .name = "Text Output",
                                         .direction = PortDirection::output,
                                         .dataType = DataType::string}));
  EXPECT_EQ(QString::fromStdString(text.data["text"].get<std::string>()),
            QStringLiteral("Grüße 🚀 \"quoted\"\nsecond line\\"));

  const WorkflowNode& search = *graph.nodes.find("0a9b8c7d-6e5f-4d3c-8b2a-1908f7e6d5c4");
  EXPECT_EQ(search.position, (NodePosition{-3.25, 1e16}));
  // The number kinds are checked separately because nlohmann treats 3 and 3.0 as equal, so
  // comparing values alone would not notice an integer setting turning into a real.
  EXPECT_TRUE(search.data["topK"].is_number_integer());
  EXPECT_TRUE(search.data["collectionId"].is_number_integer());
  EXPECT_TRUE(search.data["weights"][2].is_number_float());
  // The dump also pins nested member order: `z` stays before `a`, which holds only while settings
  // are kept in `ordered_json` and not in the sorting `json` type.
  EXPECT_EQ(search.data.dump(), R"({"topK":3,"collectionId":0,"weights":[true,null,0.5,-7,{"z":"last","a":{}}]})");

  EXPECT_EQ(graph.edges.find("1a2b3c4d-5e6f-4a7b-9c8d-0e1f2a3b4c5d")->targetPortId,
            QStringLiteral("7c6b5a49-3827-4615-a504-f3e2d1c0b9a8_in_txt"));
}

TEST(WorkflowJsonTest, EmptyGraphCompactForm) {
  // Fields left out of the initializer take their defaults, so this also pins that a new graph is
  // inactive and has empty maps.
  const WorkflowGraph empty{.id = "abc", .name = "Nothing"};
  const QString text = toJsonText(empty);
  EXPECT_EQ(text, R"({"id":"abc","name":"Nothing","nodes":{},"edges":{},"isActive":false})");
  EXPECT_EQ(parseWorkflowJson(text), empty);
  // Empty objects stay `{}` on one line even in the indented form, and the text ends without a
  // newline.
  EXPECT_EQ(toJsonText(empty, kExportJsonIndent),
            "{\n  \"id\": \"abc\",\n  \"name\": \"Nothing\",\n  \"nodes\": {},\n  \"edges\": {},\n  \"isActive\": false\n}");
}

TEST(WorkflowJsonTest, MemberOrderOfEveryObject) {
  WorkflowGraph graph{.id = "g", .name = "n", .isActive = true};
  // Node key, ports and edge are all filled in so that each kind of object appears in the text at
  // least once. Keys and ids agree here, as the writer puts out both.
  graph.nodes.insert("k", WorkflowNode{.id = "k",
                                       .type = "t",
                                       .name = "N",
                                       .position = {1.0, 2.0},
                                       .inputs = {Port{"k_in_x", "X", PortDirection::input, DataType::embedding}},
                                       .outputs = {Port{"k_out_y", "Y", PortDirection::output, DataType::any}}});
  // The fields are given by position: edge id, source node, source port, target node, target port.
  // Node `m` is not in the graph, and writing does not object.
  graph.edges.insert("e", Edge{"e", "k", "k_out_y", "m", "m_in_z"});
  // The adjacent raw strings join into one line without separators. Reordering members in any
  // `toMap` changes this text and the bytes of every export, even though the result would still
  // parse.
  EXPECT_EQ(toJsonText(graph),
            R"({"id":"g","name":"n","nodes":{"k":{"id":"k","type":"t","name":"N","position":{"x":1.0,"y":2.0},)"
            R"("inputs":[{"id":"k_in_x","name":"X","direction":"input","dataType":"embedding"}],)"
            R"("outputs":[{"id":"k_out_y","name":"Y","direction":"output","dataType":"any"}],"data":{}}},)"
            R"("edges":{"e":{"id":"e","sourceNodeId":"k","sourcePortId":"k_out_y","targetNodeId":"m","targetPortId":"m_in_z"}},)"
            R"("isActive":true})");
}

// Whole numbers must keep a fraction when written, because the reader refuses integer literals for
// coordinates: 120 written as `120` could not be loaded again, while `120.0` can. Exponent forms
// such as `1e+16` count as reals without a decimal point.
TEST(WorkflowJsonTest, PositionsAreAlwaysWrittenAsReals) {
  const struct {
    double value;
    const char* written;
  } cases[] = {{120, "120.0"}, {0, "0.0"}, {-3, "-3.0"}, {40.5, "40.5"}, {0.1, "0.1"}, {1e16, "1e+16"}, {-1e-7, "-1e-07"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const Json map = NodePosition{c.value, c.value}.toMap();
    EXPECT_EQ(map.dump(), std::string(R"({"x":)") + c.written + R"(,"y":)" + c.written + "}");
    // What is written must satisfy the strict reader.
    EXPECT_EQ(NodePosition::fromMap(Json::parse(map.dump())), (NodePosition{c.value, c.value}));
  }
}

TEST(WorkflowJsonTest, ActiveFlagComesFromTheCallerNeverFromTheText) {
  const WorkflowGraph graph = WorkflowGraph::fromMap(validGraph());
  // The last two values have the wrong type for a flag. They must not raise an error either, which
  // shows that the stored member is not even checked.
  for (const char* stored : {"true", "false", "\"yes\"", "null"}) {
    SCOPED_TRACE(stored);
    Json map = graph.toMap();
    map["isActive"] = Json::parse(stored);
    EXPECT_FALSE(WorkflowGraph::fromMap(map).isActive);
    EXPECT_TRUE(WorkflowGraph::fromMap(map, true).isActive);
    // Comparing the whole graph shows that the argument changes the flag and nothing else.
    EXPECT_EQ(WorkflowGraph::fromMap(map, true), graph.copyWith({.isActive = true}));
  }
  // The writer puts the member out, but the reader does not require it, unlike `id`, `name`,
  // `nodes` and `edges`.
  Json withoutFlag = graph.toMap();
  withoutFlag.erase("isActive");
  EXPECT_EQ(WorkflowGraph::fromMap(withoutFlag), graph);

  // Written active, read back without the argument: inactive.
  const QString text = toJsonText(graph.copyWith({.isActive = true}));
  EXPECT_TRUE(text.endsWith(R"("isActive":true})"));
  EXPECT_FALSE(parseWorkflowJson(text).isActive);
  EXPECT_TRUE(parseWorkflowJson(text, true).isActive);
}

TEST(WorkflowJsonTest, MissingOrNullDataGivesEmptySettings) {
  for (const char* data : {"<missing>", "null"}) {
    SCOPED_TRACE(data);
    Json map = validGraph();
    Json& node = map["nodes"]["n1"];
    // `<missing>` is a marker of this test and not JSON. It selects removing the member, while the
    // other case stores an explicit null. The conversion to `std::string` is needed because
    // comparing two `const char*` would compare addresses.
    if (std::string(data) == "<missing>")
      node.erase("data");
    else
      node["data"] = nullptr;
    const WorkflowGraph graph = WorkflowGraph::fromMap(map);
    const Json& settings = graph.nodes.find("n1")->data;
    EXPECT_TRUE(settings.is_object());
    EXPECT_TRUE(settings.empty());
    // Both cases are normalized on writing: the member comes back as an empty object, not as null
    // and not left out.
    EXPECT_TRUE(toJsonText(graph).contains(R"("data":{}})"));
  }
}

TEST(WorkflowJsonTest, MapKeysAreTakenAsWrittenNotFromTheInnerId) {
  Json map = validGraph();
  // The right side copies the node out of `map` before the assignment replaces `nodes`, so reading
  // and overwriting the same member in one statement works. The result has key `outer` around a
  // node whose own id is still `n1`.
  map["nodes"] = Json{{"outer", map["nodes"]["n1"]}};
  map["edges"] = Json{{"edge-key", map["edges"]["e1"]}};
  const WorkflowGraph graph = WorkflowGraph::fromMap(map);
  EXPECT_EQ(graph.nodes.keys(), QStringList({"outer"}));
  EXPECT_EQ(graph.nodes.find("outer")->id, QStringLiteral("n1"));
  EXPECT_EQ(graph.edges.find("edge-key")->id, QStringLiteral("e1"));
}

TEST(WorkflowJsonTest, BrokenReadingRulesFailWithTheirReason) {
  using Mutation = std::function<void(Json&)>;
  // The explicit `-> Json&` matters: without it the lambda would return a copy and the mutations
  // would leave the graph unchanged.
  const auto node = [](Json& g) -> Json& { return g["nodes"]["n1"]; };
  const auto port = [node](Json& g) -> Json& { return node(g)["inputs"][0]; };
  const auto edge = [](Json& g) -> Json& { return g["edges"]["e1"]; };
  // Each message names the path to the bad member and shows the value found. Pushing 7 onto the
  // single-entry `outputs`, for example, puts it at index 1 and gives `nodes.n1.outputs[1] must be
  // an object, got 7`. The last case holds a text of 100 characters, which the message cuts short
  // with `...`.
  const struct {
    const char* what;
    Mutation mutate;
    const char* message;
  } cases[] = {
      {"graph not an object", [](Json& g) { g = Json::array({1}); }, "the top level must be an object, got [1]"},
      {"id missing", [](Json& g) { g.erase("id"); }, "id is missing"},
      {"id a number", [](Json& g) { g["id"] = 5; }, "id must be a string, got 5"},
      {"name null", [](Json& g) { g["name"] = nullptr; }, "name must be a string, got null"},
      {"nodes an array", [](Json& g) { g["nodes"] = Json::array(); }, "nodes must be an object, got []"},
      {"edges missing", [](Json& g) { g.erase("edges"); }, "edges is missing"},
      {"node member a string", [node](Json& g) { node(g) = "n1"; }, R"(nodes.n1 must be an object, got "n1")"},
      {"node type missing", [node](Json& g) { node(g).erase("type"); }, "nodes.n1.type is missing"},
      {"node name a number", [node](Json& g) { node(g)["name"] = 1.5; }, "nodes.n1.name must be a string, got 1.5"},
      {"position missing", [node](Json& g) { node(g).erase("position"); }, "nodes.n1.position is missing"},
      {"position an array", [node](Json& g) { node(g)["position"] = Json::array({1.0, 2.0}); },
       "nodes.n1.position must be an object, got [1.0,2.0]"},
      {"x an integer literal", [node](Json& g) { node(g)["position"]["x"] = 120; },
       "nodes.n1.position.x must be a real number written with a fraction or an exponent (such as 120.0), got 120"},
      {"y a text", [node](Json& g) { node(g)["position"]["y"] = "40.5"; },
       "nodes.n1.position.y must be a real number written with a fraction or an exponent (such as 120.0), got \"40.5\""},
      {"x missing", [node](Json& g) { node(g)["position"].erase("x"); }, "nodes.n1.position.x is missing"},
      {"inputs missing", [node](Json& g) { node(g).erase("inputs"); }, "nodes.n1.inputs is missing"},
      {"outputs an object", [node](Json& g) { node(g)["outputs"] = Json::object(); },
       "nodes.n1.outputs must be an array, got {}"},
      {"port not an object", [node](Json& g) { node(g)["outputs"].push_back(7); },
       "nodes.n1.outputs[1] must be an object, got 7"},
      {"data an array", [node](Json& g) { node(g)["data"] = Json::array({1}); },
       "nodes.n1.data must be an object or null, got [1]"},
      {"data a text", [node](Json& g) { node(g)["data"] = "{}"; }, R"(nodes.n1.data must be an object or null, got "{}")"},
      {"port id missing", [port](Json& g) { port(g).erase("id"); }, "nodes.n1.inputs[0].id is missing"},
      {"port name null", [port](Json& g) { port(g)["name"] = nullptr; },
       "nodes.n1.inputs[0].name must be a string, got null"},
      {"direction wrong case", [port](Json& g) { port(g)["direction"] = "Input"; },
       R"(nodes.n1.inputs[0].direction must be one of "input", "output", got "Input")"},
      {"direction a number", [port](Json& g) { port(g)["direction"] = 0; },
       "nodes.n1.inputs[0].direction must be a string, got 0"},
      {"dataType wrong case", [port](Json& g) { port(g)["dataType"] = "String"; },
       R"(nodes.n1.inputs[0].dataType must be one of "string", "json", "image", "embedding", "trigger", "any", got "String")"},
      {"dataType with a type prefix", [port](Json& g) { port(g)["dataType"] = "DataType.string"; },
       R"(nodes.n1.inputs[0].dataType must be one of "string", "json", "image", "embedding", "trigger", "any", got "DataType.string")"},
      {"dataType missing", [port](Json& g) { port(g).erase("dataType"); }, "nodes.n1.inputs[0].dataType is missing"},
      {"edge member an array", [edge](Json& g) { edge(g) = Json::array(); }, "edges.e1 must be an object, got []"},
      {"edge target port null", [edge](Json& g) { edge(g)["targetPortId"] = nullptr; },
       "edges.e1.targetPortId must be a string, got null"},
      {"edge source node missing", [edge](Json& g) { edge(g).erase("sourceNodeId"); }, "edges.e1.sourceNodeId is missing"},
      {"long values are cut", [node](Json& g) { node(g)["data"] = Json::array({std::string(100, 'x')}); },
       R"(nodes.n1.data must be an object or null, got ["xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh valid graph for each case means exactly one rule is broken, so the reported reason
    // cannot come from an earlier mutation or depend on the order of the checks.
    Json map = validGraph();
    c.mutate(map);
    EXPECT_EQ(errorOf([&] { WorkflowGraph::fromMap(map); }), QStringLiteral("Invalid workflow JSON: ") + c.message);
    // The text path reports the same error.
    EXPECT_EQ(errorOf([&] { parseWorkflowJson(QString::fromStdString(map.dump())); }),
              QStringLiteral("Invalid workflow JSON: ") + c.message);
  }
}

TEST(WorkflowJsonTest, TheLenientCounterpartsOfTheStrictRulesLoad) {
  Json map = validGraph();
  Json& node = map["nodes"]["n1"];
  // `1e2` has no decimal point but an exponent, which is enough to count as a real. It reads as
  // 100.0.
  node["position"] = Json::parse(R"({"x": 120.0, "y": 1e2})");
  node["inputs"] = Json::array();
  node["outputs"][0]["dataType"] = "string";
  node["extra"] = "ignored";
  // Adding a member to an `ordered_json` object can move its existing members in memory, so this
  // stays after the last use of the `node` reference. The list `{1, 2}` becomes an array, since
  // its entries are not key and value pairs.
  map["unknown"] = {1, 2};
  const WorkflowGraph graph = WorkflowGraph::fromMap(map);
  const WorkflowNode& n1 = *graph.nodes.find("n1");
  EXPECT_EQ(n1.position, (NodePosition{120.0, 100.0}));
  EXPECT_TRUE(n1.inputs.isEmpty());
  EXPECT_EQ(n1.outputs.value(0).dataType, DataType::string);
}

TEST(WorkflowJsonTest, EnumNamesMatchExactly) {
  const QStringList typeNames = {"string", "json", "image", "embedding", "trigger", "any"};
  // Asserted, not just expected, because the loop below indexes both lists with the same `i`. The
  // order of `allDataTypes()` is pinned as well, matching the order in the reader's "must be one
  // of" message.
  ASSERT_EQ(allDataTypes().size(), typeNames.size());
  for (qsizetype i = 0; i < typeNames.size(); ++i) {
    EXPECT_EQ(dataTypeName(allDataTypes()[i]), typeNames[i]);
    EXPECT_EQ(dataTypeFromString(typeNames[i]), allDataTypes()[i]);
  }
  EXPECT_EQ(portDirectionFromString("input"), PortDirection::input);
  EXPECT_EQ(portDirectionFromString("output"), PortDirection::output);

  // Called directly, these functions report only the bad name. The `Invalid workflow JSON` prefix
  // and the member path appear only when a graph is read.
  EXPECT_EQ(errorOf([] { dataTypeFromString("Json"); }), QStringLiteral(R"(Unknown data type "Json")"));
  EXPECT_EQ(errorOf([] { dataTypeFromString(""); }), QStringLiteral(R"(Unknown data type "")"));
  EXPECT_EQ(errorOf([] { portDirectionFromString("OUTPUT"); }), QStringLiteral(R"(Unknown port direction "OUTPUT")"));
}

TEST(WorkflowJsonTest, TextThatIsNotJsonFailsWithLineAndColumn) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      {"{\"id\": \"a\",\n  \"name\": }",
       "Invalid JSON: parse error at line 2, column 11: syntax error while parsing value - unexpected '}'; "
       "expected '[', '{', or a literal"},
      {"{\"a\": 1,}", "Invalid JSON: parse error at line 1, column 9: syntax error while parsing object key - "
                       "unexpected '}'; expected string literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf([&] { parseWorkflowJson(QString::fromUtf8(c.text)); }), QString::fromUtf8(c.message));
  }
}

TEST(WorkflowJsonTest, NestingBeyondTheLimitIsRefusedWithoutCrashing) {
  const auto nestedData = [](int depth) {
    // The graph object and "nodes", the node and "data" come first: 4 levels.
    return QStringLiteral(R"({"id":"g","name":"n","nodes":{"n1":{"id":"n1","type":"t","name":"N",)"
                          R"("position":{"x":0.0,"y":0.0},"inputs":[],"outputs":[],"data":{"deep":)") +
           QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')) + QStringLiteral(R"(}}},"edges":{}})");
  };
  // The deepest text that is accepted: 4 levels around the brackets plus 508 brackets make exactly
  // 512. The position and port lists are closed before `data` opens, so they add nothing to the
  // depth.
  const WorkflowGraph fits = parseWorkflowJson(nestedData(kMaxJsonDepth - 4));
  // The input has no `isActive`, but the writer adds it, so the expected text is the input with
  // only its ending changed.
  EXPECT_EQ(toJsonText(fits), nestedData(kMaxJsonDepth - 4).replace(R"(,"edges":{}})", R"(,"edges":{},"isActive":false})"));

  // The number is spelled out here, so a change of `kMaxJsonDepth` has to be repeated in this
  // text.
  const QString refused = QStringLiteral("Invalid JSON: nested deeper than 512 levels");
  // One bracket more than above gives 513 levels, the smallest depth that is refused.
  EXPECT_EQ(errorOf([&] { parseWorkflowJson(nestedData(kMaxJsonDepth - 3)); }), refused);
  // A file of brackets deep enough to overflow the stack while copying.
  EXPECT_EQ(errorOf([&] { parseWorkflowJson(nestedData(1'000'000)); }), refused);
}

TEST(WorkflowNodeTest, PortAnchors) {
  const WorkflowNode node{.id = "n",
                          .position = {100.0, 200.0},
                          .inputs = {Port{"n_in_a", "A", PortDirection::input, DataType::string},
                                     Port{"n_in_b", "B", PortDirection::input, DataType::string}},
                          .outputs = {Port{"n_out_a", "A", PortDirection::output, DataType::string},
                                      Port{"n_out_b", "B", PortDirection::output, DataType::string}}};
  // An anchor is the node position plus an offset: x adds 0 for inputs and 280 for outputs, and y
  // adds 56 for the first row and 24 more for the second. For `n_out_b` on the node at (100, 200)
  // that is 100 + 280 = 380 and 200 + 56 + 24 = 280.
  const struct {
    const char* portId;
    bool isInput;
    NodePosition anchor;
  } cases[] = {
      {"n_out_b", false, {380.0, 280.0}},  // second output: right edge, second row
      {"n_out_a", false, {380.0, 256.0}},
      {"n_in_b", true, {100.0, 280.0}},
      {"n_in_a", true, {100.0, 256.0}},
      {"n_missing", false, {380.0, 256.0}},  // unknown id: first row
      {"n_out_b", true, {100.0, 256.0}},     // searched only among the inputs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.portId) + (c.isInput ? " as input" : " as output"));
    EXPECT_EQ(node.getPortPosition(c.portId, c.isInput), c.anchor);
  }
  // A node without ports still anchors at the first row.
  EXPECT_EQ((WorkflowNode{.position = {0.5, 0.5}}).getPortPosition("x", false), (NodePosition{280.5, 56.5}));
}

TEST(WorkflowGraphTest, CopyWithReplacesOnlyTheGivenFields) {
  const WorkflowGraph graph = WorkflowGraph::fromMap(validGraph());
  const WorkflowNode& n1 = *graph.nodes.find("n1");

  // Only the fields named in the argument are replaced, and the result is a new node. Putting the
  // old position back must therefore give a node equal to `n1`, which proves that nothing else was
  // lost in the copy.
  const WorkflowNode moved = n1.copyWith({.position = NodePosition{1.0, 2.0}});
  EXPECT_EQ(moved.position, (NodePosition{1.0, 2.0}));
  EXPECT_EQ(moved.copyWith({.position = n1.position}), n1);

  // Edits are made on a copy of the map and handed to `copyWith`. Inserting under the existing key
  // `n1` replaces that node and keeps its place.
  OrderedMap<WorkflowNode> nodes = graph.nodes;
  nodes.insert("n1", moved);
  const WorkflowGraph edited = graph.copyWith({.name = QStringLiteral("Renamed"), .nodes = nodes});
  EXPECT_EQ(edited.name, QStringLiteral("Renamed"));
  EXPECT_EQ(edited.id, graph.id);
  EXPECT_EQ(edited.edges, graph.edges);
  EXPECT_EQ(edited.nodes.find("n1")->position, (NodePosition{1.0, 2.0}));
  EXPECT_EQ(graph.nodes.find("n1")->position, (NodePosition{120.0, 40.5}));  // the original is untouched
}

TEST(OrderedMapTest, KeepsInsertionOrderThroughReplaceAndRemove) {
  OrderedMap<int> map{{"z", 1}, {"a", 2}, {"m", 3}};
  map.insert("a", 20);  // replacing keeps the place
  EXPECT_EQ(map.keys(), QStringList({"z", "a", "m"}));
  // Values come in the same order as keys, so the replaced 20 appears second, where `a` was first
  // inserted.
  EXPECT_EQ(map.values(), QList<int>({1, 20, 3}));
  // The result tells whether the key was present, so removing it a second time returns false and
  // changes nothing.
  EXPECT_TRUE(map.remove("z"));
  EXPECT_FALSE(map.remove("z"));
  map.insert("z", 4);  // re-added after removal: last
  EXPECT_EQ(map.keys(), QStringList({"a", "m", "z"}));
  EXPECT_EQ(map.value("m"), 3);
  EXPECT_EQ(map.find("gone"), nullptr);
  EXPECT_NE(map, (OrderedMap<int>{{"m", 3}, {"a", 20}, {"z", 4}}));  // same entries, other order
  EXPECT_EQ(map, (OrderedMap<int>{{"a", 20}, {"m", 3}, {"z", 4}}));
}

}  // namespace
