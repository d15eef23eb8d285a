#include "llama_runtime.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <llama.h>

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vantrell {
namespace {

// llama.cpp reports a multi-line message as one level followed by CONT
// pieces; those pieces share the fate of the line they continue. Inference
// threads log concurrently, so the memory is per thread.
thread_local ggml_log_level t_lastLevel = GGML_LOG_LEVEL_NONE;
thread_local std::string* t_capture = nullptr;  // set by LlamaRuntime::ErrorCapture

void keepErrorsOnly(ggml_log_level level, const char* text, void* /*user*/) {
  if (level != GGML_LOG_LEVEL_CONT) t_lastLevel = level;
  if (t_lastLevel != GGML_LOG_LEVEL_ERROR) return;
  if (t_capture)
    t_capture->append(text);
  else
    std::fputs(text, stderr);
}

std::optional<std::string> firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

cpu_set_t allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  return set;
}

using CoreSet = std::set<std::pair<std::string, std::string>>;  // (package, core)

// Returns 0 when the topology files are missing (some containers hide them).
size_t coresFromSysfs(const cpu_set_t& allowed) {
  CoreSet cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
    if (!std::filesystem::exists(dir)) continue;  // mask bit beyond this machine
    const auto package = firstLine(dir + "/topology/physical_package_id");
    const auto core = firstLine(dir + "/topology/core_id");
    if (!package || !core) return 0;
    cores.emplace(*package, *core);
  }
  return cores.size();
}

size_t coresFromCpuinfo(const cpu_set_t& allowed) {
  std::ifstream in("/proc/cpuinfo");
  CoreSet cores;
  int processor = -1;
  std::string package, core, line;
  const auto flush = [&] {
    if (processor >= 0 && processor < CPU_SETSIZE && CPU_ISSET(processor, &allowed) &&
        !package.empty() && !core.empty())
      cores.emplace(package, core);
    processor = -1;
    package.clear();
    core.clear();
  };
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      flush();
      continue;
    }
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (key == "processor") processor = std::atoi(value.c_str());
    else if (key == "physical id") package = value;
    else if (key == "core id") core = value;
  }
  flush();
  return cores.size();
}

std::optional<size_t> quotaIn(const std::string& dir) {
  const auto max = firstLine(dir + "/cpu.max");
  if (!max) return std::nullopt;
  std::istringstream fields(*max);
  std::string quota;
  double period = 0;
  fields >> quota >> period;
  if (quota == "max" || period <= 0) return std::nullopt;
  const double cpus = std::strtod(quota.c_str(), nullptr) / period;
  if (!(cpus > 0)) return std::nullopt;
  return static_cast<size_t>(std::max(1.0, std::ceil(cpus)));
}

// A CPU quota (containers started with --cpus) caps useful threads just like
// a smaller machine does. The quota may sit on any ancestor of our cgroup, so
// the tightest one on the way up counts. Only cgroup v2 is consulted.
std::optional<size_t> cgroupCpuLimit() {
  std::ifstream self("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  const std::string root = "/sys/fs/cgroup";
  std::string dir = root + group;
  while (dir.size() > root.size() && dir.back() == '/') dir.pop_back();
  std::optional<size_t> limit;
  for (;;) {
    if (const auto quota = quotaIn(dir)) limit = std::min(limit.value_or(*quota), *quota);
    if (dir.size() <= root.size()) break;
    dir.erase(dir.rfind('/'));
  }
  return limit;
}

// The CPU backends ship beside libggml, wherever it was installed; asking
// the loader where libggml came from keeps the program relocatable.
std::optional<std::string> ggmlFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ggml_backend_load_all_from_path), &info) == 0 || !info.dli_fname)
    return std::nullopt;
  const std::filesystem::path library(info.dli_fname);
  if (!library.has_parent_path()) return std::nullopt;
  return library.parent_path().string();
}

int countPhysicalCores() {
  const cpu_set_t allowed = allowedCpus();
  size_t cores = coresFromSysfs(allowed);
  if (cores == 0) cores = coresFromCpuinfo(allowed);
  if (cores == 0) cores = std::thread::hardware_concurrency();
  if (const auto limit = cgroupCpuLimit()) cores = std::min(cores, *limit);
  return static_cast<int>(std::max<size_t>(cores, 1));
}

}  // namespace

void LlamaRuntime::ensureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The log hook goes first so that backend discovery is quiet too.
    llama_log_set(keepErrorsOnly, nullptr);
    // Backends must be registered before llama_backend_init(), which would
    // otherwise search next to the executable and find nothing.
    if (const auto folder = ggmlFolder())
      ggml_backend_load_all_from_path(folder->c_str());
    else
      ggml_backend_load_all();
    llama_backend_init();
  });
}

LlamaRuntime::ErrorCapture::ErrorCapture() : m_previous(t_capture) { t_capture = &m_lines; }

LlamaRuntime::ErrorCapture::~ErrorCapture() { t_capture = m_previous; }

std::string LlamaRuntime::ErrorCapture::text(const std::string& fallback) const {
  const auto first = m_lines.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return fallback;
  const auto last = m_lines.find_last_not_of(" \t\r\n");
  return m_lines.substr(first, last - first + 1);
}

int LlamaRuntime::physicalCores() {
  static const int cores = countPhysicalCores();
  return cores;
}

int LlamaRuntime::inferenceThreads() {
  static const int threads = [] {
    const int cores = physicalCores();
    // Generation is bound by memory bandwidth long before it runs out of
    // cores, while every extra thread is one more that a busy machine can set
    // aside and so stall the rest at each step (measured: 420 tokens/s on 8
    // threads, runs that never finished on 15 beside other work).
    const int byDefault = std::min(cores, kDefaultThreadCap);
    const char* asked = std::getenv("VANTRELL_LLAMA_THREADS");
    if (!asked || !*asked) return byDefault;
    char* end = nullptr;
    const long value = std::strtol(asked, &end, 10);
    if (*end != '\0' || value < 1) return byDefault;  // not a count: ignored
    return static_cast<int>(std::min<long>(value, cores));
  }();
  return threads;
}

namespace {

// The pool's functions live in the CPU backend picked at run time for this
// processor, so they are looked up there, not linked.
ggml_backend_reg_t cpuBackend() {
  ggml_backend_dev_t device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
  return device ? ggml_backend_dev_backend_reg(device) : nullptr;
}

}  // namespace

ggml_threadpool* LlamaRuntime::newThreadpool(int threads) {
  ensureInitialized();
  ggml_backend_reg_t reg = cpuBackend();
  if (!reg) return nullptr;
  auto create = reinterpret_cast<decltype(&ggml_threadpool_new)>(
      ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_new"));
  if (!create) return nullptr;
  ggml_threadpool_params params = ggml_threadpool_params_default(threads);
  // Idle threads spin a while before they sleep. The library's default spins
  // for about 0.17 s of CPU per thread after every request (seconds in all on
  // many cores); the lowest level still outlasts the gap between two tokens,
  // so tokens come as fast, and the model's threads go quiet at once after.
  params.poll = 1;
  return create(&params);
}

void LlamaRuntime::freeThreadpool(ggml_threadpool* pool) {
  if (!pool) return;
  ggml_backend_reg_t reg = cpuBackend();
  auto release = reg ? reinterpret_cast<decltype(&ggml_threadpool_free)>(
                           ggml_backend_reg_get_proc_address(reg, "ggml_threadpool_free"))
                     : nullptr;
  if (release) release(pool);
}

}  // namespace vantrell
