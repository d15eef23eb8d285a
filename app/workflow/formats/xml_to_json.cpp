/*
 * Turns XML text into one line of JSON in four passes. prepare() edits the raw text, parse()
 * builds a tree of XmlNode values with an explicit stack, addMember() and convert() call each
 * other to turn that tree into JSON, and write() prints the result. The depth limit in parse() is
 * what bounds the recursion of the later passes, so it must be checked while the tree is being
 * built.
 */
#include "xml_to_json.h"

#include "core/app_error.h"

#include <QXmlStreamReader>

#include <vector>

#include <nlohmann/json.hpp>

namespace vantrell {

namespace {

using Json = nlohmann::ordered_json;

// White space as regular expressions see it, so ">\s+<" is what goes.
bool isSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Works on the raw text before any markup is recognised, so CDATA and comments are edited by the
// same rules. For example "<a>\n  <b> x</b>" becomes "<a><b> x</b>": the blank before x stays
// because no "<" follows it.
QString prepare(const QString& xml) {
  QString text = xml.trimmed();
  text.replace(QStringLiteral(">\n"), QStringLiteral(">"));
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != u'>') continue;
    qsizetype j = i + 1;
    while (j < text.size() && isSpace(text[j].unicode())) ++j;
    // Stops one short of the "<" because the loop's ++i then lands on it. If anything else follows
    // the white space, i stays put and the run is copied.
    if (j > i + 1 && j < text.size() && text[j] == u'<') i = j - 1;
  }
  return out;
}

// The parts of a document that the convention keeps.
struct XmlNode {
  QString name;  // empty for text
  QString text;
  std::vector<XmlNode> children;
  bool isElement() const { return !name.isEmpty(); }
};

// The position counts in the text that prepare() returned, so it can differ from the position in
// the caller's input.
[[noreturn]] void parseError(const QXmlStreamReader& reader, const QString& reason) {
  throw AppError(QStringLiteral("XML parse error: %1 (line %2, column %3)")
                     .arg(reason)
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber()));
}

// The top-level elements, parsed without recursion.
std::vector<XmlNode> parse(const QString& text) {
  QXmlStreamReader reader(text);
  // Prefixes stay part of the names; undeclared ones are no error.
  reader.setNamespaceProcessing(false);
  XmlNode document;
  // The path from the document to the innermost open element. The raw pointers stay valid because
  // only the innermost element's child list grows, and the children already in it are closed, so a
  // reallocation moves no element that is still on the stack.
  std::vector<XmlNode*> open{&document};
  bool textOpen = false;  // the last child is text that more characters extend
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // The stack also holds the document, so its size is the number of open elements plus one.
        // With a limit of 512, level 512 is accepted and level 513 is refused.
        if (int(open.size()) > kMaxXmlDepth)
          parseError(reader, QStringLiteral("elements nested deeper than %1 levels").arg(kMaxXmlDepth));
        XmlNode element;
        element.name = reader.qualifiedName().toString();
        open.back()->children.push_back(std::move(element));
        // Takes the address of the stored child, since the local element has been moved from.
        open.push_back(&open.back()->children.back());
        textOpen = false;
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        textOpen = false;
        break;
      case QXmlStreamReader::Characters: {
        if (open.size() == 1) break;  // white space around the root
        auto& siblings = open.back()->children;
        // A text the reader hands over in pieces (around entity references)
        // is one text; a CDATA section is a child of its own.
        if (textOpen && !reader.isCDATA()) {
          siblings.back().text += reader.text();
        } else {
          XmlNode node;
          node.text = reader.text().toString();
          siblings.push_back(std::move(node));
        }
        // Text after a CDATA section starts a new child, so "<a>x<![CDATA[y]]></a>" has two
        // children and converts to "x".
        textOpen = !reader.isCDATA();
        break;
      }
      // A comment or processing instruction also splits text: "a<!-- -->b" becomes two children,
      // and only "a" reaches the JSON.
      default: textOpen = false; break;
    }
  }
  // atEnd() is also true after an error, so leaving the loop does not yet mean the document was
  // read in full.
  if (reader.hasError()) parseError(reader, reader.errorString());
  return std::move(document.children);
}

Json convert(const XmlNode& element);

// convert() never returns an array, so an array found here comes from a repeated name. Three <b>
// elements holding 1, 2 and 3 give "1", then ["1", "2"], then ["1", "2", "3"].
void addMember(Json& object, const XmlNode& child) {
  const std::string name = child.name.toStdString();
  if (child.children.empty()) {
    // Overwrites whatever was collected under the name, even an array. Content that follows is
    // paired with the null: 1, empty, 2 ends as [null, "2"].
    object[name] = nullptr;
    return;
  }
  Json value = convert(child);
  const auto it = object.find(name);
  if (it == object.end()) {
    object[name] = std::move(value);
  } else if (it->is_array()) {
    it->push_back(std::move(value));
  } else {
    *it = Json::array({std::move(*it), std::move(value)});
  }
}

// The first child alone picks the form, and children of the other kind are dropped:
// "<a>hi<b>1</b></a>" gives "hi", while "<a><b>1</b>hi</a>" gives {"b": "1"}.
Json convert(const XmlNode& element) {
  if (element.children.empty()) return nullptr;
  const XmlNode& first = element.children.front();
  if (!first.isElement()) return first.text.toStdString();
  Json object = Json::object();
  for (const XmlNode& child : element.children)
    if (child.isElement()) addMember(object, child);
  return object;
}

// Written by hand because dump() offers either compact output without blanks or indented lines,
// not one line with blanks after the separators.
void write(const Json& value, QString& out) {
  if (value.is_object()) {
    out += u'{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += QStringLiteral(", ");
      first = false;
      // Dumping the name as a JSON string adds its quotes and escapes.
      out += QString::fromStdString(Json(name).dump()) + QStringLiteral(": ");
      write(member, out);
    }
    out += u'}';
  } else if (value.is_array()) {
    out += u'[';
    bool first = true;
    for (const Json& element : value) {
      if (!first) out += QStringLiteral(", ");
      first = false;
      write(element, out);
    }
    out += u']';
  } else {
    out += QString::fromStdString(value.dump());
  }
}

}  // namespace

QString xmlToParkerJson(const QString& xml) {
  Json result = Json::object();
  for (const XmlNode& element : parse(prepare(xml))) addMember(result, element);
  QString out;
  write(result, out);
  return out;
}

}  // namespace vantrell
