// The event-stream reader: events out of bytes that arrive in pieces of any
// size, whatever a server sends.

#include "ai/server_sent_event_reader.h"

#include "core/app_error.h"

#include <QList>

#include <ostream>

#include <gtest/gtest.h>

using namespace vantrell;

namespace {

// Feeds `pieces` one after the other, taking every event as soon as it is whole.
QList<ServerSentEvent> readPieces(ServerSentEventReader& reader, const QList<QByteArray>& pieces) {
  // One piece can complete several events or none, so the reader is drained after each append
  // until it gives nothing more. An event left unfinished stays in the reader for the next piece
  // or the next call.
  QList<ServerSentEvent> events;
  for (const QByteArray& piece : pieces) {
    reader.append(piece);
    while (std::optional<ServerSentEvent> event = reader.take()) events.append(*event);
  }
  return events;
}

// A new reader for each call, so a last id, a half line or a pending type from one run cannot
// reach the next.
QList<ServerSentEvent> readPieces(const QList<QByteArray>& pieces) {
  ServerSentEventReader reader;
  return readPieces(reader, pieces);
}

// An event that no event line named carries the type "message", so most expectations can be
// written as just data and an id.
ServerSentEvent message(const QString& data, const QString& lastId = {}) { return {"message", data, lastId}; }

std::ostream& operator<<(std::ostream& out, const ServerSentEvent& e) {
  return out << "{" << e.type.toStdString() << ", \"" << e.data.toStdString() << "\", " << e.lastId.toStdString()
             << "}";
}

TEST(ServerSentEventReaderTest, EventsAreTheSameWhereverTheBytesBreak) {
  struct Case {
    const char* what;
    QByteArray sent;
    QList<ServerSentEvent> expected;
  };
  // Each row must give the same list for every split. Joining is by line: "data: a", "data:" and
  // "data: b" hold "a", "" and "b", which gives "a\n\nb". Rows that end in a bare CR need their
  // last event at once, without waiting to see whether an LF follows. The row with NUL passes its
  // length, 32 bytes (6 + 9 + 8 + 9), because a plain C string would end at the NUL.
  const Case cases[] = {
      {"one event", "data: hi\n\n", {message("hi")}},
      {"CR LF line ends", "data: a\r\n\r\ndata: b\r\n\r\n", {message("a"), message("b")}},
      {"CR line ends", "data: a\r\rdata: b\r\r", {message("a"), message("b")}},
      {"mixed line ends", "data: a\r\n\ndata: b\n\r", {message("a"), message("b")}},
      {"data lines join with line feeds", "data: a\ndata:\ndata: b\n\n", {message("a\n\nb")}},
      {"comments are skipped", ": keep-alive\ndata: x\n: more\n\n", {message("x")}},
      {"the event type", "event: done\ndata: y\n\ndata: z\n\n", {{"done", "y", ""}, message("z")}},
      {"one space after the colon is dropped, no more", "data:z\n\ndata:  z\n\n", {message("z"), message(" z")}},
      {"a data line without a colon gives an empty event", "data\n\n", {message("")}},
      {"an event without data is none, and forgets its type", "event: x\n\ndata: a\n\n", {message("a")}},
      {"blank lines alone give nothing", "\n\n\r\n\r\r", {}},
      {"unknown fields are ignored", "foo: bar\nretry: 3000\ndata: a\n\n", {message("a")}},
      {"a byte order mark at the start is skipped", "\xEF\xBB\xBF" "data: a\n\n", {message("a")}},
      {"ids last over later events", "id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n",
       {message("a", "7"), message("b", "7"), message("c", "")}},
      {"an id holding NUL is ignored", QByteArray("id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n", 32),
       {message("a", "1"), message("b", "1")}},
      {"UTF-8 text", "data: Grüße ✓ 😀\n\n", {message(QString::fromUtf8("Grüße ✓ 😀"))}},
      {"broken UTF-8 reads as replacement characters", "data: a\xFF" "b\n\n", {message(QString::fromUtf8("a\uFFFDb"))}},
      {"an event cut off at the end is not delivered", "data: a\n\ndata: cut", {message("a")}},
      {"a chat completion stream", "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\ndata: [DONE]\n\n",
       {message("{\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}"), message("[DONE]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readPieces({c.sent}), c.expected) << "all at once";
    QList<QByteArray> bytes;
    // Single bytes also split the byte order mark, the UTF-8 characters and each CR LF pair.
    for (char b : c.sent) bytes.append(QByteArray(1, b));
    EXPECT_EQ(readPieces(bytes), c.expected) << "byte by byte";
    // Both halves are non-empty: for the 6 bytes of "data\n\n" the cuts run from 1 to 5.
    for (qsizetype cut = 1; cut < c.sent.size(); ++cut)
      EXPECT_EQ(readPieces({c.sent.left(cut), c.sent.mid(cut)}), c.expected) << "cut at " << cut;
  }
}

TEST(ServerSentEventReaderTest, CountsCommentsKeepsTheRetryTimeAndSeesWhatIsPending) {
  // One reader serves all the steps below, and each step builds on what the earlier ones left in
  // it.
  ServerSentEventReader reader;
  EXPECT_EQ(readPieces(reader, {": one\n:two\nretry: 2500\nretry: soon\n"}), QList<ServerSentEvent>());
  EXPECT_EQ(reader.commentCount(), 2);
  EXPECT_EQ(reader.retryMs(), 2500) << "a retry that is not a number is ignored";
  EXPECT_FALSE(reader.hasPending()) << "comments and a retry time are no event";
  // The result is dropped here, since no event can be whole yet; only the pending state matters.
  readPieces(reader, {"data: half"});
  EXPECT_TRUE(reader.hasPending()) << "a line without its end";
  readPieces(reader, {"\n"});
  EXPECT_TRUE(reader.hasPending()) << "data without the blank line that ends the event";
  // The first line feed only ended the data line. This second one makes the blank line that ends
  // the event.
  EXPECT_EQ(readPieces(reader, {"\n"}), QList<ServerSentEvent>{message("half")});
  EXPECT_FALSE(reader.hasPending());
}

TEST(ServerSentEventReaderTest, ALineOrAnEventLongerThanTheLimitEndsTheStream) {
  // With the 8 MiB that the message names, the loops below run i from 0 to 8: at most nine chunks,
  // which is 9 MiB and so past the limit.
  const QByteArray chunk(1024 * 1024, 'a');
  {
    ServerSentEventReader reader;
    reader.append("data: ");
    // Ends the loop at the first refusal, so that the take() after the loop tests a reader that
    // has already thrown once.
    bool refused = false;
    for (int i = 0; i <= ServerSentEventReader::kMaxEventBytes / chunk.size() && !refused; ++i) {
      reader.append(chunk);
      try {
        EXPECT_FALSE(reader.take());
      } catch (const AppError& e) {
        refused = true;
        EXPECT_EQ(e.message(), "The event stream sent a line or an event longer than 8 MiB.");
      }
    }
    EXPECT_TRUE(refused) << "a line without end";
    EXPECT_THROW(reader.take(), AppError) << "and stays refused";
  }
  {
    ServerSentEventReader reader;
    // Every line is complete and far below the limit, so only the data gathered for the one event
    // can exceed it. No blank line is sent, so take() must give nothing until it throws.
    const QByteArray line = "data: " + chunk + "\n";
    EXPECT_THROW(
        {
          for (int i = 0; i <= ServerSentEventReader::kMaxEventBytes / chunk.size(); ++i) {
            reader.append(line);
            EXPECT_FALSE(reader.take());
          }
        },
        AppError)
        << "many short lines of one event";
  }
}

}  // namespace
