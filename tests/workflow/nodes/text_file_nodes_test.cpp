/*
 * Runs the text and file nodes one at a time, without an engine, and pins down their outputs, log
 * lines and error texts. Most tests are tables: a row gives settings, inputs and the expected
 * result, and a loop hands it to runNode, which returns outputs, log and error together. Small
 * wrappers for the converter and the two extractors build settings and inputs, and keep a port
 * without a value apart from one that carries null. The file tests work in folders from
 * test::freshDir() and compare raw bytes where the encoding matters. Failing runs must also leave
 * the outputs empty.
 */
#include "workflow/nodes/text_file_nodes.h"

#include "core/app_error.h"
#include "workflow/graph/node_factory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include "await_task.h"
#include "locked_directory.h"
#include "node_run_support.h"
#include "qstring_print.h"
#include "test_env.h"

#include <functional>

#include <sys/stat.h>

using namespace vantrell;
using Json = nlohmann::ordered_json;

namespace {

using test::NodeInputs;
using test::NodeRun;
using test::runNode;

// A null QString becomes the JSON text "" and not JSON null. The nodes treat these two
// differently, so tests for null pass Json(nullptr) themselves.
Json text(const QString& s) { return Json(s.toStdString()); }

// Returns the path so that a file can be made and named in one statement. The file is closed on
// return, before a node opens it. EXPECT is used because ASSERT works only in functions that
// return nothing.
QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
  return path;
}

// Raw bytes, so that encoding and line ends are compared as they are on disk.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// A real PDF with one line of text per page, made with Qt's PDF writer.
void writePdf(const QString& path, const QStringList& pages) {
  QPdfWriter writer(path);
  // Set before the painter starts, so that it applies to the first page as well.
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  QFont font(QStringLiteral("Lato"));
  font.setPointSize(14);
  painter.setFont(font);
  for (qsizetype i = 0; i < pages.size(); ++i) {
    // The writer begins with a page already open. A call before the first text would put an empty
    // page in front and one more line into the extracted text.
    if (i > 0) writer.newPage();
    painter.drawText(QPointF(500, 1000), pages.at(i));
  }
  // Finishes the document; the file is a complete PDF only after this.
  painter.end();
}

// ---------------------------------------------------------------------------
// text_input

TEST(TextInputNode, PutsOutItsTextOrEmptyWithoutLogging) {
  const NodeRun typed = runNode(QStringLiteral("text_input"), runTextInput, {{"text", "Hallo Welt ✨"}});
  EXPECT_EQ(typed.out(QStringLiteral("_out_text")), QStringLiteral("Hallo Welt ✨"));
  EXPECT_TRUE(typed.log.isEmpty());

  // A setting that is null gives an empty text, while a node made without settings, as below, has
  // the catalog's default.
  const NodeRun missing = runNode(QStringLiteral("text_input"), runTextInput, {{"text", nullptr}});
  // out() gives an optional, so this also demands that the port was filled: an absent output would
  // not equal an empty string.
  EXPECT_EQ(missing.out(QStringLiteral("_out_text")), QString());

  const NodeRun defaults = runNode(QStringLiteral("text_input"), runTextInput);
  EXPECT_EQ(defaults.out(QStringLiteral("_out_text")), QStringLiteral("Type your prompt here..."));
}

// ---------------------------------------------------------------------------
// read_file

TEST(ReadFileNode, ReadsUtf8TextAndCountsUtf16Units) {
  const QString dir = test::freshDir();
  // "é" is one UTF-16 unit, "😀" two: 2 + 1 + 2 = 5 units.
  const QString path = writeFile(dir + QStringLiteral("/notes.TXT"), QByteArray("h\xC3\xA9\n\xF0\x9F\x98\x80"));
  const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, {{"path", path.toStdString()}});
  ASSERT_FALSE(run.error) << run.error->toStdString();
  EXPECT_EQ(run.out(QStringLiteral("_out_txt")), QStringLiteral("hé\n😀"));
  // The extension is logged in lower case although the file is called notes.TXT. The length counts
  // UTF-16 units, 5 here, and not the file's 8 bytes.
  EXPECT_EQ(run.log, QStringList({QStringLiteral("   -> 📄 Reading file (.txt): ") + path,
                                  QStringLiteral("   -> 📄 Datei gelesen. Länge: 5 Zeichen")}));
}

