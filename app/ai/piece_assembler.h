#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace vantrell {

// Turns the bytes of generated tokens into the text pieces a stream delivers:
// the first token alone, then batches of up to 8 tokens or 512 bytes, the
// rest at the end. Bytes are decoded as UTF-8 with malformed sequences
// replaced; a character whose bytes are split across tokens or batches is
// held back until it is complete, so it never turns into replacement marks.
// A piece that contains a stop marker ends the generation and is not
// delivered (with any text that shares the piece).
class PieceAssembler {
 public:
  static constexpr int kMaxTokensPerPiece = 8;
  static constexpr int kMaxBytesPerPiece = 512;

  enum class Outcome {
    Pending,  // nothing to deliver yet
    Deliver,  // deliver `piece`
    Stop,     // a stop marker: deliver nothing more, end the generation
  };
  struct Step {
    Outcome outcome = Outcome::Pending;
    QString piece;
  };

  explicit PieceAssembler(QStringList stopMarkers);

  // One generated token's bytes.
  Step addToken(std::string_view bytes);
  // The generation ended: whatever is left, incomplete characters replaced.
  Step finish();

 private:
  Step close(bool final);

  QStringList m_stopMarkers;
  std::string m_bytes;  // the open batch, plus bytes of an incomplete character carried over
  int m_tokens = 0;
  int m_batchBytes = 0;
  bool m_deliveredFirst = false;
};

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence which further bytes could still complete.
size_t completeUtf8Prefix(std::string_view bytes);

}  // namespace vantrell
