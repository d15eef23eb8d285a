/*
 * Implements the workflow nodes that supply a typed text, read and save files, convert JSON, CSV
 * and XML, and pull one value out of JSON or text. Apart from the plain text input, a node checks
 * its input and settings first, hands the slow work to offThread, awaits it and puts the result on
 * its output port. The helpers in the unnamed namespace do that work without the NodeContext and
 * report failure by throwing. Reading, converting and extracting wrap such an error in an AppError
 * with their own prefix, while saving lets it through unchanged.
 */
#include "text_file_nodes.h"

#include "core/app_error.h"
#include "core/off_thread.h"
#include "knowledge/pdf_text_reader.h"
#include "platform/whole_file.h"
#include "workflow/formats/csv_reader.h"
#include "workflow/formats/csv_writer.h"
#include "workflow/formats/regex/ecma_regex.h"
#include "workflow/formats/xml_to_json.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <stdexcept>

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;

// Larger files are refused by the text reader: the whole text is held in
// memory several times over (bytes, UTF-16 text, the values on the edges).
constexpr qint64 kMaxTextFileBytes = 256LL * 1024 * 1024;

// Absent and null both mean that nothing arrived at the port.
bool isMissing(const std::optional<Json>& value) { return !value || value->is_null(); }

Json textValue(const QString& text) { return Json(text.toStdString()); }

// The part of the last path segment from its last dot on, in lower case; empty
// when there is none or the segment's only dot begins it (".bashrc").
QString lowerExtension(const QString& path) {
  // Without a slash lastIndexOf gives -1, so the segment starts at 0 and is the whole path.
  // Cutting at the slash first keeps a dot in a folder name out of it: "/data.d/notes" has no
  // extension.
  const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype dot = segment.lastIndexOf(u'.');
  // "archive.TAR.GZ" gives ".gz". No dot gives -1 and a leading dot gives 0, and both fail the
  // test.
  return dot > 0 ? segment.mid(dot).toLower() : QString();
}

// Turns the reader's problem codes into exceptions. The switch has no default, so a new code
// without a case here would fall through to the malformed UTF-8 message below.
QString readTextFile(const QString& path) {
  const Utf8FileRead read = readUtf8File(path, kMaxTextFileBytes);
  switch (read.problem) {
    case Utf8FileRead::Problem::none:
      // A byte-order mark stays in the text as U+FEFF; readers such as the
      // CSV reader decide what it means.
      return read.text;
    case Utf8FileRead::Problem::cannotOpen:
    case Utf8FileRead::Problem::cannotRead:
      throw std::runtime_error(read.errorString.toStdString());
    case Utf8FileRead::Problem::tooLarge:
      throw AppError(QStringLiteral("The file is too large to read as text (the limit is %1 MiB).")
                         .arg(kMaxTextFileBytes / (1024 * 1024)));
    case Utf8FileRead::Problem::malformed:
      break;
  }
  throw AppError(
      QStringLiteral("The file is not valid UTF-8 text (malformed byte sequence at byte %1).").arg(read.malformedAt));
}

// Joins the text of the pages in order, with a line break after each one, the last included. Three
// pages of which the second has no text give "a\n\nc\n"; a document without pages gives an empty
// text.
QString extractPdfText(const QString& path) {
  const PdfTextReader pdf(path);
  if (!pdf.opened()) throw AppError(QStringLiteral("The file could not be opened as a PDF document."));
  if (pdf.locked()) throw AppError(QStringLiteral("The PDF document is password-protected."));
  QString text;
  for (int i = 0; i < pdf.pageCount(); ++i) {
    // A page whose text cannot be loaded still gives its line, so the lines
    // keep matching the pages.
    text += pdf.pageText(i).value_or(QString());
    text += u'\n';
  }
  return text;
}

