// The kit download's transfer against curl: a 500 MB file from the loopback
// hub mirror of the tests (tests/servers/mirror_server.py), fetched by our
// downloader (HEAD, then GET into a part file, no verification) and by
// `curl -o`, best of three runs each; the ratio of our throughput to curl's
// (goal: at least 0.9). Then the cost of verification on its own: SHA-256
// throughput over the same file, and what it adds to a 2.7 GB model.
//
//   download [MB]    (default 500)

#include "models/kit_file_downloader.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <vector>

using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr int kRuns = 3;

// Fills the file by writing one 4 MiB block again and again. The loop always subtracts a whole
// block, so the count may end below zero, and the min cuts the last write to size: 500,000,000
// bytes take 119 full blocks and a final 877,824 bytes.
bool writeSource(const QString& path, qint64 bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(4 << 20, Qt::Uninitialized);
  // i * 131 alone repeats every 256 bytes; the i / 4096 term shifts the pattern by one at each 4
  // KiB, so neighbouring pages differ.
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((i * 131 + i / 4096) & 0xff);
  for (qint64 left = bytes; left > 0; left -= block.size())
    if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0) return false;
  return f.flush();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 500;
  // Decimal megabytes, matching the division by 1e6 in the printed MB/s.
  const qint64 bytes = megabytes * 1'000'000;
  const QString dir = scratchDir();
  const QString state = dir + "/mirror";
  const QString hubPath = "/bench/big-GGUF/resolve/main/big.gguf";
  // The directory must exist first, since QFile creates the file but not its parents. The path
  // below files/ repeats hubPath, which also forms the URL.
  QDir().mkpath(state + "/files/bench/big-GGUF/resolve/main");
  if (!writeSource(state + "/files" + hubPath, bytes)) {
    std::fprintf(stderr, "cannot write the %lld MB source file\n", static_cast<long long>(megabytes));
    return 1;
  }

  QProcess mirror;
  mirror.start("/usr/bin/python3", {VANTRELL_MIRROR_SCRIPT, state});
  if (!mirror.waitForStarted()) return 1;
  while (!QFile::exists(state + "/port")) QThread::msleep(20);
  QFile portFile(state + "/port");
  portFile.open(QIODevice::ReadOnly);
  // trimmed() keeps a trailing newline in the port file out of the URL.
  const QString url = "http://127.0.0.1:" + QString::fromLatin1(portFile.readAll().trimmed()) + hubPath;

  std::vector<double> ours, curls;
  for (int run = 0; run < kRuns; ++run) {
    const QString part = dir + "/ours.part";
    // Removed before the clock starts, so no run begins with the previous run's bytes.
    QFile::remove(part);
    KitFileDownloader downloader;
    // The time covers both the probe and the fetch; the size check comes after it.
    const Clock::time_point start = Clock::now();
    const RemoteFile remote = awaitOrExit(downloader.probe(QUrl(url), "big.gguf"));
    awaitOrExit(downloader.fetch(remote, part));
    ours.push_back(secondsSince(start));
    if (QFileInfo(part).size() != bytes) {
      std::fprintf(stderr, "our download ended with %lld bytes\n", static_cast<long long>(QFileInfo(part).size()));
      return 1;
    }

    const QString out = dir + "/curl.out";
    QFile::remove(out);
    QProcess curl;
    // Started before the process is launched, so curl's startup counts in its time.
    const Clock::time_point curlStart = Clock::now();
    // With -f an HTTP error gives a non-zero exit code instead of a saved error page.
    curl.start("curl", {"-s", "-f", "-o", out, url});
    // -1 lifts QProcess's default limit of 30 seconds.
    curl.waitForFinished(-1);
    curls.push_back(secondsSince(curlStart));
    if (curl.exitCode() != 0 || QFileInfo(out).size() != bytes) {
      std::fprintf(stderr, "curl failed (status %d)\n", curl.exitCode());
      return 1;
    }
  }
  const double oursBest = *std::min_element(ours.begin(), ours.end());
  const double curlBest = *std::min_element(curls.begin(), curls.end());
  // Both move the same bytes, so the throughput ratio is the inverse ratio of times: 0.50 s for
  // ours against 0.40 s for curl gives 0.80, short of the goal.
  const double ratio = curlBest / oursBest;
  std::printf("download of %lld MB from the loopback mirror, best of %d\n", static_cast<long long>(megabytes), kRuns);
  std::printf("  ours (HEAD + GET into .part, no verification): %.2f s  (%.0f MB/s)\n", oursBest,
              double(bytes) / 1e6 / oursBest);
  std::printf("  curl -o:                                       %.2f s  (%.0f MB/s)\n", curlBest,
              double(bytes) / 1e6 / curlBest);
  std::printf("  throughput ours / curl: %.2fx  (goal >= 0.9x: %s)\n", ratio, verdict(ratio >= 0.9));

  std::vector<double> hashing;
  for (int run = 0; run < kRuns; ++run) {
    const Clock::time_point start = Clock::now();
    // Reads the output of the last curl run, whose size was checked above.
    awaitOrExit(fileSha256(dir + "/curl.out"));
    hashing.push_back(secondsSince(start));
  }
  const double hashBest = *std::min_element(hashing.begin(), hashing.end());
  // Bytes per second: 500,000,000 bytes in 0.25 s give 2e9, so the 2.7 GB model would take 1.35 s.
  const double rate = double(bytes) / hashBest;
  std::printf("verification: SHA-256 over the file (page cache warm), best of %d: %.2f s  (%.0f MB/s)\n", kRuns,
              hashBest, rate / 1e6);
  std::printf("  extra time for a 2.7 GB model: %.1f s\n", 2.7e9 / rate);

  mirror.kill();
  // Waits for the killed process to end before its QProcess is destroyed.
  mirror.waitForFinished();
  return 0;
}
