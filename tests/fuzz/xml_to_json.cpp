// XML to JSON (Parker convention): refused with an error or converted to
// JSON that parses.
#include "fuzz_support.h"

#include "workflow/formats/xml_to_json.h"
#include "workflow/graph/workflow_json.h"

#include "core/app_error.h"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString xml = QString::fromUtf8(fuzz::bytes(data, size));
  QString json;
  try {
    json = xmlToParkerJson(xml);
  } catch (const AppError&) {
    return 0;
  }
  try {
    (void)parseJsonText(json);
  } catch (const std::exception&) {
    fuzz::fail("the converted XML is not JSON");
  }
  return 0;
}
