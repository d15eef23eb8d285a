// What an IMAP server sends, cut into responses. The bytes arrive in pieces
// of any size: the responses must not depend on where the pieces break.
// Input: one byte naming the piece size, then the server's bytes.
#include "fuzz_support.h"

#include "core/app_error.h"
#include "platform/imap_response_reader.h"

using namespace vantrell;

namespace {

QList<ImapResponse> readAll(const QByteArray& sent, qsizetype piece) {
  ImapResponseReader reader;
  QList<ImapResponse> responses;
  for (qsizetype at = 0; at < sent.size(); at += piece) {
    reader.append(sent.mid(at, piece));
    while (std::optional<ImapResponse> response = reader.take()) responses.append(std::move(*response));
  }
  return responses;
}

// The responses, or nothing when the reader ended the session (a literal
// larger than it accepts).
std::optional<QList<ImapResponse>> readAllOrRefuse(const QByteArray& sent, qsizetype piece) {
  try {
    return readAll(sent, piece);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = 1 + data[0] % 16;
  const QByteArray sent = fuzz::bytes(data + 1, size - 1);
  const auto wholeRead = readAllOrRefuse(sent, qMax<qsizetype>(1, sent.size()));
  const auto piecesRead = readAllOrRefuse(sent, piece);
  fuzz::check(wholeRead.has_value() == piecesRead.has_value(), "refused whatever the pieces, or never");
  if (!wholeRead) return 0;
  const QList<ImapResponse>& whole = *wholeRead;
  const QList<ImapResponse>& pieces = *piecesRead;
  fuzz::check(whole.size() == pieces.size(), "the same number of responses whatever the pieces");
  for (qsizetype i = 0; i < whole.size() && i < pieces.size(); ++i) {
    fuzz::check(whole[i].text == pieces[i].text, "the same response texts whatever the pieces");
    fuzz::check(whole[i].literals == pieces[i].literals, "the same literals whatever the pieces");
  }
  (void)imapSearchHits(whole);
  (void)imapFetchedBodies(whole);
  return 0;
}
