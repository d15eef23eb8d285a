// The ECMAScript matcher: pattern, NUL, subject. Every search must end within
// its work budget (an error is fine, a hang is not) and every match must lie
// inside the subject.
#include "fuzz_support.h"

#include "workflow/formats/regex/ecma_regex.h"

#include "core/app_error.h"

using namespace vantrell;

namespace {

// A small budget keeps each run short under the sanitizers; the budget, not
// its size, is what must end a search.
EcmaRegex::Limits fuzzLimits() {
  EcmaRegex::Limits limits;
  limits.baseSteps = 2'000'000;
  limits.stepsPerChar = 50;
  limits.maxEntries = 200'000;
  return limits;
}

void checkMatch(const EcmaRegex& regex, const EcmaRegex::Match& match, qsizetype from) {
  const qsizetype length = match.text.size();
  fuzz::check(match.spans.size() == 2 * (regex.captureCount() + 1), "one span pair per group");
  fuzz::check(match.hasGroup(0), "the whole match is set");
  fuzz::check(from <= match.start() && match.start() <= match.end() && match.end() <= length,
              "the match lies in the subject after its start");
  for (int group = 1; group <= regex.captureCount(); ++group) {
    if (!match.hasGroup(group)) continue;
    fuzz::check(0 <= match.start(group) && match.start(group) <= match.end(group) && match.end(group) <= length,
                "a group lies in the subject");
    (void)match.captured(group);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [patternBytes, subjectBytes] = fuzz::splitAtNul(fuzz::bytes(data, size));
  const QString pattern = QString::fromUtf8(patternBytes);
  const QString subject = QString::fromUtf8(subjectBytes);
  std::optional<EcmaRegex> regex;
  try {
    regex.emplace(pattern);
  } catch (const AppError&) {
    return 0;
  }
  (void)regex->groupIndex(QStringLiteral("name"));
  const EcmaRegex::Limits limits = fuzzLimits();
  try {
    const auto first = regex->firstMatch(subject, 0, limits);
    if (!first) return 0;
    checkMatch(*regex, *first, 0);
    // The next match, as a global search would look for it.
    const qsizetype next = first->end() > first->start() ? first->end() : first->end() + 1;
    if (next <= subject.size()) {
      const auto second = regex->firstMatch(subject, next, limits);
      if (second) checkMatch(*regex, *second, next);
    }
  } catch (const AppError&) {
    // the budget ran out, which is how a search is meant to end when it would run on
  }
  return 0;
}