// Three runs with the same setting: a path on the cable, an empty text on the cable, and no cable.
// Only the first reads the cable's file.
TEST(ReadFileNode, CablePathWinsUnlessEmpty) {
  const QString dir = test::freshDir();
  const QString fromCable = writeFile(dir + QStringLiteral("/cable.txt"), "cable");
  const QString fromSetting = writeFile(dir + QStringLiteral("/setting.txt"), "setting");
  const Json settings = {{"path", fromSetting.toStdString()}};
  const QString in = QStringLiteral("_in_path");

  EXPECT_EQ(runNode(QStringLiteral("read_file"), runReadFile, settings, {{in, text(fromCable)}})
                .out(QStringLiteral("_out_txt")),
            QStringLiteral("cable"));
  // A connected port with an empty text counts as not connected, and the typed path is used.
  EXPECT_EQ(runNode(QStringLiteral("read_file"), runReadFile, settings, {{in, text(QString())}})
                .out(QStringLiteral("_out_txt")),
            QStringLiteral("setting"));
  EXPECT_EQ(runNode(QStringLiteral("read_file"), runReadFile, settings).out(QStringLiteral("_out_txt")),
            QStringLiteral("setting"));
}

// The extension starts at the last dot of the file name. A dot in a folder's name does not count,
// nor does one that opens the name, so "/.bashrc" has none; in "/..hidden" the last dot is the
// second character and gives ".hidden".
TEST(ReadFileNode, ExtensionRules) {
  const QString dir = test::freshDir();
  // writeFile does not create folders, so the one for the README row is made first.
  QDir().mkpath(dir + QStringLiteral("/v1.2"));
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"/archive.tar.GZ", ".gz"}, {"/.bashrc", ""}, {"/v1.2/README", ""}, {"/..hidden", ".hidden"}, {"/trailing.", "."},
  };
  for (const auto& c : cases) {
    const QString path = writeFile(dir + QString::fromUtf8(c.name), "x");
    const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, {{"path", path.toStdString()}});
    ASSERT_FALSE(run.log.isEmpty()) << c.name;
    // Only the first line is compared, because the extension is logged before the file is read.
    EXPECT_EQ(run.log.first(), QStringLiteral("   -> 📄 Reading file (") + QString::fromUtf8(c.extension) +
                                   QStringLiteral("): ") + path)
        << c.name;
  }
}

TEST(ReadFileNode, Failures) {
  const QString dir = test::freshDir();
  // The length is given because the bytes contain a zero, where a plain C string would end. The
  // first byte, 0x89, cannot begin a UTF-8 character, hence the error at byte 0.
  const QString binary = writeFile(dir + QStringLiteral("/image.bin"), QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10));
  // "ok " fills bytes 0 to 2, so the broken character starts at byte 3. The error names its start
  // and not the place where the bytes run out.
  const QString cut = writeFile(dir + QStringLiteral("/cut.txt"), QByteArray("ok \xE2\x82"));  // "€" cut short
  // These bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not allow.
  const QString surrogate = writeFile(dir + QStringLiteral("/cesu.txt"), QByteArray("\xED\xA0\x80"));
  // The extension alone sends a file to the PDF reader; this one would be readable as plain text.
  const QString fakePdf = writeFile(dir + QStringLiteral("/fake.pdf"), "this is no PDF");
  const QString missing = dir + QStringLiteral("/nope.txt");
  const QString noPath = QStringLiteral("Exception: Read File Node: No file path passed (neither via cable nor typed in)!");
  // Errors while reading carry the path and the inner reason. A missing path or file is reported
  // before that step and has no such wrapper.
  const auto readErr = [](const QString& path, const QString& reason) {
    return QStringLiteral("Exception: Fehler beim Lesen der Datei (") + path + QStringLiteral("): Exception: ") + reason;
  };

  // The first row leaves both cable and setting empty, so the fallback finds nothing either. A
  // folder is reported as a file that does not exist.
  const struct {
    Json settings;
    NodeInputs inputs;
    QString error;
  } cases[] = {
      {{{"path", ""}}, {{QStringLiteral("_in_path"), text(QString())}}, noPath},
      {{{"path", nullptr}}, {}, noPath},
      {{{"path", missing.toStdString()}}, {}, QStringLiteral("Exception: Read File Node: File does not exist: ") + missing},
      {{{"path", dir.toStdString()}}, {}, QStringLiteral("Exception: Read File Node: File does not exist: ") + dir},
      {{{"path", binary.toStdString()}}, {},
       readErr(binary, QStringLiteral("The file is not valid UTF-8 text (malformed byte sequence at byte 0)."))},
      {{{"path", cut.toStdString()}}, {},
       readErr(cut, QStringLiteral("The file is not valid UTF-8 text (malformed byte sequence at byte 3)."))},
      {{{"path", surrogate.toStdString()}}, {},
       readErr(surrogate, QStringLiteral("The file is not valid UTF-8 text (malformed byte sequence at byte 0)."))},
      {{{"path", fakePdf.toStdString()}}, {},
       readErr(fakePdf, QStringLiteral("The file could not be opened as a PDF document."))},
  };
  for (const auto& c : cases) {
    const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, c.settings, c.inputs);
    // error is an optional, so a run that wrongly succeeds fails here too.
    EXPECT_EQ(run.error, c.error);
    EXPECT_TRUE(run.outputs.isEmpty());
  }
}