// Workflows save where the user points them, often to a writable file in a
// folder they may not add files to: there the file is overwritten in place
// rather than the run failing.
void saveWholeFile(const QString& path, const QByteArray& data) {
  // The returned optional holds a value only on failure, so entering the branch means that the
  // write did not succeed.
  if (const std::optional<QString> error = writeWholeFile(path, data, WholeFileFallback::inPlace))
    throw std::runtime_error(error->toStdString());
}

// The first object alone fixes the columns and, as ordered_json keeps insertion order, their
// sequence. Keys that appear only in later objects are dropped. [{"a":1,"b":2},{"b":3,"c":4}]
// gives the columns a and b, then the rows 1, 2 and empty, 3.
QString jsonToCsv(const QString& input) {
  const QString notAnArray = QStringLiteral("JSON neds to be an Array of Objects for a CSV Export.");
  const Json data = parseJsonText(input);
  // The order of the tests matters: front() is undefined on an empty array, so emptiness has to be
  // ruled out before it is called.
  if (!data.is_array() || data.empty() || !data.front().is_object()) throw AppError(notAnArray);
  QStringList header;
  for (const auto& [name, value] : data.front().items()) header.append(QString::fromStdString(name));
  QList<QStringList> rows{header};
  for (const Json& element : data) {
    if (!element.is_object()) throw AppError(notAnArray);
    QStringList row;
    // rows already shares the header's data, so iterating a non-const header would detach it and
    // copy the list; as_const avoids that.
    for (const QString& name : std::as_const(header)) {
      const auto it = element.find(name.toStdString());
      // An absent key and a null both become an empty cell, which keeps the row as wide as the
      // header. The end() test must come first, since the iterator may not be dereferenced there.
      row.append(it == element.end() || it->is_null() ? QString() : valueText(*it));
    }
    rows.append(row);
  }
  return writeCsv(rows);
}

// Takes the first row as member names and makes one object of each further row. Cells stay
// strings: a cell 1 becomes "1", not a number.
QString csvToJson(const QString& input) {
  const QList<QStringList> rows = readCsv(input);
  // Empty input and a header without data rows are valid and give an empty array, not an error.
  if (rows.size() < 2) return QStringLiteral("[]");
  const QStringList& header = rows.front();
  Json result = Json::array();
  for (qsizetype r = 1; r < rows.size(); ++r) {
    const QStringList& row = rows.at(r);
    Json object = Json::object();
    // The header sets the width: a short row is filled up with null and surplus cells are dropped.
    // When a name occurs twice, the later column overwrites the earlier one: header a,b,a with row
    // 1,2,3 gives {"a":"3","b":"2"}.
    for (qsizetype c = 0; c < header.size(); ++c)
      object[header.at(c).toStdString()] = c < row.size() ? textValue(row.at(c)) : Json(nullptr);
    result.push_back(std::move(object));
  }
  return jsonText(result);
}

// Format names are compared exactly, in lower case. Equal names do not get here, because
// runDataConverter passes such text through itself.
QString convert(const QString& from, const QString& to, const QString& input) {
  if (from == QLatin1String("json") && to == QLatin1String("csv")) return jsonToCsv(input);
  if (from == QLatin1String("csv") && to == QLatin1String("json")) return csvToJson(input);
  if (from == QLatin1String("xml") && to == QLatin1String("json")) return xmlToParkerJson(input);
  // The two-argument arg() replaces both markers in one pass, so a "%2" inside the first name is
  // left as it is.
  throw AppError(QStringLiteral("Conversion from %1 to %2 is not (yet) implemented.").arg(from, to));
}

// The key is one literal top-level name, not a path: "a.b" looks for a member called "a.b" and
// does not descend into "a". A member that is present but null counts as found.
QString jsonMemberText(const QString& input, const QString& key) {
  const Json data = parseJsonText(input);
  if (!data.is_object())
    throw AppError(QStringLiteral("Expected a JSON object, found: %1").arg(QString::fromUtf8(data.type_name())));
  const auto it = data.find(key.toStdString());
  if (it == data.end()) throw AppError(QStringLiteral("Key '%1' was not found in JSON!").arg(key));
  return valueText(*it);
}

