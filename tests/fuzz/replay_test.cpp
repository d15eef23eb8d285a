// Every committed corpus file through its fuzz target, in the ordinary build:
// seeds and kept finds alike must pass without a crash or a failed check.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#define VANTRELL_FUZZ_TARGET(name) extern "C" int vantrellFuzz_##name(const uint8_t*, size_t);
#include "fuzz_targets.inc"
#undef VANTRELL_FUZZ_TARGET

namespace {

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

#define VANTRELL_FUZZ_TARGET(name) FuzzTarget{#name, vantrellFuzz_##name},
const FuzzTarget kTargets[] = {
#include "fuzz_targets.inc"
};
#undef VANTRELL_FUZZ_TARGET

// The test list shows the target's name, not the bytes of the table entry.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

class FuzzCorpusReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzCorpusReplay, EveryCorpusFilePasses) {
  const QDir corpus(QStringLiteral(VANTRELL_FUZZ_CORPUS "/") + QLatin1String(GetParam().name));
  ASSERT_TRUE(corpus.exists()) << corpus.path().toStdString();
  const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
  EXPECT_FALSE(files.isEmpty()) << "no seeds in " << corpus.path().toStdString();
  for (const QString& name : files) {
    QFile file(corpus.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray input = file.readAll();
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
