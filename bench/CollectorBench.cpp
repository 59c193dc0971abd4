// The collectors over whole files: regular expressions per line, field
// splitting and the package/install-log join.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchFolder.h"
#include "hardware/CHWInfoManager.h"
#include "software/CSWInfoManager.h"

namespace dornaset::bench {
namespace {

// The folder and manager are built once, outside the timed loop, so only collection is measured.
// The same folder is passed for both path arguments.
void BM_CollectPhysicalDisks(benchmark::State& state) {
  BenchFolder folder;
  folder.Write("physical_disk", BlockDeviceLines(64, 4));
  CHWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    // A new record each iteration keeps results from piling up across iterations.
    InventoryRecord record;
    manager.CollectPhysicalDisks(record);
    benchmark::DoNotOptimize(record);
  }
  // 64 disks × (1 disk line + 4 partition lines) + 1 ROM line = 321 lines per pass.
  state.SetItemsProcessed(state.iterations() * (64 * 5 + 1));
}
BENCHMARK(BM_CollectPhysicalDisks)->Unit(benchmark::kMicrosecond);

void BM_CollectLogicalDisks(benchmark::State& state) {
  BenchFolder folder;
  folder.Write("logical_disk", FileSystemLines(400));
  CHWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    InventoryRecord record;
    manager.CollectLogicalDisks(record);
    benchmark::DoNotOptimize(record);
  }
  // One item per file-system line; the header line is not counted.
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_CollectLogicalDisks)->Unit(benchmark::kMicrosecond);

void BM_CollectProcessors(benchmark::State& state) {
  BenchFolder folder;
  folder.Write("cpu", CpuInfoText(256));
  CHWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    InventoryRecord record;
    manager.CollectProcessors(record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CollectProcessors)->Unit(benchmark::kMicrosecond);

void BM_CollectSystem(benchmark::State& state) {
  BenchFolder folder;
  folder.Write("dmidecode", DmidecodeText(32));
  // These fixed files sit next to the dmidecode text in the folder that CollectSystem is run over.
  folder.Write("hostname", "benchhost01.lab.example.com\n");
  folder.Write("os", "12.5\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  folder.Write("os_install_1", "1687305600\n");
  folder.Write("os_install_2", "20230621000000\n");
  folder.Write("arch", "x86_64\n");
  CHWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    InventoryRecord record;
    manager.CollectSystem(record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_CollectSystem)->Unit(benchmark::kMicrosecond);

// Packages and install-log lines as in the large folder (60,000 and 250,000 at 1).
void BM_CollectPackagesWithInstallLog(benchmark::State& state) {
  // The first argument is the number of list packages and the second the number of log lines,
  // taken from the Args pairs below.
  const auto packages = static_cast<std::size_t>(state.range(0));
  const auto lines = static_cast<std::size_t>(state.range(1));
  BenchFolder folder;
  folder.Write("app", PackageList(packages));
  // Built with the same package count, so the log's keys match list entries, except for the extra
  // indexes past the end of the list.
  folder.Write("app_install", InstallLog(packages, lines));
  CSWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    std::vector<SoftwareInfo> software;
    manager.CollectPackagesWithInstallLog(software);
    benchmark::DoNotOptimize(software);
  }
  // Items per pass are packages plus log lines, for example 6000 + 25000 = 31000 for the smaller
  // pair.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(packages + lines));
}
BENCHMARK(BM_CollectPackagesWithInstallLog)->Args({6000, 25000})->Args({60000, 250000})->Unit(benchmark::kMillisecond);

// The software collection of a real folder, bench/run's large one when it
// passes DORNASET_BENCH_FOLDER; skipped without it.
void BM_CollectSoftwareOfFolder(benchmark::State& state) {
  // Without the variable the benchmark is marked skipped and returns before the timed loop starts.
  const char* folder = std::getenv("DORNASET_BENCH_FOLDER");
  if (folder == nullptr) {
    state.SkipWithError("DORNASET_BENCH_FOLDER is not set");
    return;
  }
  CSWInfoManager manager(folder, folder, nullptr);
  for (auto _ : state) {
    manager.Collect();
    // The manager keeps the collected software in its own member, so its data pointer is what is
    // kept live.
    benchmark::DoNotOptimize(manager.software.data());
  }
}
BENCHMARK(BM_CollectSoftwareOfFolder)->Unit(benchmark::kMillisecond);

void BM_CollectPackagesWithInstallTimes(benchmark::State& state) {
  BenchFolder folder;
  std::string text;
  // Example line for i=51: "package51 1.1-1 1687305600". All 60000 lines share one install time.
  for (int i = 0; i < 60000; ++i)
    text += "package" + std::to_string(i) + " 1." + std::to_string(i % 50) + "-1 1687305600\n";
  folder.Write("app", text);
  CSWInfoManager manager(folder.path(), folder.path(), nullptr);
  for (auto _ : state) {
    std::vector<SoftwareInfo> software;
    manager.CollectPackagesWithInstallTimes(software);
    benchmark::DoNotOptimize(software);
  }
  state.SetItemsProcessed(state.iterations() * 60000);
}
BENCHMARK(BM_CollectPackagesWithInstallTimes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dornaset::bench
