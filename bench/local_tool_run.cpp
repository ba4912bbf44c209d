// One FFmpeg encode of at least 5 s, run through call_local_tool (bridge, dispatcher, task
// pool, conversion job, log streaming to the window) and run directly (spawn, drain, wait),
// side by side in one run. The target is a ratio within 3%.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "conversion_jobs/commands.hpp"
#include "conversion_jobs/registry.hpp"
#include "conversion_jobs/install.hpp"
#include "platform/pipe_reader.hpp"
#include "platform/process.hpp"
#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

namespace {

using vxl::Json;

// Both benchmarks run exactly these arguments. 1000 seconds of generated tone are encoded on one
// thread and discarded by the null muxer, so neither input nor output files affect the time.
const std::vector<std::string> kArgs = {"-hide_banner",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:duration=1000",
                                        "-c:a",
                                        "libmp3lame",
                                        "-b:a",
                                        "192k",
                                        "-threads",
                                        "1",
                                        "-f",
                                        "null",
                                        "-"};

// The baseline: spawns FFmpeg, drains both of its pipes while it runs, and waits for its exit.
void BM_Direct(benchmark::State& state) {
  for (auto _ : state) {
    vxl::platform::SpawnOptions options{.program = "ffmpeg", .args = kArgs};
    options.out = vxl::platform::Output::pipe();
    options.err = vxl::platform::Output::pipe();
    auto spawned = vxl::platform::spawn(options);
    if (!spawned) {
      state.SkipWithError(spawned.error().c_str());
      return;
    }
    // Both readers must exist before the wait below. A child that fills a pipe nobody reads blocks
    // on its write and would never exit.
    vxl::platform::PipeReader out(std::move(spawned->out), 65536);
    vxl::platform::PipeReader err(std::move(spawned->err), 1024);
    // Stays empty while the child runs; each turn of the loop waits up to 20 ms for the exit
    // status.
    std::optional<vxl::platform::ExitStatus> status;
    while (!status) status = spawned->child.wait_for(std::chrono::milliseconds(20)).value_or(std::nullopt);
    benchmark::DoNotOptimize(out.join());
    benchmark::DoNotOptimize(err.join());
    spawned->child.reap();
  }
}

// The shell, backend and command table are set up before the timed loop, so only the call itself
// is measured.
void BM_CallLocalTool(benchmark::State& state) {
  vxl::shell::Shell shell{vxl::shell::Shell::Options{"key", "vxl://localhost", {}}};
  auto backend = std::make_unique<vxl::shell::HeadlessBackend>(shell);
  // Ownership moves to the shell on the next line; this pointer stays usable because the shell
  // outlives the loop.
  auto* headless = backend.get();
  shell.set_backend(std::move(backend));
  vxl::conversion_jobs::install(shell);
  vxl::shell::CommandTable table;
  vxl::conversion_jobs::register_conversion_jobs_commands(table);
  shell.set_invoke_handler([&](vxl::shell::App& app, vxl::shell::Invocation invocation) {
    return vxl::shell::dispatch(app, table, std::move(invocation));
  });
  vxl::shell::WindowConfig definition;
  definition.label = "main";
  (void)headless->build(definition);
  int run = 0;
  for (auto _ : state) {
    // A new id for each iteration (bench-1, bench-2, ...), used for begin, call and finish alike.
    auto id = fmt::format("bench-{}", ++run);
    (void)vxl::conversion_jobs::begin_conversion("main", id);
    // The answer callback writes both flags by reference. They outlive it because the loop below
    // does not end before it has run.
    bool answered = false;
    bool ok = false;
    // The key has to equal the one given to the shell's options above.
    Json message = {{"cmd", "call_local_tool"},
                    {"key", "key"},
                    {"args", {{"tool", "ffmpeg"}, {"args", kArgs}, {"manualToolPath", ""}, {"conversionId", id}}}};
    shell.bridge_message("main", "vxl://localhost/index.html", message.dump(), [&](const vxl::Result<Json>& answer) {
      answered = true;
      ok = answer.has_value();
    });
    // The page's side: the main queue delivers log lines and then the answer.
    while (!answered) {
      // Nothing else runs the main queue here, so this thread must drain it. The 2 ms sleep
      // between drains can delay the answer by about that much, some 0.04% of a 5 s encode.
      shell.main_queue().drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    (void)vxl::conversion_jobs::finish_conversion("main", id);
    if (!ok) {
      state.SkipWithError("call_local_tool failed");
      return;
    }
    state.counters["log_lines"] = static_cast<double>(headless->delivered().size());
    // Empties the list so that the next iteration's count starts from zero.
    headless->clear_delivered();
  }
}

// The encoding happens in a child process, so the benchmark thread's own processor time would miss
// it; hence real time. The iteration count is fixed because each run takes seconds.
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CallLocalTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
