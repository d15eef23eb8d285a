// What an inference server streams, cut into events. The bytes arrive in
// pieces of any size: the events must not depend on where the pieces break.
// Input: one byte naming the piece size, then the server's bytes.
#include "fuzz_support.h"

#include "ai/server_sent_event_reader.h"
#include "core/app_error.h"

using namespace vantrell;

namespace {

struct Read {
  QList<ServerSentEvent> events;
  bool refused = false;
  bool pending = false;
};

Read readAll(const QByteArray& sent, qsizetype piece) {
  ServerSentEventReader reader;
  Read read;
  try {
    for (qsizetype at = 0; at < sent.size(); at += piece) {
      reader.append(sent.mid(at, piece));
      while (std::optional<ServerSentEvent> event = reader.take()) read.events.append(std::move(*event));
    }
  } catch (const AppError&) {
    read.refused = true;
  }
  read.pending = reader.hasPending();
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = 1 + data[0] % 16;
  const QByteArray sent = fuzz::bytes(data + 1, size - 1);
  const Read whole = readAll(sent, qMax<qsizetype>(1, sent.size()));
  const Read pieces = readAll(sent, piece);
  fuzz::check(whole.refused == pieces.refused, "refused whatever the pieces, or never");
  if (whole.refused) return 0;
  fuzz::check(whole.events == pieces.events, "the same events whatever the pieces");
  for (const ServerSentEvent& event : whole.events) fuzz::check(!event.type.isEmpty(), "every event has a type");
  return 0;
}
