/*
 * Runs the regular expression engine on small patterns and compares where it matched and what each
 * group captured with the results ECMAScript prescribes. Most tables go through check, which calls
 * describe to compile, search and flatten the match into one string, so position and captures are
 * compared at once. Separate tests cover refused syntax, group numbering, the limits that stop a
 * runaway search, and very long texts. Patterns are compiled in multi-line mode without the "u"
 * flag, which the expected indexes and the /m in the error texts depend on.
 */
#include "workflow/formats/regex/ecma_regex.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace vantrell;

namespace {

// A match as "index:group0|group1|..." with "-" for a group that took no
// part, or "none".
QString describe(const QString& pattern, const QString& text) {
  // Compiling may throw AppError; it is left to the caller, so that check can report it beside the
  // pattern.
  const EcmaRegex regex(pattern);
  const auto match = regex.firstMatch(text);
  if (!match) return QStringLiteral("none");
  QStringList groups;
  // Group 0 is the whole match and is not part of captureCount, hence the inclusive bound. The
  // dash keeps a group that took no part apart from one that matched the empty text: "0:|-"
  // against "0:|".
  for (int g = 0; g <= regex.captureCount(); ++g)
    groups.append(match->hasGroup(g) ? match->captured(g) : QStringLiteral("-"));
  return QString::number(match->start()) + u':' + groups.join(u'|');
}

struct Case {
  const char* pattern;
  QString text;
  QString expected;
};

// Takes a pointer range so that tables of different lengths share one loop. Catching inside the
// loop turns an unexpected error into a failure of that row and lets the later rows run.
void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    try {
      EXPECT_EQ(describe(QString::fromUtf8(c->pattern), c->text), c->expected) << c->pattern;
    } catch (const AppError& e) {
      ADD_FAILURE() << c->pattern << ": " << e.message().toStdString();
    }
  }
}

// Expected results below are those of a conforming ECMAScript engine.