// Group 1 when the pattern has groups, else the whole match; none when that
// group took no part in the match.
std::optional<QString> regexResult(const QString& pattern, const QString& text) {
  const EcmaRegex regex(pattern);
  const auto match = regex.firstMatch(text);
  if (!match) throw AppError(QStringLiteral("Regex Extractor: No match for Pattern '%1' found!").arg(pattern));
  // With the text "10-20", the pattern (\d+)-(\d+) gives "10" while \d+-\d+ gives "10-20". The
  // pattern (a)|b on "b" matches without group 1, which yields no value instead of an error.
  const int group = regex.captureCount() > 0 ? 1 : 0;
  if (!match->hasGroup(group)) return std::nullopt;
  return match->captured(group);
}

}  // namespace

// An unset text is not an error; the port then carries an empty string.
QCoro::Task<NodeValues> runTextInput(NodeContext& ctx) {
  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_text")), textValue(ctx.settingOr(QStringLiteral("text"), QString())));
  co_return outputs;
}

QCoro::Task<NodeValues> runReadFile(NodeContext& ctx) {
  const std::optional<QString> path = ctx.inputOrSetting(QStringLiteral("_in_path"), QStringLiteral("path"));
  if (!path || path->isEmpty())
    throw AppError(QStringLiteral("Read File Node: No file path passed (neither via cable nor typed in)!"));

  // The workers capture copies like this one, so they hold no reference into the coroutine frame
  // or the context while they run on another thread.
  const QString file = *path;
  // isFile() is also false for a folder, so a folder's path ends with the same "does not exist"
  // error. A file that disappears after this check is reported by the read below.
  auto checking = offThread([file] { return QFileInfo(file).isFile(); });
  const bool exists = co_await std::move(checking);
  if (!exists) throw AppError(QStringLiteral("Read File Node: File does not exist: ") + file);

  const QString extension = lowerExtension(file);
  ctx.log(QStringLiteral("   -> 📄 Reading file (") + extension + QStringLiteral("): ") + file);
  QString text;
  try {
    // Only the extension picks the reader, not the content. As it is already in lower case,
    // "REPORT.PDF" matches too; everything else, including a name without an extension, is read as
    // UTF-8 text.
    if (extension == QLatin1String(".pdf")) {
      ctx.log(QStringLiteral("   -> 📄 PDF found. Starting text extraction ..."));
      auto extracting = offThread([file] { return extractPdfText(file); });
      text = co_await std::move(extracting);
    } else {
      auto reading = offThread([file] { return readTextFile(file); });
      text = co_await std::move(reading);
    }
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("Fehler beim Lesen der Datei (") + file + QStringLiteral("): ") + errorText(e));
  }
  // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
  // as two.
  ctx.log(QStringLiteral("   -> 📄 Datei gelesen. Länge: ") + QString::number(text.size()) + QStringLiteral(" Zeichen"));

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_txt")), textValue(text));
  co_return outputs;
}

QCoro::Task<NodeValues> runSaveFile(NodeContext& ctx) {
  const auto input = ctx.input(QStringLiteral("_in_txt"));
  // Only an absent or null input is refused. An empty string passes and produces an empty file.
  if (isMissing(input)) throw AppError(QStringLiteral("Save File Node: No Text at Input Port!"));
  const auto path = ctx.setting(QStringLiteral("path"));
  if (!path || path->isEmpty()) throw AppError(QStringLiteral("Save File Node: No path provided!"));

  ctx.log(QStringLiteral("   -> 💾 Saving file at: ") + *path);
  // The file system's own error text ends the run, without a prefix of ours.
  auto writing = offThread([file = *path, data = valueText(*input).toUtf8()] {
    saveWholeFile(file, data);
    return true;
  });
  // A failed write throws here, so neither the success line nor the "DONE" trigger is given for a
  // file that was not saved.
  co_await std::move(writing);
  ctx.log(QStringLiteral("   -> 💾 File saved successfully!"));

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_trig")), textValue(QStringLiteral("DONE")));
  co_return outputs;
}

