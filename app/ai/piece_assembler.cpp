#include "piece_assembler.h"

#include <utility>

namespace vantrell {

size_t completeUtf8Prefix(std::string_view bytes) {
  // Only the last three bytes can belong to an unfinished sequence.
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t needed = 0;
    if ((c & 0xE0) == 0xC0)
      needed = 2;
    else if ((c & 0xF0) == 0xE0)
      needed = 3;
    else if ((c & 0xF8) == 0xF0)
      needed = 4;
    // A lead byte still waiting for continuation bytes is held back; anything
    // else (ASCII, a complete sequence, an invalid byte) can be decoded now.
    return needed > back ? n - back : n;
  }
  return n;
}

PieceAssembler::PieceAssembler(QStringList stopMarkers) : m_stopMarkers(std::move(stopMarkers)) {}

PieceAssembler::Step PieceAssembler::addToken(std::string_view bytes) {
  m_bytes.append(bytes);
  ++m_tokens;
  m_batchBytes += int(bytes.size());
  if (!m_deliveredFirst || m_tokens >= kMaxTokensPerPiece || m_batchBytes >= kMaxBytesPerPiece) return close(false);
  return {};
}

PieceAssembler::Step PieceAssembler::finish() { return close(true); }

PieceAssembler::Step PieceAssembler::close(bool final) {
  m_tokens = 0;
  m_batchBytes = 0;
  const size_t ready = final ? m_bytes.size() : completeUtf8Prefix(m_bytes);
  QString piece = QString::fromUtf8(m_bytes.data(), qsizetype(ready));
  m_bytes.erase(0, ready);
  // Until text shows, every token closes its batch: the first visible text
  // must not wait for a character that took several tokens.
  if (piece.isEmpty()) return {};
  m_deliveredFirst = true;
  for (const QString& marker : std::as_const(m_stopMarkers))
    if (!marker.isEmpty() && piece.contains(marker)) return {Outcome::Stop, {}};
  return {Outcome::Deliver, std::move(piece)};
}

}  // namespace vantrell
