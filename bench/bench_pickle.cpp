// Reading an IO table as the device service pickles it (protocol 4), against
// CPython's pickle.loads of the same bytes measured in the same run; writing
// it back (protocol 3) against pickle.dumps. Prints ours/CPython; below 1.0
// means we are faster.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "storage/pickle.h"

namespace {

// Holds the pickled table that main reads before any benchmark runs; both benchmarks parse it, so
// it must be filled before RunSpecifiedBenchmarks.
std::string g_data;

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs the Python helper in the given mode and returns all of its standard output; the mode is
// passed unquoted. An empty string comes back if popen fails, and a nonzero exit status ends the
// whole process with 1.
std::string runScript(const std::string& mode, const std::string& path) {
    const std::string cmd = shellQuote(GANTREL_PYTHON) + " " +
                            shellQuote(std::string(GANTREL_SOURCE_DIR) + "/bench/pickle_iotable.py") + " " +
                            mode + " " + shellQuote(path);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    if (pclose(p) != 0) {
        std::cerr << "python3 failed: " << cmd << "\n";
        std::exit(1);
    }
    return out;
}

void BM_IoTableLoads(benchmark::State& state) {
    for (auto _ : state) {
        gantrel::PyValue v = gantrel::pickleLoads(g_data);
        benchmark::DoNotOptimize(v);
    }
    // Counting iterations times the pickle size lets the report show throughput beside time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g_data.size()));
}
BENCHMARK(BM_IoTableLoads)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_IoTableDumps(benchmark::State& state) {
    // Decoded once outside the timed loop, so only pickleDumps is measured.
    const gantrel::PyValue v = gantrel::pickleLoads(g_data);
    for (auto _ : state) {
        std::string out = gantrel::pickleDumps(v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IoTableDumps)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

struct Median {
    double wall = 0;
    double cpu = 0;
};

// Keeps the median of each benchmark, in seconds per iteration.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Only the median aggregate rows are kept; the per-repetition and other aggregate rows
        // pass straight through to the console output.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                // Dividing by the unit's multiplier turns the reported microseconds into seconds,
                // matching the Python figures.
                const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
                medians[r.run_name.function_name] = {r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Median> medians;
};

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("gantrel_bench_iotable_" + std::to_string(::getpid()) + ".pickle");
    runScript("write", path.string());
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        g_data = ss.str();
    }
    std::cout << "IO table pickle (protocol 4): " << g_data.size() << " bytes\n";

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The helper is timed after our benchmarks and before the file is removed; it prints four
    // numbers read in order: loads wall, loads CPU, dumps wall, dumps CPU.
    std::istringstream cpython(runScript("time", path.string()));
    std::filesystem::remove(path);
    Median pyLoads, pyDumps;
    cpython >> pyLoads.wall >> pyLoads.cpu >> pyDumps.wall >> pyDumps.cpu;
    // Process time is the fairer figure on a shared machine; wall clock is
    // shown beside it.
    auto ratio = [&](const char* name, const char* what, const Median& theirs) {
        auto it = reporter.medians.find(name);
        // A benchmark left out by a filter, or CPython figures that stayed zero because reading
        // them failed, skips the line instead of dividing by zero.
        if (it == reporter.medians.end() || theirs.cpu <= 0 || theirs.wall <= 0)
            return;
        const Median& ours = it->second;
        std::printf("%-6s cpu: ours %8.1f us  CPython %8.1f us  ratio ours/CPython %.2f"
                    "   | wall: ours %8.1f us  CPython %8.1f us  ratio %.2f\n",
                    what, ours.cpu * 1e6, theirs.cpu * 1e6, ours.cpu / theirs.cpu, ours.wall * 1e6,
                    theirs.wall * 1e6, ours.wall / theirs.wall);
    };
    ratio("BM_IoTableLoads", "loads", pyLoads);
    ratio("BM_IoTableDumps", "dumps", pyDumps);
    benchmark::Shutdown();
    return 0;
}
