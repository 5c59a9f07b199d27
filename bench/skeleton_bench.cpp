// The per-frame skeleton drive on the human model: one SetRotations with the
// tracked joints, then one SetRootPosition. Then the reading of long chains.

#include "body/hierarchy_links.h"
#include "body/human_model.h"
#include "body/player_measures.h"
#include "body/skeleton.h"

#include <fstream>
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

// ---- Reading long chains: the hierarchy check and every walk of the tree
// take time linear in the number of joints. ----

// root -> j1 -> ... -> jN along x; the hierarchy is listed from the far end,
// the order in which walking up the ancestors for every link costs most.
static nlohmann::json ChainDocument(int length) {
    nlohmann::json document;
    nlohmann::json& names = document["joints"];
    nlohmann::json& hierarchy = document["hierarchy"];
    nlohmann::json& restPose = document["rest_pose"];
    names.push_back("root");
    restPose["root"] = {0, 0, 0};
    hierarchy = nlohmann::json::array();
    for (int i = 1; i <= length; i++) {
        const std::string name = "j" + std::to_string(i);
        names.push_back(name);
        restPose[name] = {0.001 * i, 0, 0};
    }
    for (int i = length - 1; i >= 1; i--)
        hierarchy.push_back({{"name", "j" + std::to_string(i)}, {"children", {"j" + std::to_string(i + 1)}}});
    hierarchy.push_back({{"name", "root"}, {"children", {"j1"}}});
    return document;
}

// The whole construction, its summary written to a file as the program
// writes it to the console (a flush per line), and the release.
static void BM_SkeletonReadChain(benchmark::State& state) {
    const nlohmann::json document = ChainDocument(static_cast<int>(state.range(0)));
    std::ofstream sink("/dev/null");
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        auto skeleton = std::make_unique<Skeleton>(document);
        benchmark::DoNotOptimize(skeleton->sortedJoints.back());
    }
    std::cout.rdbuf(saved);
    state.SetComplexityN(state.range(0));
}
// Past the sizes that fit in the caches, three times the joints take about
// three times as long.
BENCHMARK(BM_SkeletonReadChain)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity();

// The rejection of a loop through the whole chain: the links are checked as
// the reader meets them, the last one closes the loop. (The reader itself
// ends the process there, so the check is measured on its own.)
static void BM_HierarchyLinksLoopThroughChain(benchmark::State& state) {
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        HierarchyLinks links(length + 1);
        for (std::size_t i = length - 1; i >= 1; i--)
            links.Link(i, i + 1);
        const HierarchyLinks::Result closing = links.Link(length, 1);
        if (closing != HierarchyLinks::Result::Loop)
            state.SkipWithError("the loop was not found");
        benchmark::DoNotOptimize(closing);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HierarchyLinksLoopThroughChain)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity();