TEST(EcmaRegex, LookBehind) {
  // Bodies are matched leftwards from the current position. For (\d+)(\d+) before the end of
  // "1053" the right group takes 053 first and leaves 1 for the left one. In \1(a) on "aab" the
  // group captures the a at index 1 before \1 looks for another at index 0.
  const Case cases[] = {
      {"(?<=Value:\\s)\\d+(?:[.,]\\d+)?", "Total Value: 12,50 EUR", "13:12,50"},
      {"(?<=a\\s*)b", "a   b", "4:b"},
      {"(?<=\\d{1,3})x", "12x", "2:x"},
      {"(?<!\\d+)x", "1x ax", "4:x"},
      {"(?<=(a|ab))c", "abc", "2:c|ab"},
      // Right to left: the later group is greedy first.
      {"(?<=(\\d+)(\\d+))$", "1053", "4:|1|053"},
      {"(?<=([ab]+)([bc]+))$", "abbc", "4:|a|bbc"},
      // Inside a look-behind a back-reference comes after its group.
      {"(?<=\\1(a))b", "aab", "2:b|a"},
      {"(?<=(?<n>a)+)b", "aab", "2:b|a"},
      {"(?<=^|,)\\w+", "a,bc", "0:a"},
      {"(?<=(?<!b)a)c", "bac ac", "5:c"},
      {"(?<!abc)\\w\\w\\w", "abcdef", "0:abc"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(EcmaRegex, GroupsAndRepetition) {
  // In the z row the repetitions are aac, bbbc and ac; the last one has no b, so group 4 ends
  // unset although the second had set it. For (?:(a)|b)*\1 on "aba", taking all three letters
  // leaves no a for \1; backing off to "ab" unsets the group, and an unset back-reference matches
  // the empty text.
  const Case cases[] = {
      {"(?<year>\\d{4})-(?<m>\\d\\d)", "on 2024-05-01", "3:2024-05|2024|05"},
      {"(?<a>x)\\k<a>", "xx", "0:xx|x"},
      {"\\k<a>(?<a>x)", "x", "0:x|x"},
      {"(?<\\u0061>x)\\k<a>", "xx", "0:xx|x"},
      {"(a)|b", "b", "0:b|-"},
      {"(a)|(b)", "b", "0:b|-|b"},
      // Each repetition starts with its groups unset.
      {"(z)((a+)?(b+)?(c))*", "zaacbbbcac", "0:zaacbbbcac|z|ac|a|-|c"},
      {"(?:(a)|b)+", "ab", "0:ab|-"},
      {"(?:(a)|b)*\\1", "aba", "0:ab|-"},
      // A repetition beyond the minimum may not match the empty text.
      {"(a*)*", "b", "0:|-"},
      {"(a*)+", "b", "0:|"},
      {"(a|)*b", "aab", "0:aab|a"},
      {"(.*)(\\d+)", "abc123", "0:abc123|abc12|3"},
      {"(.*?)(\\d+)", "abc123", "0:abc123|abc|123"},
      {"a{2,3}", "aaaa", "0:aaa"},
      {"a{2,3}?", "aaaa", "0:aa"},
      {"a{0}b", "ab", "1:b"},
      {"a|ab", "abc", "0:a"},
      {"^(?:(\\d+)\\s*)+$", "1 2 3", "0:1 2 3|3"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(EcmaRegex, LookAhead) {
  // A look-ahead is not re-entered for a shorter capture. On "baaabac" the start at 1 captures aaa
  // and the start at 2 captures aa, and neither is found again after the b; the start at 3
  // captures a and matches "aba".
  const Case cases[] = {
      {"(?=(a+))a*b\\1", "baaabac", "3:aba|a"},
      {"(?=(a+))", "baaabac", "1:|aaa"},
      // A negative look-ahead leaves no captures behind.
      {"(.*?)a(?!(a+)b\\2c)\\2(.*)", "baaabaac", "0:baaabaac|ba|-|abaac"},
      {"(?!(a))\\1b", "b", "0:b|-"},
      {"(?=a)*b", "b", "0:b"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(EcmaRegex, LinesAndCharacters) {
  // CR, LF, U+2028 and U+2029 all end a line for the anchors and stop the dot. Word characters and
  // digits are ASCII only, while \s also takes the no-break space, U+FEFF and U+2003.
  const Case cases[] = {
      {"^\\w+$", "foo bar\nbaz", "8:baz"},
      {"^b", "a\rb", "2:b"},
      {"a$", "a\u2028b", "0:a"},
      {"^$", "a\n\nb", "2:"},
      {"a.c", "a\nc a\rc a\u2029c axc", "12:axc"},
      {"\\r$", "a\r\nb", "1:\r"},
      {"\\bfoo\\b", "afoo foo", "5:foo"},
      {"\\Boo", "foo", "1:oo"},
      {"\\s+", "x \u00a0\ufeff\u2003y", "1: \u00a0\ufeff\u2003"},
      {"\\d+", "abc\u0663123", "4:123"},  // ASCII digits only
      {"\\w+", "\u00e9t\u00e9", "1:t"},
      {"\\uD83D\\uDE00", "x😀", "1:😀"},
      {"total", "TOTAL total", "6:total"},
  };
  check(std::begin(cases), std::end(cases));
  // Without the "u" flag a character is one UTF-16 unit: "." takes half a pair.
  EXPECT_EQ(describe(QStringLiteral("."), QStringLiteral("😀")), QStringLiteral("0:") + QChar(0xD83D));
}

TEST(EcmaRegex, WebCompatibleSyntax) {
  // An escape is read as a back-reference only if the pattern has that many groups, even later
  // ones. So \2 after a single group is the octal character U+0002, \18 without groups is U+0001
  // followed by 8, and \1(a) refers to a group still unset and matches nothing before the a.
  // Inside a class \c also accepts a digit: 1 is 0x31, whose low five bits give U+0011.
  const Case cases[] = {
      {"]", "]", "0:]"},
      {"}", "}", "0:}"},
      {"a{,3}", "a{,3}", "0:a{,3}"},
      {"a{1,2", "a{1,2", "0:a{1,2"},
      {"\\u{41}", QString(41, u'u'), "0:" + QString(41, u'u')},  // u repeated 41 times
      {"\\p{L}", "p{L}", "0:p{L}"},
      {"\\8", "8", "0:8"},
      {"\\012", "\n", "0:\n"},
      {"\\18", "\u00018", "0:\u00018"},
      {"(a)\\2", "a\u0002", "0:a\u0002|a"},
      {"\\1(a)", "aa", "0:a|a"},
      {"\\x4", "x4", "0:x4"},
      {"\\cJ", "a\nb", "1:\n"},
      {"\\c1", "\\c1", "0:\\c1"},
      {"[\\c1]", "\u0011", "0:\u0011"},
      {"\\k<a>", "k<a>", "0:k<a>"},  // no named groups: a plain "k"
      {"[\\d-z]+", "1-z", "0:1-z"},
      {"[\\b]", "a\bb", "1:\b"},
      {"[^]", "\n", "0:\n"},
      {"[]", "a", "none"},
      {"[a\\]]+", "a]", "0:a]"},
  };
  check(std::begin(cases), std::end(cases));
}

// Each pattern has to be refused while it is being constructed, before any search. The message
// quotes the whole pattern, so both it and the reason are compared exactly.
TEST(EcmaRegex, SyntaxErrors) {
  const struct {
    const char* pattern;
    const char* reason;
  } cases[] = {
      {"(", "Unterminated group"},
      {")", "Unmatched ')'"},
      {"[", "Unterminated character class"},
      {"\\", "\\ at end of pattern"},
      {"a**", "Nothing to repeat"},
      {"{1}", "Nothing to repeat"},
      {"x{2,1}", "numbers out of order in {} quantifier"},
      {"[z-a]", "Range out of order in character class"},
      {"(?<a>x)(?<a>y)", "Duplicate capture group name"},
      {"(?<a>x)\\k<b>", "Invalid named capture referenced"},
      {"(?<1a>x)", "Invalid capture group name"},
      {"(?<=a)*", "Invalid quantifier"},
      {"(?x)", "Invalid group"},
      {"(?<a>.)[\\k]", "Invalid escape"},
  };
  for (const auto& c : cases) {
    try {
      EcmaRegex regex(QString::fromUtf8(c.pattern));
      ADD_FAILURE() << c.pattern << ": compiled";
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Invalid regular expression: /%1/m: %2")
                                 .arg(QString::fromUtf8(c.pattern), QString::fromUtf8(c.reason)));
    }
  }
  // The 300 parentheses balance, so the pattern is well formed and the refusal is about its
  // nesting, not its syntax.
  EXPECT_THROW(EcmaRegex(QString(300, u'(') + QString(300, u')')), AppError);
}

TEST(EcmaRegex, NamesAndCounts) {
  const EcmaRegex regex(QStringLiteral("(a)(?:b)(?<second>c)(?=(d))"));
  // Groups count by opening parenthesis, those inside look-arounds included and (?:b) left out: a
  // is 1, second is 2, d is 3.
  EXPECT_EQ(regex.captureCount(), 3);
  EXPECT_EQ(regex.groupIndex(QStringLiteral("second")), 2);
  EXPECT_EQ(regex.groupIndex(QStringLiteral("missing")), -1);
  // The search starts at index 1 and so passes over the digit at 0, yet the reported start still
  // counts from the beginning of the text.
  const auto match = EcmaRegex(QStringLiteral("\\d")).firstMatch(QStringLiteral("1a2"), 1);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->start(), 2);
}

TEST(EcmaRegex, RunawaySearchesEndWithAnError) {
  // A small fixed budget makes the hopeless rows end quickly. Forty a's can be cut into runs in
  // 2^39 ways, so trying them all for (a+)+$ would not finish.
  EcmaRegex::Limits small;
  small.baseSteps = 1'000'000;
  small.stepsPerChar = 0;
  const struct {
    const char* pattern;
    QString text;
    const char* error;
  } cases[] = {
      {"(a+)+$", QString(40, u'a') + u'b', "The regular expression gave up after "},
      {"(x+x+)+y", QString(40, u'x'), "The regular expression gave up after "},
      // Look-arounds are atomic, but their body can still run away.
      {"(?<=^(a+)+)$", u'c' + QString(40, u'a'), "The regular expression gave up after "},
  };
  for (const auto& c : cases) {
    try {
      EcmaRegex(QString::fromUtf8(c.pattern)).firstMatch(c.text, 0, small);
      ADD_FAILURE() << c.pattern << ": finished";
    } catch (const AppError& e) {
      EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.error))) << e.message().toStdString();
    }
  }

  // Each repetition of (?:a|b) leaves its second alternative to return to, so 5000 letters need
  // more than the 1000 entries allowed. The limit is part of the expected message.
  EcmaRegex::Limits fewEntries;
  fewEntries.maxEntries = 1000;
  try {
    EcmaRegex(QStringLiteral("(?:a|b)*c")).firstMatch(QString(5000, u'a'), 0, fewEntries);
    ADD_FAILURE() << "finished";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("The regular expression gave up: it needs more than 1000 backtracking entries on this text"));
  }
}

TEST(EcmaRegex, LongTextsDoNotExhaustTheCallStack) {
  // One saved alternative per repetition: far more than a recursive matcher survives.
  const QString text = QStringLiteral("ab").repeated(400'000) + u'c';
  // The regex is a temporary that is gone after this statement, so the match has to stay readable
  // without it.
  const auto match = EcmaRegex(QStringLiteral("(?:(a)b)*c")).firstMatch(text);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->end(), text.size());
  EXPECT_EQ(match->captured(1), QStringLiteral("a"));
  // A single-character repetition needs no saved alternative per character.
  const QString line = QString(3'000'000, u'x') + QStringLiteral("END");
  // The dot first runs to the end of the line and then gives back three characters for END.
  const auto greedy = EcmaRegex(QStringLiteral("^.*END$")).firstMatch(line);
  ASSERT_TRUE(greedy);
  EXPECT_EQ(greedy->end(), line.size());
}

}  // namespace
