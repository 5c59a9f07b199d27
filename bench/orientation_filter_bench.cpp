// Cost per sample of the orientation filter. The inputs alternate 2 s of
// rest (where the bias update with its 3x3 inverse runs every sample) with
// 2 s of turning (where, with the default flags, it does not), so the
// figures average both paths; the motion-bias variants run the full bias
// update on every sample, the most expensive path.

#include "tools/orientation_filter.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// 0.01 s per sample is 100 Hz, so each 2 s phase of the inputs is 200 samples; the same step is
// handed to every filter so that input time and filter time agree.
const double kSampleTime = 0.01;

// Three flat arrays, each holding three doubles per sample; sample i starts at index 3 * i in all
// of them.
struct Inputs {
    std::vector<double> gyro, acc, mag;
    int count = 0;
};

Inputs MakeInputs(int count) {
    Inputs in;
    in.count = count;
    in.gyro.resize(3 * std::size_t(count));
    in.acc.resize(3 * std::size_t(count));
    in.mag.resize(3 * std::size_t(count));
    // A fixed seed, so every run and every benchmark gets the same noise.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    double angle = 0;
    for (int i = 0; i < count; i++) {
        const double t = i * kSampleTime;
        // Even 2 s blocks are rest and odd ones are turning: t = 2.5 gives int(1.25) = 1, which is
        // odd, so moving; t = 4.1 gives 2, so rest.
        const bool moving = int(t / 2) % 2 == 1;
        const double rate = moving ? 1.5 * std::sin(2.0 * t) : 0.0;
        // The heading is the integral of the yaw rate, which the magnetometer reading below
        // follows.
        angle += rate * kSampleTime;
        const double tilt = moving ? 0.3 * std::sin(1.3 * t) : 0.0;
        double* g = &in.gyro[3 * std::size_t(i)];
        double* a = &in.acc[3 * std::size_t(i)];
        double* m = &in.mag[3 * std::size_t(i)];
        // A constant 0.005 offset on x in both phases, so at rest the x gyro mean is 0.005 and not
        // zero.
        g[0] = 0.003 * noise(rng) + 0.005;
        // The derivative of the tilt below: d/dt of 0.3 sin(1.3 t) is 0.3 * 1.3 = 0.39 cos(1.3 t).
        g[1] = (moving ? 0.39 * std::cos(1.3 * t) : 0.0) + 0.003 * noise(rng);
        g[2] = rate + 0.003 * noise(rng);
        // Gravity of 9.81 tipped by the tilt angle in the x-z plane, plus noise.
        a[0] = -9.81 * std::sin(tilt) + 0.05 * noise(rng);
        a[1] = 0.05 * noise(rng);
        a[2] = 9.81 * std::cos(tilt) + 0.05 * noise(rng);
        // A field of 25 in the horizontal plane that turns with the heading, over a fixed vertical
        // part of -43.3.
        m[0] = 25 * std::sin(angle) + 0.5 * noise(rng);
        m[1] = 25 * std::cos(angle) + 0.5 * noise(rng);
        m[2] = -43.3 + 0.5 * noise(rng);
    }
    return in;
}

// Only the motion-bias flag differs from the default parameters.
OrientationFilterParams ParamsFor(bool motionBias) {
    OrientationFilterParams p;
    p.motionBiasEstimationEnabled = motionBias;
    return p;
}

void BM_UpdateNineAxis(benchmark::State& state) {
    // 8000 samples is 80 s, twenty rest-and-turn cycles.
    const Inputs in = MakeInputs(8000);
    OrientationFilter f(ParamsFor(state.range(0) != 0), kSampleTime);
    int i = 0;
    for (auto _ : state) {
        const std::size_t k = 3 * std::size_t(i);
        f.Update(&in.gyro[k], &in.acc[k], &in.mag[k]);
        benchmark::DoNotOptimize(f.GetState().headingDelta);
        // Restarts at sample 0 after the last one while the filter keeps its state, so the timing
        // can run for any number of iterations.
        if (++i == in.count)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateNineAxis)->ArgName("motionBias")->Arg(0)->Arg(1);

void BM_UpdateSixAxis(benchmark::State& state) {
    const Inputs in = MakeInputs(8000);
    OrientationFilter f(ParamsFor(state.range(0) != 0), kSampleTime);
    int i = 0;
    for (auto _ : state) {
        const std::size_t k = 3 * std::size_t(i);
        f.Update(&in.gyro[k], &in.acc[k]);
        benchmark::DoNotOptimize(f.GetState().accQuaternion[0]);
        if (++i == in.count)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateSixAxis)->ArgName("motionBias")->Arg(0)->Arg(1);

// 100,000 samples per batch with every output filled; the per-sample time
// is the counter per_sample (seconds, SI prefix).
void BM_UpdateBatch(benchmark::State& state) {
    const int count = 100000;
    const Inputs in = MakeInputs(count);
    const bool withMag = state.range(0) != 0;
    // Four values per sample for quaternions, three for bias, one for the heading delta and sigma.
    std::vector<double> q6(4 * std::size_t(count)), q9(4 * std::size_t(count)), delta(count),
        bias(3 * std::size_t(count)), sigma(count);
    // unique_ptr<bool[]> because std::vector<bool> is packed and has no bool* data().
    std::unique_ptr<bool[]> rest(new bool[count]), disturbed(new bool[count]);
    for (auto _ : state) {
        // A new filter per iteration, so every batch starts from the same state; its construction
        // is inside the timing.
        OrientationFilter f(kSampleTime);
        f.UpdateBatch(in.gyro.data(), in.acc.data(), withMag ? in.mag.data() : nullptr, count, q6.data(),
                      withMag ? q9.data() : nullptr, delta.data(), bias.data(), sigma.data(), rest.get(),
                      disturbed.get());
        benchmark::DoNotOptimize(q6.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // kIsIterationInvariantRate turns count into samples per second over all iterations, and
    // kInvert makes it seconds per sample.
    state.counters["per_sample"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateBatch)->ArgName("withMag")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
