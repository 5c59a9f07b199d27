// The per-frame skeleton drive on the human model: one SetRotations with the
// tracked joints, then one SetRootPosition.

#include "body/human_model.h"
#include "body/player_measures.h"
#include "body/skeleton.h"

#include <iostream>
#include <memory>
#include <sstream>

#include <benchmark/benchmark.h>

static std::unique_ptr<Skeleton> BuildHumanSkeleton() {
    PlayerMeasures measures;
    nlohmann::json model;
    if (!BuildHumanModel(std::string(PELMORA_SOURCE_DIR) + "/default_human_joints.json", measures, model))
        return nullptr;
    // construction prints its summary; keep the benchmark output readable
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    auto skeleton = std::make_unique<Skeleton>(model);
    std::cout.rdbuf(saved);
    return skeleton;
}

static JointRotationMap TrackedJointRotations(double angle) {
    JointRotationMap rotations;
    const char* tracked[] = {"neck", "left_carpus", "right_carpus", "hips", "left_hip", "right_hip",
                             "left_knee", "right_knee", "left_ankle", "right_ankle", "chest"};
    int i = 0;
    for (const char* name : tracked) {
        const Eigen::Vector3d axis = Eigen::Vector3d(1.0, 0.5 * i, -0.25 * i).normalized();
        rotations[name] = Eigen::AngleAxisd(angle + 0.1 * i, axis).toRotationMatrix();
        i++;
    }
    return rotations;
}

static void BM_SkeletonSetRotations(benchmark::State& state) {
    auto skeleton = BuildHumanSkeleton();
    if (!skeleton) {
        state.SkipWithError("joint template not found");
        return;
    }
    const JointRotationMap a = TrackedJointRotations(0.2);
    const JointRotationMap b = TrackedJointRotations(-0.3);
    bool flip = false;
    for (auto _ : state) {
        skeleton->SetRotations(flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(skeleton->joints.at("left_toe")->globalPose);
    }
}
BENCHMARK(BM_SkeletonSetRotations);

static void BM_SkeletonSetRootPosition(benchmark::State& state) {
    auto skeleton = BuildHumanSkeleton();
    if (!skeleton) {
        state.SkipWithError("joint template not found");
        return;
    }
    skeleton->SetRotations(TrackedJointRotations(0.2));
    double z = 0.0;
    for (auto _ : state) {
        z += 1e-6;
        skeleton->SetRootPosition(Eigen::Vector3d(0.1, -0.2, z));
        benchmark::DoNotOptimize(skeleton->joints.at("left_toe")->globalPose);
    }
}
BENCHMARK(BM_SkeletonSetRootPosition);