TEST(ReadFileNode, KeepsAByteOrderMarkAsText) {
  // The literal is split after \xBF because "a" is a hex digit and would be read as part of the
  // escape.
  const QString path = writeFile(test::freshDir() + QStringLiteral("/bom.csv"), "\xEF\xBB\xBF" "a;b");
  const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, {{"path", path.toStdString()}});
  // Compared as UTF-8 bytes: QString::fromUtf8 would drop the mark again.
  EXPECT_EQ(run.outputs.value(run.nodeId + QStringLiteral("_out_txt")).get<std::string>(), "\xEF\xBB\xBF" "a;b");
}

TEST(ReadFileNode, RefusesFilesAboveTheTextLimit) {
  const QString path = test::freshDir() + QStringLiteral("/huge.log");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // One byte above the limit, the smallest size that must be refused.
  ASSERT_TRUE(file.resize(256LL * 1024 * 1024 + 1));  // sparse: no disk space used
  file.close();
  const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, {{"path", path.toStdString()}});
  EXPECT_EQ(run.error, QStringLiteral("Exception: Fehler beim Lesen der Datei (") + path +
                           QStringLiteral("): Exception: The file is too large to read as text (the limit is 256 MiB)."));
}

// The upper-case ".PDF" must take the PDF route, and every page, the last one included, must end
// with a line break.
TEST(ReadFileNode, ExtractsOneLinePerPdfPageWhateverTheExtensionCase) {
  const QString path = test::freshDir() + QStringLiteral("/Report.PDF");
  writePdf(path, {QStringLiteral("First page"), QStringLiteral("Zweite Seite")});
  const NodeRun run = runNode(QStringLiteral("read_file"), runReadFile, {{"path", path.toStdString()}});
  ASSERT_FALSE(run.error) << run.error->toStdString();
  // Taking the value out of the optional relies on the assertion above having ruled out a failed
  // run.
  const QString out = *run.out(QStringLiteral("_out_txt"));
  EXPECT_EQ(out, QStringLiteral("First page\nZweite Seite\n"));
  // The length is that of the extracted text with its page ends, here 10 + 1 + 12 + 1 = 24.
  EXPECT_EQ(run.log, QStringList({QStringLiteral("   -> 📄 Reading file (.pdf): ") + path,
                                  QStringLiteral("   -> 📄 PDF found. Starting text extraction ..."),
                                  QStringLiteral("   -> 📄 Datei gelesen. Länge: %1 Zeichen").arg(out.size())}));
}

// ---------------------------------------------------------------------------
// save_file

