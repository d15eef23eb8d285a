// Cutting a server's bytes into IMAP responses, literals included, however
// the bytes arrive.

#include "platform/imap_response_reader.h"

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// Drains the reader after each append, because one piece may complete several responses. The last
// piece may be shorter, as mid() stops at the end; piece must be above 0 or the loop never
// advances.
QList<ImapResponse> readInPieces(const QByteArray& sent, qsizetype piece) {
  ImapResponseReader reader;
  QList<ImapResponse> out;
  for (qsizetype at = 0; at < sent.size(); at += piece) {
    reader.append(sent.mid(at, piece));
    while (auto response = reader.take()) out.append(*response);
  }
  return out;
}

// The sizes count raw bytes, line ends included: "Subject: a" is 10 and two CRLFs add 4, hence
// {14}.
const QByteArray kFetch =
    "* 4 FETCH (UID 4 BODY[] {14}\r\nSubject: a\r\n\r\n)\r\n"
    "* 5 FETCH (UID 5 FLAGS () BODY[] {3+}\r\nabc)\r\n"
    "V4 OK FETCH done\r\n";

TEST(ImapResponseReaderTest, CutsLinesAndLiteralsWhereverThePiecesBreak) {
  // A piece of 1 splits even the CRLFs and the size in braces; the full size delivers all three
  // responses in one append.
  for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), kFetch.size()}) {
    SCOPED_TRACE(piece);
    const QList<ImapResponse> responses = readInPieces(kFetch, piece);
    ASSERT_EQ(responses.size(), 3);
    // A NUL stands where the literal and its {14} were. The length 26 is given because the
    // constructor would otherwise stop at that NUL.
    EXPECT_EQ(responses[0].text, QByteArray("* 4 FETCH (UID 4 BODY[] \0)", 26));
    EXPECT_EQ(responses[0].literals, QList<QByteArray>{"Subject: a\r\n\r\n"});
    EXPECT_EQ(responses[1].literals, QList<QByteArray>{"abc"});
    EXPECT_EQ(responses[2].text, "V4 OK FETCH done");
    EXPECT_EQ(imapFetchedBodies(responses), (QList<QByteArray>{"Subject: a\r\n\r\n", "abc"}));
  }
}

TEST(ImapResponseReaderTest, WaitsForTheWholeLiteralAndTakesNoBadSize) {
  ImapResponseReader reader;
  reader.append("* 1 FETCH (BODY[] {10}\r\nshort");
  EXPECT_FALSE(reader.take());
  reader.append("er)\r\n");  // 10 bytes: "shorter)\r\n", then no line end yet
  EXPECT_FALSE(reader.take());
  reader.append(")\r\n* OK {x}\r\n* OK {-3}\r\n");
  const auto first = reader.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->literals, QList<QByteArray>{"shorter)\r\n"});
  // braces without a size are text, not a literal
  EXPECT_EQ(reader.take()->text, "* OK {x}");
  EXPECT_EQ(reader.take()->text, "* OK {-3}");
  EXPECT_FALSE(reader.take());
}

TEST(ImapResponseReaderTest, SearchHitsAreTheNumbersOfSearchResponses) {
  // The 3 of EXISTS is no hit, the x is dropped, and a SEARCH without numbers adds nothing.
  const QList<ImapResponse> responses = readInPieces("* 3 EXISTS\r\n* SEARCH 4 x 17\r\n* SEARCH\r\n", 100);
  EXPECT_EQ(imapSearchHits(responses), (QList<QByteArray>{"4", "17"}));
}

}  // namespace
