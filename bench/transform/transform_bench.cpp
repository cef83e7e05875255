// inverse_dct at 512, 1024 and 2048 points against FFTW's in-place
// single-precision REDFT01 (FFTW_MEASURE), and for context FFTW's n/2-point
// complex FFTW_BACKWARD transform between our own three passes. Every
// iteration first copies the same spectrum into the work buffer (the
// transforms are in place); the copy is timed alone as "copy".
//
// After the usual table, one summary line per length:
//   idct N: tarqa X ns, fftw-redft01 Y ns, ratio X/Y
//
// By default each benchmark runs 15 repetitions, interleaved at random with
// the others, and the summary uses the fastest repetition of each (the
// machine is shared; see recording_reporter). Google Benchmark flags given
// on the command line take precedence.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "transform/cfft.h"
#include "transform/dct_passes.h"
#include "transform/inverse_dct.h"
#include "transform/transform_table.h"

namespace {

const std::uint32_t lengths[] = {512, 1024, 2048};

// A decoded-like spectrum: quantised values that shrink with frequency.
std::vector<float> spectrum(std::uint32_t n) {
    std::mt19937 rng(n);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<float> v(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        v[j] = std::round(value(rng) * 3000.0f / (1.0f + j / 64.0f)) * 1.1651987f;
    }
    return v;
}

// A SIMD-aligned work buffer from FFTW's allocator, used by every contender.
struct work_buffer {
    explicit work_buffer(std::uint32_t n) : data(fftwf_alloc_real(n)) {}
    ~work_buffer() { fftwf_free(data); }
    work_buffer(const work_buffer &) = delete;
    work_buffer &operator=(const work_buffer &) = delete;
    float *data;
};

void copy_only(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = spectrum(n);
    work_buffer work(n);
    for (auto _ : state) {
        std::memcpy(work.data, input.data(), n * sizeof(float));
        benchmark::DoNotOptimize(work.data);
        benchmark::ClobberMemory();
    }
}

void tarqa_idct(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = spectrum(n);
    work_buffer work(n);
    for (auto _ : state) {
        std::memcpy(work.data, input.data(), n * sizeof(float));
        inverse_dct(work.data, n, TRANSFORM_COS_COUNT, transform_table);
        benchmark::DoNotOptimize(work.data);
        benchmark::ClobberMemory();
    }
}

void fftw_redft01(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = spectrum(n);
    work_buffer work(n);
    fftwf_plan plan =
        fftwf_plan_r2r_1d(static_cast<int>(n), work.data, work.data, FFTW_REDFT01, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(work.data, input.data(), n * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(work.data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

// Our pre-rotation and split-and-fold sweep around FFTW's complex transform
// with positive exponent (FFTW_BACKWARD), which computes what cfft_plus does.
void fftw_complex_with_our_passes(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = spectrum(n);
    work_buffer work(n);
    auto *points = reinterpret_cast<fftwf_complex *>(work.data);
    fftwf_plan plan =
        fftwf_plan_dft_1d(static_cast<int>(n / 2), points, points, FFTW_BACKWARD, FFTW_MEASURE);
    const float *cosines = transform_table + TRANSFORM_TWIDDLE_COUNT;
    for (auto _ : state) {
        std::memcpy(work.data, input.data(), n * sizeof(float));
        dct_pre_rotate(work.data, n, TRANSFORM_COS_COUNT, cosines);
        fftwf_execute(plan);
        rfft_post_fold(work.data, n, TRANSFORM_COS_COUNT, cosines);
        benchmark::DoNotOptimize(work.data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void tarqa_cfft(benchmark::State &state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = spectrum(n);
    work_buffer work(n);
    for (auto _ : state) {
        std::memcpy(work.data, input.data(), n * sizeof(float));
        cfft_plus(work.data, n, TRANSFORM_TWIDDLE_COUNT, transform_table);
        benchmark::DoNotOptimize(work.data);
        benchmark::ClobberMemory();
    }
}

// Keeps the fastest repetition of every benchmark by name and shows the
// console table of the aggregates (or of the single runs when there are no
// repetitions). The machine is shared: the fastest of several interleaved
// repetitions is the one least disturbed by other work.
class recording_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
                continue;
            }
            const std::string name = run.run_name.str();
            const double ns = run.GetAdjustedRealTime();  // time unit is ns
            auto [it, fresh] = fastest_.emplace(name, ns);
            if (!fresh && ns < it->second) it->second = ns;
        }
        ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
    }

    double time_of(const std::string &name) const {
        const auto it = fastest_.find(name);
        return it == fastest_.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char **argv) {
    using bench_function = void (*)(benchmark::State &);
    const struct {
        const char *name;
        bench_function function;
    } benchmarks[] = {
        {"copy", copy_only},
        {"tarqa_idct", tarqa_idct},
        {"fftw_redft01", fftw_redft01},
        {"fftw_complex_with_our_passes", fftw_complex_with_our_passes},
        {"tarqa_cfft", tarqa_cfft},
    };
    for (const auto &entry : benchmarks) {
        auto *b = benchmark::RegisterBenchmark(entry.name, entry.function);
        for (const std::uint32_t n : lengths) b->Arg(n);
        b->Unit(benchmark::kNanosecond);
    }

    std::vector<char *> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string min_time = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), min_time.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nfastest repetition of each:\n");
    for (const std::uint32_t n : lengths) {
        const std::string arg = "/" + std::to_string(n);
        const double ours = reporter.time_of("tarqa_idct" + arg);
        const double peer = reporter.time_of("fftw_redft01" + arg);
        if (std::isnan(ours) || std::isnan(peer)) continue;  // filtered out
        std::printf("idct %u: tarqa %.0f ns, fftw-redft01 %.0f ns, ratio %.2f\n", n, ours, peer,
                    ours / peer);
    }
    return 0;
}