TEST(SaveFileNode, WritesUtf8AndReplacesWholeContent) {
  const QString path = test::freshDir() + QStringLiteral("/out.txt");
  // Longer than the new text, so a write that did not shorten the file would leave a visible tail.
  writeFile(path, "a much longer old content that must disappear");
  const NodeRun run =
      runNode(QStringLiteral("save_file"), runSaveFile, {{"path", path.toStdString()}},
              {{QStringLiteral("_in_txt"), text(QStringLiteral("Grüße 👋"))}});
  ASSERT_FALSE(run.error) << run.error->toStdString();
  // The literal is split before the "e", which would otherwise count as a hex digit of the escape
  // before it.
  EXPECT_EQ(readBytes(path), QByteArray("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B"));
  EXPECT_EQ(run.out(QStringLiteral("_out_trig")), QStringLiteral("DONE"));
  EXPECT_EQ(run.log, QStringList({QStringLiteral("   -> 💾 Saving file at: ") + path,
                                  QStringLiteral("   -> 💾 File saved successfully!")}));
  // Nothing but the file is left behind (no temporary file).
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("out.txt")});
}

// An empty text is a valid value and gives a file of 0 bytes. Only a port without a value, or with
// null, is an error, as the failure table shows.
TEST(SaveFileNode, EmptyTextWritesAnEmptyFile) {
  const QString path = test::freshDir() + QStringLiteral("/empty.txt");
  const NodeRun run = runNode(QStringLiteral("save_file"), runSaveFile, {{"path", path.toStdString()}},
                              {{QStringLiteral("_in_txt"), text(QString())}});
  EXPECT_EQ(run.out(QStringLiteral("_out_trig")), QStringLiteral("DONE"));
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(QFileInfo(path).size(), 0);
}

// Objects and lists are saved in the nodes' own text form, not as JSON: keys and texts have no
// quotation marks, and 3.0 keeps its decimal place.
TEST(SaveFileNode, NonTextInputIsSavedInItsTextForm) {
  const QString path = test::freshDir() + QStringLiteral("/value.txt");
  runNode(QStringLiteral("save_file"), runSaveFile, {{"path", path.toStdString()}},
          {{QStringLiteral("_in_txt"), Json::parse(R"({"n":3.0,"l":[1,true]})")}});
  EXPECT_EQ(readBytes(path), QByteArray("{n: 3.0, l: [1, true]}"));
}

TEST(SaveFileNode, Failures) {
  const QString dir = test::freshDir();
  // Missing folders are not created; the write fails with the system's reason.
  const QString inMissingDir = dir + QStringLiteral("/no/such/dir/out.txt");
  const QString txt = QStringLiteral("_in_txt");
  // The first two rows name a path that could be written, so their error can come only from the
  // missing text. The check after the loop relies on that path.
  const struct {
    Json settings;
    NodeInputs inputs;
    QString error;
  } cases[] = {
      {{{"path", (dir + "/x.txt").toStdString()}}, {}, QStringLiteral("Exception: Save File Node: No Text at Input Port!")},
      {{{"path", (dir + "/x.txt").toStdString()}}, {{txt, Json(nullptr)}},
       QStringLiteral("Exception: Save File Node: No Text at Input Port!")},
      {{{"path", ""}}, {{txt, text("x")}}, QStringLiteral("Exception: Save File Node: No path provided!")},
      {{{"path", nullptr}}, {{txt, text("x")}}, QStringLiteral("Exception: Save File Node: No path provided!")},
      // Write failures carry the file system's reason, with no prefix of the node's.
      {{{"path", inMissingDir.toStdString()}}, {{txt, text("x")}},
       QStringLiteral("Cannot write file '") + inMissingDir + QStringLiteral("': No such file or directory")},
      {{{"path", dir.toStdString()}}, {{txt, text("x")}},
       QStringLiteral("Cannot write file '") + dir + QStringLiteral("': Filename refers to a directory")},
  };
  for (const auto& c : cases) {
    const NodeRun run = runNode(QStringLiteral("save_file"), runSaveFile, c.settings, c.inputs);
    EXPECT_EQ(run.error, c.error);
    // Without "DONE" on the trigger port, nodes behind this one cannot take a failed save for a
    // finished one.
    EXPECT_TRUE(run.outputs.isEmpty());
  }
  EXPECT_TRUE(QFileInfo(dir).isDir());  // the directory was not replaced
  // The rows without text must fail before the target is created, so not even an empty file may
  // appear.
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/x.txt")));
}

