// What spreading the work over threads gains, in real time, on one thread and on every core:
//   ExportPngs/<sample>/<effort>/threads:T: wsatool export of a bundled sample to a PNG a frame
//       (ExportFile, into a scratch folder, replacing the files), the frames on T threads; at
//       the maximum effort the wheel sample's first 16 frames
//   Make/<kind>/threads:T: the 100 frames of a generated 320 x 200 animation encoded into a WSA
//       file (WriteWsa), on T threads as wsatool make runs them
// The run on every core has the counter `speedup`: the time on one thread over its own.
#include "anim/wsa_writer.h"
#include "codec/generated_animations.h"
#include "export_jobs.h"
#include "export_plan.h"
#include "image/threads.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

using vorn::testing::AnimationKind;

// Seconds a run on one thread took, by the benchmark's name without its thread count.
std::map<std::string, double>& OneThread()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times `run` in real time and records the speedup of `threads` over one thread.
template <class Run>
void Timed(benchmark::State& state, const std::string& name, unsigned int threads, Run run)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double each = total / static_cast<double>(state.iterations());
    if (threads == 1)
        OneThread()[name] = each;
    else if (OneThread().count(name))
        state.counters["speedup"] = OneThread()[name] / each;
}

// A folder for the exports' files, removed when the program ends.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char name[] = "/tmp/vorn-threads-bench-XXXXXX";
        if (!mkdtemp(name)) {
            std::perror("threads_bench: a scratch folder");
            std::abort();
        }
        path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string path;
};

void BM_ExportPngs(benchmark::State& state, std::string sample, vorn::PngEffort effort,
                   unsigned int threads)
{
    static const ScratchFolder scratch;
    const std::string& folder = scratch.path;
    wsatool::ExportOptions o;
    o.files = {VORN_SOURCE_DIR "/samples/" + sample + ".wsa"};
    o.out = folder + "/";
    o.haveOut = true;
    o.format = "png";
    o.force = true;
    o.pngEffort = effort;
    if (effort == vorn::PngEffort::Max)
        o.last = 15;
    wsatool::ExportPlan plan;
    std::string problem;
    if (!wsatool::PlanExport(o, &plan, &problem) || plan.jobs.size() != 1) {
        std::fprintf(stderr, "threads_bench: cannot plan the export: %s\n", problem.c_str());
        std::abort();
    }
    const std::string name = sample + (effort == vorn::PngEffort::Max ? "/max" : "/normal");
    Timed(state, "ExportPngs/" + name, threads, [&] {
        std::string messages;
        const wsatool::ExportOutcome outcome =
            wsatool::ExportFile(o, plan.jobs[0], threads, &messages);
        if (outcome != wsatool::ExportOutcome::Converted) {
            std::fprintf(stderr, "threads_bench: the export failed:\n%s", messages.c_str());
            std::abort();
        }
    });
}

void BM_Make(benchmark::State& state, AnimationKind kind, unsigned int threads)
{
    const auto anim = vorn::testing::GenerateAnimation(kind, 320, 200, 100);
    vorn::WsaWriteOptions options;
    options.forEachFrame = vorn::FramesOnThreads(threads);
    std::vector<unsigned char> wsa;
    std::string problem;
    Timed(state, std::string("Make/") + vorn::testing::AnimationKindName(kind), threads, [&] {
        if (!vorn::WriteWsa(anim.frames, 320, 200, options, &wsa, &problem)) {
            std::fprintf(stderr, "threads_bench: %s\n", problem.c_str());
            std::abort();
        }
    });
    state.counters["bytes"] = static_cast<double>(wsa.size());
}

const int registered = [] {
    const unsigned int cores = vorn::DefaultThreads();
    std::vector<unsigned int> counts = {1};
    if (cores > 1)
        counts.push_back(cores);
    for (unsigned int t : counts) {
        const std::string threads = "/threads:" + std::to_string(t);
        for (const char* sample : {"ball", "wheel"})
            benchmark::RegisterBenchmark(
                ("ExportPngs/" + std::string(sample) + "/normal" + threads).c_str(), BM_ExportPngs,
                std::string(sample), vorn::PngEffort::Normal, t)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        if (vorn::PngMaxEffortAvailable())
            benchmark::RegisterBenchmark(("ExportPngs/wheel/max" + threads).c_str(), BM_ExportPngs,
                                         std::string("wheel"), vorn::PngEffort::Max, t)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        for (AnimationKind kind : {AnimationKind::SparseMotion, AnimationKind::FullScreenChange,
                                   AnimationKind::ScatteredRuns})
            benchmark::RegisterBenchmark(
                ("Make/" + std::string(vorn::testing::AnimationKindName(kind)) + threads).c_str(),
                BM_Make, kind, t)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace
