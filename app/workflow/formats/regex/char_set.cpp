/*
 * Prepares the range lists that CharSet searches. Ranges may be added in any order and may
 * overlap, but normalize() must run before contains(), which relies on sorted ranges and on the
 * bitmap filled there.
 */
#include "char_set.h"

#include <algorithm>

namespace vantrell::regex {

namespace {

std::vector<Range> complement(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> out;
  // An int, because after a range ending at 0xFFFF it becomes 0x10000, which char16_t would wrap
  // to 0. For the digits 0x30 to 0x39 the result is 0 to 0x2F and 0x3A to 0xFFFF.
  int next = 0;
  for (const Range& r : ranges) {
    if (r.first > next) out.emplace_back(char16_t(next), char16_t(r.first - 1));
    next = std::max(next, int(r.second) + 1);
  }
  if (next <= 0xFFFF) out.emplace_back(char16_t(next), char16_t(0xFFFF));
  return out;
}

std::vector<Range> digitRanges() { return {{u'0', u'9'}}; }
std::vector<Range> wordRanges() { return {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}}; }
// WhiteSpace and LineTerminator of ECMAScript.
std::vector<Range> spaceRanges() {
  return {{0x09, 0x0D}, {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
          {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}

}  // namespace

void CharSet::normalize() {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    // The + 1 also joins ranges that merely touch: a-c and d-f become a-f.
    if (!merged.empty() && int(r.first) <= int(merged.back().second) + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  ranges = std::move(merged);
  // The upper bits of c pick the word and the lower six the bit: "A" is 65, so word 1, bit 1.
  // Negation is left to contains().
  for (const Range& r : ranges)
    for (int c = r.first; c <= r.second && c < 128; ++c) ascii[c >> 6] |= quint64(1) << (c & 63);
}

bool isClassEscapeLetter(char16_t c) {
  return c == u'd' || c == u'D' || c == u's' || c == u'S' || c == u'w' || c == u'W';
}

std::vector<Range> classEscapeRanges(char16_t letter) {
  switch (letter) {
    case u'd': return digitRanges();
    case u'D': return complement(digitRanges());
    case u's': return spaceRanges();
    case u'S': return complement(spaceRanges());
    case u'w': return wordRanges();
    case u'W': return complement(wordRanges());
  }
  // Other letters get an empty list, so test with isClassEscapeLetter first.
  return {};
}

}  // namespace vantrell::regex