// Users point workflows at writable files in folders they may not add files
// to; the node overwrites such a file where it is instead of failing.
TEST(SaveFileNode, OverwritesTheFileItselfWhereItsFolderTakesNoNewFile) {
  const QString dir = test::freshDir();
  // The POSIX calls below need the name in the file system's encoding, so it is kept as bytes.
  const QByteArray native = QFile::encodeName(writeFile(dir + QStringLiteral("/report.txt"), "yesterday's longer report"));
  // An unusual mode: the owner may write, the group may do nothing, others may read. A newly
  // created file would hardly get it by chance, so finding it afterwards shows that the
  // permissions were kept.
  ASSERT_EQ(::chmod(native.constData(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(native.constData(), &before), 0);

  // Declared outside the block so that the result can be checked after the folder is unlocked.
  NodeRun run;
  {
    test::LockedDirectory lock(dir);
    // If the folder would still take new files, the run could not show the fallback, so the test
    // is skipped and not counted as passed.
    if (!lock.locked()) GTEST_SKIP() << "no way to make a folder refuse new files here";
    run = runNode(QStringLiteral("save_file"), runSaveFile, {{"path", native.toStdString()}},
                  {{QStringLiteral("_in_txt"), text(QStringLiteral("today"))}});
  }
  ASSERT_FALSE(run.error) << run.error->toStdString();
  EXPECT_EQ(run.out(QStringLiteral("_out_trig")), QStringLiteral("DONE"));
  EXPECT_EQ(readBytes(QString::fromUtf8(native)), QByteArray("today"));
  struct stat after {};
  ASSERT_EQ(::stat(native.constData(), &after), 0);
  // The same inode means that the old file was written to and not replaced by a new one under its
  // name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(after.st_mode & 07777, 0604u);
}

// ---------------------------------------------------------------------------
// data_converter

NodeRun convert(const char* from, const char* to, const Json& input) {
  // Builds one converter run. A null format pointer becomes a JSON null setting, for which the
  // node uses its default, and a discarded JSON value means that the input port is left out
  // altogether.
  Json settings = Json::object();
  settings["from"] = from ? Json(from) : Json(nullptr);
  settings["to"] = to ? Json(to) : Json(nullptr);
  NodeInputs inputs;
  // The discarded state serves as the mark for "no input", because Json(nullptr) is itself a value
  // under test.
  if (!input.is_discarded()) inputs.insert(QStringLiteral("_in_data"), input);
  return runNode(QStringLiteral("data_converter"), runDataConverter, settings, inputs);
}

TEST(DataConverterNode, Conversions) {
  // In CSV output the first object fixes the columns, lines are joined by CRLF and none follows
  // the last. In CSV input the separator is found or named by a "sep=" line, and values stay
  // texts. A missing cell becomes null, rows without content are dropped, and of two equal headers
  // the last one wins, so "k,k" over "1,2" gives 2.
  const struct {
    const char* from;
    const char* to;
    QString input;
    QString output;
  } cases[] = {
      // The second object lacks b; the comma forces quotes.
      {"json", "csv", R"([{"a":1,"b":"x, y"},{"a":2}])", "a,b\r\n1,\"x, y\"\r\n2,"},
      // Text forms of non-text values; null is an empty cell; members beyond the header are left out.
      {"json", "csv", R"([{"n":1.5,"t":true,"o":{"k":[1,"v"]},"z":null},{"n":1e21,"extra":1}])",
       "n,t,o,z\r\n1.5,true,\"{k: [1, v]}\",\r\n1e+21,,,"},
      {"json", "csv", R"([{"q":"say \"hi\"","s":" lead","m":"two\nlines"}])", "q,s,m\r\n\"say \"\"hi\"\"\",\" lead\",\"two\nlines\""},
      {nullptr, nullptr, R"([{"a":"ü"}])", "a\r\nü"},  // defaults: json to csv
      {"csv", "json", "a;b\n1;2", R"([{"a":"1","b":"2"}])"},
      {"csv", "json", "a,b", "[]"},
      {"csv", "json", "name,age\r\nAnn,42\r\nBob\r\n\r\n,,\r\n", R"([{"name":"Ann","age":"42"},{"name":"Bob","age":null}])"},
      {"csv", "json", "\uFEFFsep=|\nk|v\nx|\"a|b\"", R"([{"k":"x","v":"a|b"}])"},
      {"csv", "json", "k,k\n1,2", R"([{"k":"2"}])"},
      {"xml", "json", "<root><a>1</a><b/></root>", R"({"root": {"a": "1", "b": null}})"},
      // Same formats pass the input through untouched, valid or not.
      {"json", "json", "{not json", "{not json"},
      {"CSV", "CSV", "x", "x"},
  };
  for (const auto& c : cases) {
    const NodeRun run = convert(c.from, c.to, text(c.input));
    ASSERT_FALSE(run.error) << c.input.toStdString() << ": " << run.error->toStdString();
    // Compared as text, so the order of members and the spacing of the JSON count too.
    EXPECT_EQ(run.out(QStringLiteral("_out_data")), c.output) << c.input.toStdString();
  }
}

