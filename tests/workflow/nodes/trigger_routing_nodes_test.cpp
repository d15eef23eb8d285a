/*
 * Runs the routing, trigger and delay node functions on single nodes, without a whole graph, and
 * compares both their log lines and their outputs. The router and watcher tests are table-driven:
 * a case holds settings and input, runNode executes the node function, and the test checks the
 * complete log list and output map, so a stray line or an extra port fails too. The delay tests
 * check the parsing and slicing helpers directly, then run the node itself for waits of zero or
 * less. Log texts are compared character by character, so rewording one in a node means changing
 * it here.
 */
#include "workflow/nodes/trigger_routing_nodes.h"

#include "workflow/graph/node_factory.h"
#include "workflow/graph/node_types.h"

#include <QMap>
#include <gtest/gtest.h>

#include <limits>

#include "await_task.h"
#include "node_run_support.h"
#include "qstring_print.h"

using namespace vantrell;
using Json = nlohmann::ordered_json;
using Payload = std::optional<QHash<QString, QString>>;
using Outputs = QMap<QString, QString>;  // port suffix -> text

namespace {

using test::makeNode;
using test::NodeLogic;
using test::NodeRun;
using test::runNode;

// The routers read their one data input; absent means no cable.
test::NodeInputs dataIn(const std::optional<QString>& value) {
  // No entry at all is different from an entry with empty text. The "missing input" cases rely on
  // this to show that the routers treat both the same.
  if (!value) return {};
  return {{QStringLiteral("_in_data"), value->toStdString()}};
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so "contains
// missing" becomes contains_missing. Names must be unique within a suite: two labels that differ
// only in punctuation would collide.
std::string caseName(const char* label) {
  std::string name;
  // The cast is needed because std::isalnum is undefined for negative values, which a plain char
  // can hold for non-ASCII text.
  for (const char ch : std::string(label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// ---------------------------------------------------------------- If / Else

struct ConditionCase {
  const char* label;
  Json settings;  // operator / value; null removes the setting
  std::optional<QString> input;
  bool expectTrue;
  // What the log line shows, kept apart from the settings because defaults appear there: with the
  // operator removed the log says contains, and the number 42 is shown as text.
  QString shownOperator;
  QString shownValue;
  QString passedOn;
};
// GoogleTest finds this through argument lookup and prints the label in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const ConditionCase& c, std::ostream* out) { *out << c.label; }

class ConditionRouterTest : public testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionRouterTest, RoutesTheInputToExactlyOneOutput) {
  const ConditionCase& c = GetParam();
  const NodeRun run = runNode(runConditionRouter, makeNode(node_types::conditionRouter, c.settings), {.inputs = dataIn(c.input)});

  // The operator is logged as configured, even when it is unknown: "Contains" appears unchanged
  // and the result line then says FALSE.
  EXPECT_EQ(run.log, (QStringList{QStringLiteral("   -> 🔀 Router: Checking, whether Input '") + c.shownOperator +
                                        "' '" + c.shownValue + "' is ...",
                                    c.expectTrue ? QStringLiteral("   -> 🔀 Router result: TRUE")
                                                 : QStringLiteral("   -> 🔀 Router result: FALSE")}));
  // Comparing the whole map proves that the other port stays silent. The input is passed on
  // unchanged, or as empty text when no cable is connected.
  EXPECT_EQ(run.texts(), (Outputs{{c.expectTrue ? "_out_true" : "_out_false", c.passedOn}}));
}

// An empty value is contained in any text, so contains with "" is true even for empty input. With
// both settings removed the router falls back to contains and "", which sends "x" to the true
// port. An unknown operator is false instead of falling back, unlike the unknown match type of the
// switch below.
INSTANTIATE_TEST_SUITE_P(
    Nodes, ConditionRouterTest,
    testing::Values(
        ConditionCase{"contains", {{"operator", "contains"}, {"value", "ll"}}, "hello", true, "contains", "ll", "hello"},
        ConditionCase{"contains missing", {{"operator", "contains"}, {"value", "xy"}}, "hello", false, "contains", "xy", "hello"},
        ConditionCase{"contains empty value always true", {{"operator", "contains"}, {"value", ""}}, "", true, "contains", "", ""},
        ConditionCase{"contains is case sensitive", {{"operator", "contains"}, {"value", "LL"}}, "hello", false, "contains", "LL", "hello"},
        ConditionCase{"not_contains", {{"operator", "not_contains"}, {"value", "xy"}}, "hello", true, "not_contains", "xy", "hello"},
        ConditionCase{"not_contains present", {{"operator", "not_contains"}, {"value", "ell"}}, "hello", false, "not_contains", "ell", "hello"},
        ConditionCase{"equals", {{"operator", "equals"}, {"value", "Grüße 🚀"}}, "Grüße 🚀", true, "equals", "Grüße 🚀", "Grüße 🚀"},
        ConditionCase{"equals is case sensitive", {{"operator", "equals"}, {"value", "Hello"}}, "hello", false, "equals", "Hello", "hello"},
        ConditionCase{"not_equals", {{"operator", "not_equals"}, {"value", "a"}}, "b", true, "not_equals", "a", "b"},
        ConditionCase{"not_equals same", {{"operator", "not_equals"}, {"value", "a"}}, "a", false, "not_equals", "a", "a"},
        ConditionCase{"unknown operator never true", {{"operator", "Contains"}, {"value", ""}}, "abc", false, "Contains", "", "abc"},
        ConditionCase{"missing input reads as empty text", {{"operator", "equals"}, {"value", ""}}, std::nullopt, true, "equals", "", ""},
        ConditionCase{"missing settings: contains and empty", {{"operator", nullptr}, {"value", nullptr}}, "x", true, "contains", "", "x"},
        ConditionCase{"number setting compared as its text", {{"operator", "contains"}, {"value", 42}}, "id 42", true, "contains", "42", "id 42"}),
    [](const auto& info) { return caseName(info.param.label); });

// ---------------------------------------------------------------- Switch

struct SwitchCase {
  const char* label;
  Json settings;
  std::optional<QString> input;
  int expectedCase;  // 0: default route
  QString shownType;
};
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.label; }

class SwitchRouterTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchRouterTest, FirstMatchingCaseWinsElseDefault) {
  const SwitchCase& c = GetParam();
  const WorkflowNode node = makeNode(node_types::switchRouter, c.settings);
  const NodeRun run = runNode(runSwitchRouter, node, {.inputs = dataIn(c.input)});

  QStringList expected{QStringLiteral("   -> 🔀 Switch: Verifying Input using strategy '") + c.shownType + "'..."};
  if (c.expectedCase == 0) {
    expected.append(QStringLiteral("   -> 🔀 No matching Case passt. Using Default Route."));
  } else {
    // Read back from the node, so the expected log line quotes the setting of the winning case:
    // for case 2 with "b" it ends in Case 2: 'b'.
    const QString caseText = QString::fromStdString(node.data.value("case" + std::to_string(c.expectedCase), ""));
    expected.append(QStringLiteral("   -> 🔀 Matches for Case %1: '").arg(c.expectedCase) + caseText + "'");
  }
  EXPECT_EQ(run.log, expected);
  // Port names follow the case number, so case 3 leaves through _out_3, while 0 stands for
  // _out_default and not for a numbered port.
  const QString port = c.expectedCase == 0 ? QStringLiteral("_out_default") : QStringLiteral("_out_%1").arg(c.expectedCase);
  EXPECT_EQ(run.texts(), (Outputs{{port, c.input.value_or(QString())}}));
}

Json withCases(const char* type, const char* c1, const char* c2, const char* c3) {
  return {{"match_type", type}, {"case1", c1}, {"case2", c2}, {"case3", c3}};
}

// Cases are tried in order: with starts_with, both "ab" and "a" fit "abc", and case 1 wins. Empty
// cases are skipped, although "abc" does start with and contain "", so three empty cases lead to
// the default route. An unknown type such as "regex" matches like contains, but the log still
// shows the configured name.
INSTANTIATE_TEST_SUITE_P(
    Nodes, SwitchRouterTest,
    testing::Values(
        SwitchCase{"empty cases contains", withCases("contains", "", "", ""), "abc", 0, "contains"},
        SwitchCase{"empty cases equals", withCases("equals", "", "", ""), "", 0, "equals"},
        SwitchCase{"empty cases starts_with", withCases("starts_with", "", "", ""), "abc", 0, "starts_with"},
        SwitchCase{"starts_with first match wins", withCases("starts_with", "ab", "a", ""), "abc", 1, "starts_with"},
        SwitchCase{"starts_with not inside", withCases("starts_with", "bc", "", "c"), "abc", 0, "starts_with"},
        SwitchCase{"contains second", withCases("contains", "x", "b", "c"), "abc", 2, "contains"},
        SwitchCase{"equals whole text only", withCases("equals", "ab", "bc", "abc"), "abc", 3, "equals"},
        SwitchCase{"empty case skipped", withCases("equals", "", "abc", ""), "abc", 2, "equals"},
        SwitchCase{"unknown type means contains", withCases("regex", "b", "", ""), "abc", 1, "regex"},
        SwitchCase{"case sensitive", withCases("contains", "abc", "", ""), "ABC", 0, "contains"},
        SwitchCase{"missing input reads as empty text", withCases("contains", "a", "", ""), std::nullopt, 0, "contains"},
        SwitchCase{"missing settings", {{"match_type", nullptr}, {"case1", nullptr}, {"case2", "b"}, {"case3", nullptr}},
                   "abc", 2, "contains"}),
    [](const auto& info) { return caseName(info.param.label); });

// ---------------------------------------------------------------- triggers

struct WatcherCase {
  const char* label;
  Json settings;
  bool payloadForThisNode;  // payload carries an entry under the node's id
  bool otherPayload;        // payload present, but for another trigger
  // No value means that the path port is left out altogether; an empty string means that the port
  // is present and carries empty text.
  std::optional<QString> expectedPath;
};
void PrintTo(const WatcherCase& c, std::ostream* out) { *out << c.label; }

class WatcherTest : public testing::TestWithParam<WatcherCase> {};

TEST_P(WatcherTest, PassesOnThePayloadPathOrTheConfiguredOne) {
  const WatcherCase& c = GetParam();
  // Both watchers must behave alike, so one table of cases runs against the two of them. Only the
  // node type, the function and the log prefix differ.
  const struct {
    QString type;
    NodeLogic logic;
    QString prefix;
  } kinds[] = {{node_types::folderWatcher, runFolderWatcher, "   -> 📁 FolderWatcher passes on path: "},
               {node_types::fileWatcher, runFileWatcher, "   -> 📝 FileWatcher passes on path: "}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.type.toStdString());
    const WorkflowNode node = makeNode(kind.type, c.settings);
    Payload payload;
    // The payload is built here and not in the case table because its key is the id of the node
    // just made. A watcher looks up its path under that bare id.
    if (c.payloadForThisNode) payload = QHash<QString, QString>{{node.id, "/in/new file.csv"}};
    if (c.otherPayload) payload = QHash<QString, QString>{{"another-node", "CRON_START"}};

    const NodeRun run = runNode(kind.logic, node, {.payload = payload});

    // An absent path is logged as the word null, while an empty one leaves nothing after the
    // prefix.
    EXPECT_EQ(run.log, QStringList{kind.prefix + c.expectedPath.value_or("null")});
    Outputs expected{{"_out_trig", "TRIGGERED"}};
    if (c.expectedPath) expected.insert("_out_path", *c.expectedPath);
    EXPECT_EQ(run.texts(), expected);
  }
}

// The payload entry beats the configured path: "/watched" gives way to "/in/new file.csv". A
// payload belonging to another trigger is ignored, so its CRON_START never ends up as a path.
INSTANTIATE_TEST_SUITE_P(
    Nodes, WatcherTest,
    testing::Values(WatcherCase{"by hand configured path", {{"path", "/watched"}}, false, false, "/watched"},
                    WatcherCase{"triggered by this node", {{"path", "/watched"}}, true, false, "/in/new file.csv"},
                    WatcherCase{"triggered by another trigger", {{"path", "/watched"}}, false, true, "/watched"},
                    WatcherCase{"empty path is a path", {{"path", ""}}, false, false, ""},
                    WatcherCase{"no path at all stays absent", {{"path", nullptr}}, false, false, std::nullopt}),
    [](const auto& info) { return caseName(info.param.label); });

TEST(TriggerNodesTest, CronTriggerFiresWhateverThePayload) {
  const WorkflowNode node = makeNode(node_types::cronTrigger);
  // A run by hand and a run started by this node must look the same, since the payload text is not
  // passed on.
  for (const Payload& payload : {Payload(), Payload(QHash<QString, QString>{{node.id, "CRON_START"}})}) {
    const NodeRun run = runNode(runCronTrigger, node, {.payload = payload});
    EXPECT_EQ(run.log, QStringList{"   -> ⏰ Cron Trigger executed."});
    EXPECT_EQ(run.texts(), (Outputs{{"_out_trig", "TRIGGERED"}}));
  }
}

TEST(TriggerNodesTest, ImapTriggerPutsTheMailOnItsPorts) {
  const WorkflowNode node = makeNode(node_types::imapTrigger);
  const QString id = node.id;
  // Mail entries are keyed by node id plus port suffix, not by the bare id as for the watchers.
  // Without a payload the three mail ports are absent; with a payload that has no entries for this
  // node they are present but empty.
  const struct {
    const char* label;
    Payload payload;
    Outputs expected;
  } cases[] = {
      {"by hand: only the trigger", std::nullopt, {{"_out_trig", "TRIGGERED"}}},
      {"new mail",
       QHash<QString, QString>{{id + "_out_subject", "Rechnung Nr. 7"},
                               {id + "_out_from", "kunde@example.org"},
                               {id + "_out_body", "Hallo,\nanbei 🚀"}},
       {{"_out_trig", "TRIGGERED"},
        {"_out_subject", "Rechnung Nr. 7"},
        {"_out_from", "kunde@example.org"},
        {"_out_body", "Hallo,\nanbei 🚀"}}},
      {"started by another trigger: empty mail",
       QHash<QString, QString>{{"folder-node", "/in/x"}},
       {{"_out_trig", "TRIGGERED"}, {"_out_subject", ""}, {"_out_from", ""}, {"_out_body", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const NodeRun run = runNode(runImapTrigger, node, {.payload = c.payload});
    EXPECT_EQ(run.log, QStringList{"   -> 📧 IMAP Trigger processes incoming Mail."});
    EXPECT_EQ(run.texts(), c.expected);
  }
}

// ---------------------------------------------------------------- delay

TEST(DelayNodeTest, SecondsParseAsSignedDecimalElseFive) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // Accepted is an optional sign followed by ASCII digits only, so spaces, fractions, exponents,
  // hex and other scripts' digits give 5. Numbers beyond the qint64 range also give 5 and are not
  // clamped: 9223372036854775807 is kept, one more is not.
  const struct {
    std::optional<QString> setting;
    qint64 seconds;
  } cases[] = {
      {std::nullopt, 5},    {"5", 5},        {"0", 0},       {"12", 12},     {"-3", -3},
      {"+7", 7},            {"007", 7},      {"abc", 5},     {"", 5},        {" 3", 5},
      {"3 ", 5},            {"3.5", 5},      {"1e3", 5},     {"0x10", 5},    {"+", 5},
      {"-", 5},             {"--1", 5},      {"٣", 5},       {"9223372036854775807", kMax},
      {"9223372036854775808", 5},            {"-9223372036854775808", std::numeric_limits<qint64>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDelaySeconds(c.setting), c.seconds) << c.setting.value_or("<missing>").toStdString();
  }
}

TEST(DelayNodeTest, LongDelaysAreWaitedInSlicesATimerCanHold) {
  constexpr qint64 kDay = kMaxDelaySliceSeconds;
  // Remaining time of zero or less needs no timer. Larger values are capped at one slice, so kDay
  // + 1 still gives kDay * 1000. The cap has to come before the conversion to milliseconds,
  // because the largest qint64 times 1000 would overflow.
  const struct {
    qint64 remaining;
    int sliceMs;
  } cases[] = {
      {std::numeric_limits<qint64>::min(), 0}, {-1, 0}, {0, 0}, {1, 1000}, {kDay, int(kDay * 1000)},
      {kDay + 1, int(kDay * 1000)}, {std::numeric_limits<qint64>::max(), int(kDay * 1000)},
  };
  for (const auto& c : cases) EXPECT_EQ(delaySliceMs(c.remaining), c.sliceMs) << c.remaining;
}

TEST(DelayNodeTest, ZeroOrNegativeGoesOnAtOnce) {
  for (const char* seconds : {"0", "-4"}) {
    SCOPED_TRACE(seconds);
    const WorkflowNode node = makeNode(node_types::delayTimer, {{"seconds", seconds}});
    QStringList lines;
    const NodeValues inputs;
    const Payload payload;
    // The context is built by hand instead of through runNode, so that the task can be inspected
    // before anything awaits it.
    NodeContext ctx{node, inputs, payload, [&](const QString& line) { lines.append(line); }, nullptr};

    auto task = runDelayTimer(ctx);

    EXPECT_TRUE(task.isReady());  // finished without a single event-loop turn
    // The log shows the configured number, so "-4" is announced as -4 seconds although nothing is
    // waited for.
    EXPECT_EQ(lines, QStringList{QStringLiteral("   -> ⏳ Delay: Waiting for %1 seconds...").arg(seconds)});
    // The task is already finished, so awaiting it only fetches the result. These are the raw
    // outputs, keyed by full port id and not by suffix as in texts().
    const NodeValues out = test::awaitTask(std::move(task));
    EXPECT_EQ(out, (NodeValues{{node.id + "_out_trig", "DONE"}}));
  }
}

}  // namespace
