// The JSON extractor and the JSON-to-CSV converter: parse a text, take a top-level
// member by name and write values in their text form. Input: key, NUL, JSON.
#include "fuzz_support.h"

#include "workflow/formats/csv_writer.h"
#include "workflow/graph/value_text.h"
#include "workflow/graph/workflow_json.h"

#include <exception>

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [keyBytes, jsonBytes] = fuzz::splitAtNul(fuzz::bytes(data, size));
  nlohmann::ordered_json document;
  try {
    document = parseJsonText(QString::fromUtf8(jsonBytes));
  } catch (const std::exception&) {
    return 0;
  }
  (void)valueText(document);
  (void)jsonText(document);
  if (document.is_object()) {
    const auto it = document.find(QString::fromUtf8(keyBytes).toStdString());
    if (it != document.end()) (void)valueText(*it);
  }
  // The converter's rows: one per element, one cell per member.
  if (document.is_array()) {
    QList<QStringList> rows;
    for (const auto& element : document) {
      QStringList row;
      if (element.is_object())
        for (const auto& [name, value] : element.items()) row.append(valueText(value));
      rows.append(row);
    }
    (void)writeCsv(rows);
  }
  return 0;
}
