/*
 * Checks the plain text form of JSON values, where strings appear without quotes at any depth and
 * an absent value reads as null.
 */
#include "workflow/graph/value_text.h"

#include <gtest/gtest.h>

using namespace vantrell;
using json = nlohmann::ordered_json;

namespace {

TEST(ValueTextTest, TextFormOfEveryKindOfValue) {
  struct Case {
    json value;
    const char* expected;
  };
  // A double with a whole value keeps its ".0", which sets 3.0 apart from the integer 3. Exponents
  // begin at 1e21 and below 0.000001: 1e20 is still written out in full, while 0.0000001 becomes
  // 1e-7.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {42, "42"},
      {-7, "-7"},
      {json(18446744073709551615ull), "18446744073709551615"},
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e20, "100000000000000000000.0"},
      {123456789.125, "123456789.125"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {0.0, "0.0"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {json::array({1, "a", 2.0, nullptr}), "[1, a, 2.0, null]"},
      {json::array(), "[]"},
      {json::object(), "{}"},
      {json::parse(R"({"name":"Ann","tags":["x","y"],"n":{"k":1}})"), "{name: Ann, tags: [x, y], n: {k: 1}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueText(c.value), QString::fromUtf8(c.expected)) << c.value.dump();
}

TEST(ValueTextTest, AbsentIsNullAndTextsKeepEveryCharacter) {
  EXPECT_EQ(valueText(std::optional<json>()), "null");
  // A leading byte-order mark and non-ASCII text survive unchanged.
  const QString withBom = QString(QChar(0xFEFF)) + QString::fromUtf8("Grüße 🚀");
  // The same text is tried as a value and as a member name, because both end up in the output.
  EXPECT_EQ(valueText(json(withBom.toStdString())), withBom);
  EXPECT_EQ(valueText(json::object({{withBom.toStdString(), 1}})), "{" + withBom + ": 1}");
}

}  // namespace