TEST(DataConverterNode, LogsTheFormatsInUpperCaseOnlyWhenConverting) {
  EXPECT_EQ(convert("csv", "json", text("a\n1")).log, QStringList{QStringLiteral("   -> 🔄 Converting from CSV to JSON")});
  // Equal formats convert nothing, so there is nothing to log.
  EXPECT_TRUE(convert("xml", "xml", text("<a/>")).log.isEmpty());
}

TEST(DataConverterNode, Failures) {
  // Stands before errors from the conversion itself. The check for an input comes earlier and
  // reports without it.
  const QString wrap = QStringLiteral("Exception: Conversion error: Exception: ");
  const QString notArray = wrap + QStringLiteral("JSON neds to be an Array of Objects for a CSV Export.");
  // Format names are compared with their case, so "Json" is an unknown format. An empty text fails
  // even from json to json, so the input check comes before the pass-through. The row with 600
  // nested arrays goes over the limit of 512 levels.
  const struct {
    const char* from;
    const char* to;
    Json input;  // discarded: no input at all
    QString error;
  } cases[] = {
      {"json", "csv", Json(Json::value_t::discarded), QStringLiteral("Exception: Converter: No Input!")},
      {"json", "csv", Json(nullptr), QStringLiteral("Exception: Converter: No Input!")},
      {"json", "json", text(QString()), QStringLiteral("Exception: Converter: No Input!")},
      {"csv", "xml", text("a,b"), wrap + QStringLiteral("Conversion from csv to xml is not (yet) implemented.")},
      {"Json", "csv", text("[]"), wrap + QStringLiteral("Conversion from Json to csv is not (yet) implemented.")},
      {"json", "csv", text("[]"), notArray},
      {"json", "csv", text(R"({"a":1})"), notArray},
      {"json", "csv", text("[1,2]"), notArray},
      {"json", "csv", text(R"([{"a":1},"x"])"), notArray},
      {"json", "csv", text("[{\"a\":1}"), wrap + QStringLiteral("Invalid JSON: ")},
      {"json", "csv", text(QString(600, u'[') + QString(600, u']')), wrap + QStringLiteral("Invalid JSON: nested deeper than 512 levels")},
      {"xml", "json", text("<a><b></a>"), wrap + QStringLiteral("XML parse error: ")},
  };
  for (const auto& c : cases) {
    const NodeRun run = convert(c.from, c.to, c.input);
    ASSERT_TRUE(run.error) << c.error.toStdString();
    // Only the start is compared, because some rows end where the parser's own message would
    // follow.
    EXPECT_TRUE(run.error->startsWith(c.error)) << run.error->toStdString();
    EXPECT_TRUE(run.outputs.isEmpty());
  }
}

// ---------------------------------------------------------------------------
// json_extractor

NodeRun extract(const Json& key, const std::optional<Json>& input) {
  // Runs the extractor with one key. std::nullopt leaves the port out, while Json(nullptr)
  // connects it and sends null; both must give the same error.
  NodeInputs inputs;
  if (input) inputs.insert(QStringLiteral("_in_json"), *input);
  return runNode(QStringLiteral("json_extractor"), runJsonExtractor, {{"key", key}}, inputs);
}

