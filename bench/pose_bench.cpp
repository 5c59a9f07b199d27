/*
 * Times composing the inverse of one fixed pose with another (a 0.4 rad turn about z and a -0.2
 * rad turn about y, each with an offset); DoNotOptimize keeps each product.
 */
#include "body/pose.h"

#include <benchmark/benchmark.h>

static void BM_PoseProductAndInverse(benchmark::State& state) {
    Pose a(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()).toRotationMatrix(), Eigen::Vector3d(0.1, 0.2, 0.9));
    Pose b(Eigen::AngleAxisd(-0.2, Eigen::Vector3d::UnitY()).toRotationMatrix(), Eigen::Vector3d(0, 0.1, 0.4));
    for (auto _ : state) {
        Pose c = a.Inverse() * b;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_PoseProductAndInverse);
