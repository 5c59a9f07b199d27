// Per-sample cost of the gradient-descent filter and the bias estimator, and
// the reading speed of an IMU recording. The counter "allocations" counts the
// heap allocations of 10000 further samples run outside the timed loop (the
// benchmark library allocates inside it); it must stay 0.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/gradient_descent_filter.h"
#include "tools/imu_reader.h"
#include "tools/online_bias_estimator.h"

static std::atomic<long long> allocationCount{0};

// Counting replacements of the global allocation functions. GCC cannot see
// that the matching new below takes its memory from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Times one step a benchmark iteration, then counts the heap allocations of
// 10000 further steps run outside the timed loop.
template <typename Step>
static void TimeStepAndCountAllocations(benchmark::State& state, Step&& step) {
    for (auto _ : state)
        step();
    const long long allocationsBefore = allocationCount.load();
    for (int i = 0; i < 10000; i++)
        step();
    const long long allocations = allocationCount.load() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocations"] = static_cast<double>(allocations);
}

static std::vector<ImuData> MovingSamples(int count) {
    std::mt19937 engine(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<ImuData> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        const double t = i * 0.005;
        samples[i].time = t;
        samples[i].gyro = Eigen::Vector3d(0.4 * std::cos(t), 0.3 * std::sin(1.3 * t), 0.2) +
                          Eigen::Vector3d(noise(engine), noise(engine), noise(engine));
        samples[i].acc = Eigen::Vector3d(0.5 * std::sin(t), -0.4, 9.7) +
                         Eigen::Vector3d(noise(engine), noise(engine), noise(engine));
    }
    return samples;
}

static void BM_GradientDescentFilterUpdate(benchmark::State& state) {
    const std::vector<ImuData> samples = MovingSamples(4096);
    GradientDescentFilter filter(Eigen::Vector3d(0.001, 0, 0), Eigen::Vector3d::Zero(), 0.1);
    filter.Initialize(0.0, Eigen::Quaterniond::Identity(), samples[0]);
    std::size_t next = 1;
    double timeOffset = 0.0;
    auto step = [&] {
        ImuData sample = samples[next];
        sample.time += timeOffset;
        filter.Update(sample);
        if (++next == samples.size()) {
            next = 0;
            timeOffset += samples.back().time + 0.005;
        }
    };
    TimeStepAndCountAllocations(state, step);
    benchmark::DoNotOptimize(filter.fusedQuaternion);
}
BENCHMARK(BM_GradientDescentFilterUpdate);

// Readings that pass the mean test and fail only the RMS limit, after both
// passes over the window: the full cost of a sample, and no estimate ever
// converges, so no log file is touched.
static void BM_OnlineBiasEstimatorAddSample(benchmark::State& state) {
    std::vector<ImuData> samples = MovingSamples(4096);
    for (ImuData& sample : samples)
        sample.gyro *= 0.01;
    std::streambuf* console = std::cout.rdbuf(nullptr);
    OnlineBiasEstimator estimator(1.0f, 0.0f);
    std::cout.rdbuf(console);
    std::size_t next = 0;
    auto step = [&] {
        estimator.AddSample(samples[next]);
        if (++next == samples.size())
            next = 0;
    };
    TimeStepAndCountAllocations(state, step);
    benchmark::DoNotOptimize(estimator.IsStatic());
}
BENCHMARK(BM_OnlineBiasEstimatorAddSample);

// A recording of the usual shape (separated, with magnetometer, about 80
// characters a line), 200000 lines, read from the page cache.
static void BM_LoadImuData(benchmark::State& state) {
    const char* const path = "bench_imu_recording.csv";
    std::size_t bytes = 0;
    {
        std::FILE* file = std::fopen(path, "wb");
        std::mt19937 engine(2);
        std::uniform_real_distribution<double> value(-20.0, 20.0);
        bytes += std::fprintf(file, "time,gx,gy,gz,ax,ay,az,mx,my,mz\n");
        for (int i = 0; i < 200000; i++) {
            bytes += std::fprintf(file, "%.3f,%.6f,%.6f,%.6f,%.5f,%.5f,%.5f,%.3f,%.3f,%.3f\n", i * 0.005,
                                  value(engine) * 0.1, value(engine) * 0.1, value(engine) * 0.1, value(engine),
                                  value(engine), value(engine), value(engine) * 3, value(engine) * 3,
                                  value(engine) * 3);
        }
        std::fclose(file);
    }
    std::vector<ImuData> samples;
    std::streambuf* console = std::cout.rdbuf(nullptr);
    for (auto _ : state) {
        LoadImuData(path, samples, 1.0, 9.81, true, true);
        benchmark::DoNotOptimize(samples.data());
    }
    std::cout.rdbuf(console);
    std::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["line_bytes"] = static_cast<double>(bytes) / 200001;
}
BENCHMARK(BM_LoadImuData)->Unit(benchmark::kMillisecond);
