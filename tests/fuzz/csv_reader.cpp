// CSV as the format converter reads it: lenient, so no input may be refused
// or crash it, and no row it gives may be all empty.
#include "fuzz_support.h"

#include "workflow/formats/csv_reader.h"
#include "workflow/formats/csv_writer.h"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  const QList<QStringList> rows = readCsv(text);
  for (const QStringList& row : rows) {
    bool allEmpty = true;
    for (const QString& cell : row) allEmpty = allEmpty && cell.isEmpty();
    fuzz::check(!allEmpty, "a row of empty cells was kept");
  }
  (void)writeCsv(rows);
  return 0;
}
