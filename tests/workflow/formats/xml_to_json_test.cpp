/*
 * Checks the conversion of XML text to JSON text, in which child elements become members, repeated
 * names become arrays and attributes are dropped. One table holds documents with their exact JSON,
 * another holds input that must raise an AppError with a fixed prefix, and a last test looks at
 * the wording for excessive depth. The nested helper builds the deep documents for all three.
 */
#include "workflow/formats/xml_to_json.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vantrell;

namespace {

// Wraps a single x in depth elements named e, so depth 2 gives <e><e>x</e></e>. The result is well
// formed at any depth, which leaves the depth limit as the only ground for refusing it.
QString nested(int depth) {
  QString xml;
  for (int i = 0; i < depth; ++i) xml += QStringLiteral("<e>");
  xml += u'x';
  for (int i = 0; i < depth; ++i) xml += QStringLiteral("</e>");
  return xml;
}

// The output is compared as text, so member order and the space after each colon and comma count
// too. The first child that is not dropped decides the form of an element: text first gives a
// string and later elements are ignored, an element first gives an object and later text is
// ignored. The order of repeats matters as well: 1, 2 and then an empty element leave null, while
// an empty element followed by 1 gives [null, "1"].
TEST(XmlToJson, ParkerConvention) {
  const struct {
    const char* why;
    QString xml;
    QString json;
  } cases[] = {
      {"children become members", "<root><a>1</a><b/></root>", R"({"root": {"a": "1", "b": null}})"},
      {"an empty root is null", "<root/>", R"({"root": null})"},
      {"text with entities", "<g>Hallo &amp; Tsch&#252;ss</g>", R"({"g": "Hallo & Tschüss"})"},
      {"repeated names make an array", "<l><i>a</i><i>b</i><i>c</i></l>", R"({"l": {"i": ["a", "b", "c"]}})"},
      {"repeated objects", "<r><p><n>1</n></p><p><n>2</n></p></r>", R"({"r": {"p": [{"n": "1"}, {"n": "2"}]}})"},
      {"an empty element replaces what was there", "<r><a>1</a><a>2</a><a/></r>", R"({"r": {"a": null}})"},
      {"content after an empty element", "<r><a/><a>1</a></r>", R"({"r": {"a": [null, "1"]}})"},
      {"attributes are dropped", "<r id=\"7\"><a x=\"1\">v</a><b y=\"2\"/></r>", R"({"r": {"a": "v", "b": null}})"},
      {"comments and processing instructions are dropped",
       "<?xml version=\"1.0\"?><!-- c --><r><!-- c --><a>1</a><?pi x?></r>", R"({"r": {"a": "1"}})"},
      {"a comment alone leaves the element empty", "<r><!-- only --></r>", R"({"r": null})"},
      {"first child text wins", "<r>text<a>1</a></r>", R"({"r": "text"})"},
      {"text after the first element is ignored", "<r><a>1</a>tail</r>", R"({"r": {"a": "1"}})"},
      {"CDATA is text", "<r><![CDATA[<b>x</b> & y]]></r>", R"({"r": "<b>x</b> & y"})"},
      {"layout white space goes, text spaces stay", "  <r>\n  <a>1</a>\n  <b> x </b>\n</r>\n",
       R"({"r": {"a": "1", "b": " x "}})"},
      {"a line feed right after > goes", "<a>\nline\nnext</a>", R"({"a": "line\nnext"})"},
      {"prefixes stay in the names", "<ns:r xmlns:ns=\"urn:x\"><ns:a>1</ns:a></ns:r>", R"({"ns:r": {"ns:a": "1"}})"},
      {"undeclared prefixes are accepted", "<x:r>1</x:r>", R"({"x:r": "1"})"},
      {"JSON escapes in texts", "<r>say \"hi\" \\ \t</r>", R"({"r": "say \"hi\" \\ \t"})"},
      {"non-ASCII as it is", "<r>Grüße 😀</r>", R"({"r": "Grüße 😀"})"},
      {"deep but within the limit", nested(500), QString(R"({"e": )").repeated(500) + R"("x")" + QString(500, u'}')},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(xmlToParkerJson(c.xml), c.json) << c.why;
    } catch (const AppError& e) {
      ADD_FAILURE() << c.why << ": " << e.message().toStdString();
    }
  }
}

TEST(XmlToJson, RefusesWhatIsNotXml) {
  // Each entity repeats the one before it ten times, from 10 characters for a to 1,000,000 for f.
  // The markup itself is well formed, so the error has to come from the expansion.
  const QString bomb = QStringLiteral(
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><l>&f;</l>");
  const struct {
    const char* why;
    QString xml;
  } cases[] = {
      {"empty", ""},
      {"not markup", "just text"},
      {"unbalanced", "<a><b></a>"},
      {"two roots", "<a/><b/>"},
      {"undeclared entity", "<a>&nope;</a>"},
      {"nested too deeply", nested(kMaxXmlDepth + 1)},
      {"entity expansion bomb", bomb},
  };
  for (const auto& c : cases) {
    try {
      const QString json = xmlToParkerJson(c.xml);
      ADD_FAILURE() << c.why << ": no error, gave " << json.left(80).toStdString();
    } catch (const AppError& e) {
      // Only the prefix is compared, because the rest differs with the cause.
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("XML parse error: "))) << c.why << ": " << e.message().toStdString();
    }
  }
}

TEST(XmlToJson, DepthErrorSaysWhy) {
  try {
    // The limit stands here as the literal 512, so changing kMaxXmlDepth means changing this text
    // as well.
    xmlToParkerJson(nested(100000));
    FAIL() << "no error";
  } catch (const AppError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("nested deeper than 512 levels"))) << e.message().toStdString();
  }
}

}  // namespace
