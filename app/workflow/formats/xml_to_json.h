#pragma once

#include <QString>

namespace vantrell {

// Deeper XML is refused: the conversion recurses per element level.
inline constexpr int kMaxXmlDepth = 512;

// XML to JSON by the Parker convention: one member per top-level element;
// an element without children becomes null, one whose first child is text or
// CDATA that text, one whose first child is an element an object of its
// child elements; a repeated name with content becomes an array, while an
// empty element always sets its member to null. Attributes, comments and
// processing instructions are dropped. Before parsing, the input is trimmed,
// line feeds right after ">" go, and white space between ">" and "<" goes.
// The JSON is written with ": " after names and ", " between members.
// Throws AppError("XML parse error: ...") for input that is not XML, and for
// nesting deeper than kMaxXmlDepth.
QString xmlToParkerJson(const QString& xml);

}  // namespace vantrell
