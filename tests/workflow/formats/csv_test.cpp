/*
 * Pins how rows of text cells become CSV and how CSV text becomes rows again. The writer is
 * checked cell by cell, then on whole rows; separator detection is checked alone, because the
 * reader falls back on it when no usable sep= line leads the text; the reader is then run on
 * complete texts. One round trip ties writer and reader together. The expectations in the loops
 * are non-fatal, so a wrong row is reported with its cell or reason and the later rows still run.
 */
#include "workflow/formats/csv_reader.h"
#include "workflow/formats/csv_writer.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vantrell;

namespace {

using Rows = QList<QStringList>;

// A comma, a double quote, a CR, an LF or a space at either end forces quotes, and a quote inside
// is doubled. Semicolon and pipe stay bare because the writer separates with commas.
TEST(CsvWriter, QuotesOnlyWhereNeeded) {
  const struct {
    QString cell;
    QString written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"in side", "in side"},
      {"\ttab", "\ttab"},  // only a space at either end forces quotes
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"a;b|c", "a;b|c"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.cell), c.written) << c.cell.toStdString();
}

// Line ends stand between rows, so two rows without cells give one CR LF and no rows give the
// empty text.
TEST(CsvWriter, JoinsRowsWithCrLfAndNoFinalLineEnd) {
  EXPECT_EQ(writeCsv({{"ID", "Message"}, {"1", "a, b"}, {"2"}}), QStringLiteral("ID,Message\r\n1,\"a, b\"\r\n2"));
  EXPECT_EQ(writeCsv({}), QString());
  EXPECT_EQ(writeCsv({{}, {}}), QStringLiteral("\r\n"));
}

// Each row has a filled cell, since the reader drops all-empty rows, and no cell holds a
// semicolon, tab or pipe that could draw detection away from the comma.
TEST(CsvWriter, WhatItWritesReadsBack) {
  const Rows rows = {{"h1", "h 2 ", "h\"3"}, {"x,y", "line\r\nbreak", ""}, {"é😀", "\"\"", " "}};
  EXPECT_EQ(readCsv(writeCsv(rows)), rows);
}

// A count repeated on the next line holding the candidate outweighs a larger single count: in
// "a;b,c,d", "e;f", "g;h" the semicolon scores 1, 1, 1 and beats the comma's lone 2.
TEST(CsvSeparator, DetectionScoring) {
  const struct {
    const char* why;
    QString text;
    QString separator;
  } cases[] = {
      {"comma", "a,b\nc,d", ","},
      {"semicolon", "a;b;c\n1;2;3", ";"},
      {"tab", "a\tb\n1\t2", "\t"},
      {"pipe", "a|b", "|"},
      {"none occurs", "abc\ndef", ","},
      {"empty text", "", ","},
      {"equal counts on consecutive lines beat a higher count", "a;b,c,d\ne;f\ng;h", ";"},
      {"tie goes to the earlier candidate", "a,b;c", ","},
      {"tie between semicolon and tab", "a;b\tc", ";"},
      {"the previous line is the last one holding the candidate", "a|b,c,d\nx\ne|f", "|"},
      {"only the first ten lines count", "a\na\na\na\na\na\na\na\na\na,b\nc;d;e;f", ","},
      {"empty lines count towards the ten", "\n\n\n\n\n\n\n\n\na,b\nc;d;e", ","},
      {"a candidate beyond line ten still beats none", "a\na\na\na\na\na\na\na\na\na\nb;c", ";"},
      {"CR-only line ends split lines", "a;b\rc;d\re,f,g", ";"},
      {"quotes are not looked at", "\"a;b;c\",d\n\"e;f;g\",h", ";"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectCsvSeparator(c.text), c.separator) << c.why;
}

// A final line end adds no row. A quote opens a quoted cell just at the cell's start, and text
// after the closing quote is appended, so "ab"c reads as abc.
TEST(CsvReader, Rows) {
  const struct {
    const char* why;
    QString text;
    Rows rows;
  } cases[] = {
      {"empty", "", {}},
      {"only a byte-order mark", "\uFEFF", {}},
      {"byte-order mark skipped", "\uFEFFa;b\n1;2", {{"a", "b"}, {"1", "2"}}},
      {"CR LF, CR and LF line ends", "a,b\r\n1,2\r3,4\n5,6\r\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}},
      {"quoted separators, quotes and line ends", "\"x,y\",\"he said \"\"hi\"\"\",\"l1\r\nl2\"\nz,w",
       {{"x,y", "he said \"hi\"", "l1\r\nl2"}, {"z", "w"}}},
      {"all-empty rows dropped", "a,b\n,\n\"\",\"\"\n\n\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"cells stay texts", "1,2.50,007,true", {{"1", "2.50", "007", "true"}}},
      {"short and long rows kept as they are", "a,b,c\n1\n1,2,3,4", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
      {"trailing separator gives an empty cell", "a,b,\n", {{"a", "b", ""}}},
      {"spaces are kept", " a , b ", {{" a ", " b "}}},
      {"tab separated", "a\tb\n1\t2", {{"a", "b"}, {"1", "2"}}},
      {"sep= names the separator and is skipped", "sep=;\na;b,c", {{"a", "b,c"}}},
      {"sep= is trimmed and may follow a byte-order mark", "\uFEFFsep= | \r\na|b;c", {{"a", "b;c"}}},
      {"sep= with several characters", "sep=||\na||b|c", {{"a", "b|c"}}},
      {"empty sep= falls back to detection", "sep=\na;b", {{"sep="}, {"a", "b"}}},
      {"sep= without a line end falls back to detection", "sep=;", {{"sep=", ""}}},
      {"unterminated quote takes the rest", "a,\"b\nc", {{"a", "b\nc"}}},
      {"a quote inside a bare cell is a character", "ab\"c,d", {{"ab\"c", "d"}}},
      {"text after a closing quote is kept", "\"ab\"c,d", {{"abc", "d"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(readCsv(c.text), c.rows) << c.why;
}

}  // namespace