TEST(JsonExtractorNode, PutsOutTheMembersTextForm) {
  // A text comes out without quotation marks and a list or object in the nodes' text form. Numbers
  // keep their kind, so 3.0 stays "3.0". A member that is there but null gives the text "null" and
  // is not reported as missing. If a key occurs twice, the last value counts.
  const struct {
    const char* key;
    QString json;
    QString value;
  } cases[] = {
      {"user", R"({"user":{"name":"Ann"}})", "{name: Ann}"},
      {"result", R"({"result":"plain \"text\" ✓"})", "plain \"text\" ✓"},
      {"n", R"({"n":3.0,"m":0.1})", "3.0"},
      {"n", R"({"n":1e21})", "1e+21"},
      {"n", R"({"n":-42})", "-42"},
      {"list", R"({"list":[1,"a",null,false]})", "[1, a, null, false]"},
      {"gone", R"({"gone":null})", "null"},
      {"a.b", R"({"a.b":1,"a":{"b":2}})", "1"},  // a key, not a path
      {"k", R"({"k":1,"k":2})", "2"},
  };
  for (const auto& c : cases) {
    const NodeRun run = extract(c.key, text(c.json));
    ASSERT_FALSE(run.error) << c.json.toStdString() << ": " << run.error->toStdString();
    EXPECT_EQ(run.out(QStringLiteral("_out_val")), c.value) << c.json.toStdString();
    // The second line repeats the value just as it is put out.
    EXPECT_EQ(run.log, QStringList({QStringLiteral("   -> 🔍 Extracting Key '%1' from JSON...").arg(c.key),
                                    QStringLiteral("   -> 🔍 Found: ") + c.value}));
  }
}

TEST(JsonExtractorNode, Failures) {
  // Covers all that goes wrong once the text is being parsed, including a key that is not found. A
  // missing input or key is reported without it.
  const QString wrap = QStringLiteral("Exception: JSON Extractor Error: Invalid JSON Format. Original Error: Exception: ");
  // An empty text counts as an input here and fails as invalid JSON, unlike in the regex node,
  // which reports it as no text. A key is looked up only in the outermost object, so an array that
  // holds a matching object is refused.
  const struct {
    Json key;
    std::optional<Json> input;
    QString error;
  } cases[] = {
      {"user", std::nullopt, QStringLiteral("Exception: JSON Extractor: No JSON String at Input Port!")},
      {"user", Json(nullptr), QStringLiteral("Exception: JSON Extractor: No JSON String at Input Port!")},
      {"", text("{}"), QStringLiteral("Exception: JSON Extractor: No Key provided!")},
      {nullptr, text("{}"), QStringLiteral("Exception: JSON Extractor: No Key provided!")},
      {"user", text(R"({"name":"Ann"})"), wrap + QStringLiteral("Key 'user' was not found in JSON!")},
      {"user", text(R"([{"user":1}])"), wrap + QStringLiteral("Expected a JSON object, found: array")},
      {"user", text("\"user\""), wrap + QStringLiteral("Expected a JSON object, found: string")},
      {"user", text(QString()), wrap + QStringLiteral("Invalid JSON: ")},
      {"user", text("{\"user\":"), wrap + QStringLiteral("Invalid JSON: ")},
  };
  for (const auto& c : cases) {
    const NodeRun run = extract(c.key, c.input);
    ASSERT_TRUE(run.error) << c.error.toStdString();
    EXPECT_TRUE(run.error->startsWith(c.error)) << run.error->toStdString();
    EXPECT_TRUE(run.outputs.isEmpty());
  }
}

// ---------------------------------------------------------------------------
// regex_extractor

NodeRun regex(const Json& pattern, const std::optional<Json>& input) {
  // Runs the regex node with one pattern; std::nullopt leaves the text port out.
  NodeInputs inputs;
  if (input) inputs.insert(QStringLiteral("_in_txt"), *input);
  return runNode(QStringLiteral("regex_extractor"), runRegexExtractor, {{"pattern", pattern}}, inputs);
}

// Runs without a pattern setting, so the node takes the catalog's. The look-behind demands
// "Value:" and one blank but keeps them out of the match, and the optional part after the digits
// takes in ",50".
TEST(RegexExtractorNode, CatalogDefaultPatternFindsTheAmount) {
  const NodeRun run = runNode(QStringLiteral("regex_extractor"), runRegexExtractor, Json::object(),
                              {{QStringLiteral("_in_txt"), text("Total Value: 12,50 EUR")}});
  ASSERT_FALSE(run.error) << run.error->toStdString();
  EXPECT_EQ(run.out(QStringLiteral("_out_val")), QStringLiteral("12,50"));
  // The log shows the pattern with single backslashes; they are doubled here only for the C++
  // literal.
  EXPECT_EQ(run.log, QStringList({QStringLiteral("   -> 🔍 Using Regex: (?<=Value:\\s)\\d+(?:[.,]\\d+)?"),
                                  QStringLiteral("   -> 🔍 Match found: 12,50")}));
}

