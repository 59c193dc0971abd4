// The readers and text functions that every collector runs once per line.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "BenchFolder.h"
#include "hardware/AddressLine.h"
#include "hardware/CHWInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset::bench {
namespace {

void BM_LineReader(benchmark::State& state) {
  BenchFolder folder;
  // A 10000-package log with range(0) lines; the text is kept so bytes processed can be counted.
  const std::string text = InstallLog(10000, static_cast<std::size_t>(state.range(0)));
  const auto path = folder.Write("app_install", text);
  // Declared outside the loop, so the same string is handed to every Next call.
  std::string line;
  for (auto _ : state) {
    // A new reader each iteration, so opening the file is timed along with reading it.
    LineReader reader(path);
    std::size_t lines = 0;
    while (reader.Next(line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // One item per line, range(0) lines per pass.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LineReader)->Arg(250000)->Unit(benchmark::kMillisecond);

void BM_ReadKeyValueFile(benchmark::State& state) {
  BenchFolder folder;
  // The number of memory blocks is the argument, so 32 and 512 show how the cost grows with file
  // size.
  const std::string text = DmidecodeText(static_cast<std::size_t>(state.range(0)));
  const auto path = folder.Write("dmidecode", text);
  for (auto _ : state) benchmark::DoNotOptimize(ReadKeyValueFile(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadKeyValueFile)->Arg(32)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_SplitFields(benchmark::State& state) {
  // Two lines shaped like the package list and one shaped like the file-system listing, with long
  // runs of spaces between fields.
  const std::vector<std::string> lines = {
      "libsystemd-common-data0 252.30-1~deb12u2 libsystemd-common-data0:amd64",
      "acl 2.3.1-3 acl:amd64",
      "/dev/mapper/vg0-lv12               xfs      17017656577 8359922934 8657733643      49% /srv/data12",
  };
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(SplitFields(line));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_SplitFields);

void BM_SplitFieldViews(benchmark::State& state) {
  const std::vector<std::string> lines = {
      "libsystemd-common-data0 252.30-1~deb12u2 libsystemd-common-data0:amd64",
      "acl 2.3.1-3 acl:amd64",
      "/dev/mapper/vg0-lv12               xfs      17017656577 8359922934 8657733643      49% /srv/data12",
  };
  // One vector is refilled on every call. Its views point into the strings in lines, which outlive
  // the loop, unlike BM_SplitFields, which gets a new result from each call.
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      SplitFieldViews(line, fields);
      benchmark::DoNotOptimize(fields.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_SplitFieldViews);

void BM_Trim(benchmark::State& state) {
  const std::string line = "\tManufacturer: Samsung Electronics Co., Ltd.    ";
  for (auto _ : state) benchmark::DoNotOptimize(Trim(line));
}
BENCHMARK(BM_Trim);

// The interface listings' lines, trimmed as the collector hands them over:
// one listing per layout, every line of it, so the lines that match no
// pattern count too.
void BM_ApplyAddressLine(benchmark::State& state) {
  // Static, so the three layouts are built only once for all runs. DenseRange(0, 2) picks one
  // layout per run through range(0).
  static const std::vector<std::vector<std::string>> kLayouts = {
      {"eth0      Link encap:Ethernet  HWaddr 00:1E:68:2F:85:D8",
       "inet addr:10.202.0.31  Bcast:0.0.0.0  Mask:255.255.252.0", "inet6 addr: fe80::21e:68ff:fe2f:85d8/64 Scope:Link",
       "UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1",
       "RX packets:520759581 errors:0 dropped:0 overruns:0 frame:0",
       "TX packets:371725829 errors:0 dropped:0 overruns:0 carrier:0", "collisions:0 txqueuelen:0",
       "RX bytes:482963442899 (449.7 GiB)  TX bytes:502934726512 (468.3 GiB)"},
      {"em1: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
       "inet 10.1.65.145  netmask 255.255.0.0  broadcast 10.1.255.255",
       "inet6 fe80::223:aeff:fe8c:33b6  prefixlen 64  scopeid 0x20<link>",
       "ether 00:23:ae:8c:33:b6  txqueuelen 1000  (Ethernet)", "RX packets 4634814  bytes 4923336168 (4.5 GiB)",
       "RX errors 0  dropped 0  overruns 0  frame 0", "TX packets 1736369  bytes 1125167322 (1.0 GiB)",
       "TX errors 0  dropped 0 overruns 0  carrier 0  collisions 0"},
      {"2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 1000",
       "link/ether e4:11:5b:ed:36:0c brd ff:ff:ff:ff:ff:ff",
       "inet 10.10.220.100/24 brd 10.10.220.255 scope global eth0", "valid_lft forever preferred_lft forever",
       "inet6 fe80::e611:5bff:feed:360c/64 scope link", "valid_lft forever preferred_lft forever"},
  };
  const std::vector<std::string>& lines = kLayouts[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    // A new adapter each iteration, so values applied in one pass do not carry into the next.
    NetworkAdapterInfo adapter;
    for (const std::string& line : lines) ApplyAddressLine(line, adapter);
    benchmark::DoNotOptimize(adapter);
  }
  // Items per pass are the layout's line count: 8, 8 and 6.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  // Labels the three runs with the layout they use, matching the order of kLayouts.
  state.SetLabel(state.range(0) == 0 ? "old ifconfig" : state.range(0) == 1 ? "new ifconfig" : "ip addr");
}
BENCHMARK(BM_ApplyAddressLine)->DenseRange(0, 2);

void BM_ExtractVersionDigits(benchmark::State& state) {
  const std::string line = "Red Hat Enterprise Linux Server release 6.2 (Santiago)";
  for (auto _ : state) benchmark::DoNotOptimize(ExtractVersionDigits(line));
}
BENCHMARK(BM_ExtractVersionDigits);

}  // namespace
}  // namespace dornaset::bench
