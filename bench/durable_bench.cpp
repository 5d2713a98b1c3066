// What durable writes cost on the disk the benchmark runs on, in wall time: a drop file
// replaced beside itself and renamed (synced, then its folder synced), and one game record
// rewritten in place (synced). Also the ANSI probe while a caller pastes a megabyte, in CPU
// time: the caller's input is bounded and taken in constant time per byte.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/dos/dos_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"

namespace {

using namespace testing_support;

void BM_ReplaceDropFile(benchmark::State& state) {
  TempDir dir;
  const platform::DosFiles files({{"LINTEL_DRIVE_C", dir.path().string()}}, dir.path().string());
  const std::vector<std::string> lines = SampleDoorSys();
  files.ReplaceText("C:\\DOOR.SYS", lines);
  for (auto _ : state) files.ReplaceText("C:\\DOOR.SYS", lines);
}

void BM_RecordWrite(benchmark::State& state) {
  TempDir dir;
  const platform::DosFiles files({{"LINTEL_DRIVE_C", dir.path().string()}}, dir.path().string());
  const std::vector<uint8_t> record(126, 'r');
  auto file =
      files.OpenRecords("C:\\TWDATA.DAT", record.size(), platform::RecordAccess::kReadWrite);
  for (int64_t r = 1; r <= 152; ++r) file->Write(r, record);
  int64_t next = 0;
  for (auto _ : state) file->Write(next++ % 152 + 1, record);
}

void BM_ProbeUnderAPaste(benchmark::State& state) {
  const std::string paste(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    state.PauseTiming();
    DoorFixture fixture;
    lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
    door.call.ComPort = 1;
    door.call.ConnectSpeed = "2400";
    int16_t irq = 0;
    lintel::SerialOpen(door, 1, irq, 8, 0, 0, 3, 0);
    fixture.line.Arrive(paste, 5);
    state.ResumeTiming();
    lintel::DetectAnsi(door);
  }
}

}  // namespace

BENCHMARK(BM_ReplaceDropFile)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeUnderAPaste)->Arg(1 << 20)->Arg(3 << 20)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