TEST(RegexExtractorNode, GroupOneOrWholeMatch) {
  // If the pattern has a capturing group, the first one is put out, otherwise the whole match.
  // Only the first match in the text counts, so "4711 of 12" gives 4711.
  const struct {
    const char* pattern;
    QString input;
    QString result;
  } cases[] = {
      {"\\d+", "order 4711 of 12", "4711"},                                   // no group: whole match
      {"order (\\d+)", "order 4711", "4711"},                                 // group 1
      {"(?:order) (\\d+)-(\\d+)", "order 47-11", "47"},                       // non-capturing groups do not count
      {"(?<id>\\d+)/(?<year>\\d{4})", "Invoice 17/2024", "17"},               // named groups are numbered
      {"(?<=\\s*Total:\\s*)\\d+", "Sub: 3\n   Total:   99", "99"},            // variable-length look-behind
      {"(?<!-)\\b\\d+", "-5 and 7", "7"},                                     // negative look-behind
      {"^Name: (.*)$", "Title: x\nName: Ann\nAge: 3", "Ann"},                 // multi-line anchors, dot stops at line end
      {"total", "TOTAL total", "total"},                                      // case-sensitive
      {"(a)|b", "b", "null"},                                                 // group 1 took no part
  };
  for (const auto& c : cases) {
    const NodeRun run = regex(c.pattern, text(c.input));
    ASSERT_FALSE(run.error) << c.pattern << ": " << run.error->toStdString();
    EXPECT_EQ(run.log.last(), QStringLiteral("   -> 🔍 Match found: ") + c.result) << c.pattern;
    // In the row "(a)|b" the match succeeds through "b" and group 1 stays unset. The log then says
    // "null" while the port holds no text, so the two are checked separately.
    if (c.result == QLatin1String("null"))
      EXPECT_FALSE(run.out(QStringLiteral("_out_val"))) << c.pattern;
    else
      EXPECT_EQ(run.out(QStringLiteral("_out_val")), c.result) << c.pattern;
  }
}

TEST(RegexExtractorNode, Failures) {
  // Also stands before "No match", since that is raised while the pattern is being run. Missing
  // text or pattern is reported without it.
  const QString wrap = QStringLiteral("Exception: Regex Extractor Error: Invalid pattern or execution failure. Original: Exception: ");
  // Errors in a pattern quote it between slashes with the flag m. In the last row 40 letters can
  // be divided among the repeated groups in 2^39 ways, and the "!" makes each of them fail, so the
  // search has to be stopped by a limit.
  const struct {
    Json pattern;
    std::optional<Json> input;
    QString error;
  } cases[] = {
      {"x", std::nullopt, QStringLiteral("Exception: Regex Extractor: No text at Input Port!")},
      {"x", text(QString()), QStringLiteral("Exception: Regex Extractor: No text at Input Port!")},
      {"", text("abc"), QStringLiteral("Exception: Regex Extractor: No Regex Pattern provided!")},
      {nullptr, text("abc"), QStringLiteral("Exception: Regex Extractor: No Regex Pattern provided!")},
      {"\\d+", text("no digits"), wrap + QStringLiteral("Regex Extractor: No match for Pattern '\\d+' found!")},
      {"(unclosed", text("abc"), wrap + QStringLiteral("Invalid regular expression: /(unclosed/m: Unterminated group")},
      {"a{2,1}", text("abc"),
       wrap + QStringLiteral("Invalid regular expression: /a{2,1}/m: numbers out of order in {} quantifier")},
      // Catastrophic backtracking ends with an error instead of hanging.
      {"^(a+)+$", text(QString(40, u'a') + u'!'), wrap + QStringLiteral("The regular expression gave up after ")},
  };
  for (const auto& c : cases) {
    const NodeRun run = regex(c.pattern, c.input);
    ASSERT_TRUE(run.error) << c.error.toStdString();
    // A prefix is enough: the message about giving up goes on after the compared part, and this
    // test leaves the rest open.
    EXPECT_TRUE(run.error->startsWith(c.error)) << run.error->toStdString();
    EXPECT_TRUE(run.outputs.isEmpty());
  }
}

}  // namespace
