#pragma once

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <vector>

namespace vantrell::regex {

using Range = std::pair<char16_t, char16_t>;  // inclusive

// A set of UTF-16 code units: a character class, a class escape or the dot.
struct CharSet {
  std::vector<Range> ranges;  // sorted, disjoint after normalize()
  bool negated = false;
  quint64 ascii[2] = {0, 0};  // fast path for code units below 128

  void add(char16_t from, char16_t to) { ranges.emplace_back(from, to); }
  void add(char16_t c) { ranges.emplace_back(c, c); }
  void addAll(const std::vector<Range>& more) { ranges.insert(ranges.end(), more.begin(), more.end()); }

  void normalize();

  // Defined here: the matcher asks it once per character.
  bool contains(char16_t c) const {
    bool in;
    if (c < 128) {
      in = (ascii[c >> 6] >> (c & 63)) & 1;
    } else {
      auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                 [](char16_t value, const Range& r) { return value < r.first; });
      in = it != ranges.begin() && c <= std::prev(it)->second;
    }
    return in != negated;
  }
};

bool isClassEscapeLetter(char16_t c);
// The set of \d \D \s \S \w \W.
std::vector<Range> classEscapeRanges(char16_t letter);

}  // namespace vantrell::regex