QCoro::Task<NodeValues> runDataConverter(NodeContext& ctx) {
  const QString from = ctx.settingOr(QStringLiteral("from"), QStringLiteral("json"));
  const QString to = ctx.settingOr(QStringLiteral("to"), QStringLiteral("csv"));
  const auto input = ctx.input(QStringLiteral("_in_data"));
  // isMissing() has to come first, because it guards the dereference of the optional that follows.
  if (isMissing(input) || valueText(*input).isEmpty()) throw AppError(QStringLiteral("Converter: No Input!"));
  const QString text = valueText(*input);

  NodeValues outputs;
  const QString port = ctx.port(QStringLiteral("_out_data"));
  // Equal formats hand the text on unparsed, so it is not validated, and the names need not be
  // ones that convert() knows.
  if (from == to) {
    outputs.insert(port, textValue(text));
    co_return outputs;
  }

  ctx.log(QStringLiteral("   -> 🔄 Converting from ") + from.toUpper() + QStringLiteral(" to ") + to.toUpper());
  QString converted;
  try {
    auto converting = offThread([from, to, text] { return convert(from, to, text); });
    converted = co_await std::move(converting);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("Conversion error: ") + errorText(e));
  }
  outputs.insert(port, textValue(converted));
  co_return outputs;
}

QCoro::Task<NodeValues> runJsonExtractor(NodeContext& ctx) {
  const auto input = ctx.input(QStringLiteral("_in_json"));
  if (isMissing(input)) throw AppError(QStringLiteral("JSON Extractor: No JSON String at Input Port!"));
  const auto key = ctx.setting(QStringLiteral("key"));
  if (!key || key->isEmpty()) throw AppError(QStringLiteral("JSON Extractor: No Key provided!"));

  ctx.log(QStringLiteral("   -> 🔍 Extracting Key '") + *key + QStringLiteral("' from JSON..."));
  QString value;
  try {
    auto extracting = offThread([text = valueText(*input), key = *key] { return jsonMemberText(text, key); });
    value = co_await std::move(extracting);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("JSON Extractor Error: Invalid JSON Format. Original Error: ") + errorText(e));
  }
  ctx.log(QStringLiteral("   -> 🔍 Found: ") + value);

  NodeValues outputs;
  outputs.insert(ctx.port(QStringLiteral("_out_val")), textValue(value));
  co_return outputs;
}

QCoro::Task<NodeValues> runRegexExtractor(NodeContext& ctx) {
  const auto input = ctx.input(QStringLiteral("_in_txt"));
  if (isMissing(input) || valueText(*input).isEmpty())
    throw AppError(QStringLiteral("Regex Extractor: No text at Input Port!"));
  const auto pattern = ctx.setting(QStringLiteral("pattern"));
  if (!pattern || pattern->isEmpty()) throw AppError(QStringLiteral("Regex Extractor: No Regex Pattern provided!"));

  ctx.log(QStringLiteral("   -> 🔍 Using Regex: ") + *pattern);
  std::optional<QString> result;
  try {
    // Off the event loop: a search may take its whole step budget.
    auto searching =
        offThread([pattern = *pattern, text = valueText(*input)] { return regexResult(pattern, text); });
    // No value and an empty string are different results from here on, which is why the optional
    // is kept until the output is written.
    result = co_await std::move(searching);
  } catch (const std::exception& e) {
    throw AppError(QStringLiteral("Regex Extractor Error: Invalid pattern or execution failure. Original: ") +
                   errorText(e));
  }
  ctx.log(QStringLiteral("   -> 🔍 Match found: ") + result.value_or(QStringLiteral("null")));

  // A group that took no part in the match leaves the port without a value.
  NodeValues outputs;
  // An empty capture still fills the port: (x*) on "abc" takes part in the match and puts out "".
  if (result) outputs.insert(ctx.port(QStringLiteral("_out_val")), textValue(*result));
  co_return outputs;
}

}  // namespace vantrell
