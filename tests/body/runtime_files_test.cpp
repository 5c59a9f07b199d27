// The run-time files shipped in the repository root, read the way start-up
// reads them.

#include "body/human_model.h"
#include "body/obj_mesh.h"
#include "body/player_measures.h"
#include "body/skeleton.h"

#include <memory>

#include <gtest/gtest.h>

#include "measure_values.h"

namespace {

const std::string kRoot = PELMORA_SOURCE_DIR;

std::unique_ptr<Skeleton> BuildDefaultSkeleton() {
    PlayerMeasures measures;
    EXPECT_TRUE(LoadPlayerMeasures(kRoot + "/player_config.json", measures));
    nlohmann::json model;
    EXPECT_TRUE(BuildHumanModel(kRoot + "/default_human_joints.json", measures, model));
    testing::internal::CaptureStdout();
    auto skeleton = std::make_unique<Skeleton>(model);
    testing::internal::GetCapturedStdout();
    return skeleton;
}

std::vector<std::string> AncestorsOf(const Skeleton& skeleton, const std::string& name) {
    std::vector<std::string> chain;
    std::string current = skeleton.joints.at(name)->parentName;
    while (!current.empty()) {
        chain.push_back(current);
        current = skeleton.joints.at(current)->parentName;
    }
    return chain;
}

TEST(RuntimeFiles, PlayerConfigHoldsTheDefaults) {
    PlayerMeasures loaded = MeasuresAllSetTo(0.0f);
    ASSERT_TRUE(LoadPlayerMeasures(kRoot + "/player_config.json", loaded));
    EXPECT_EQ(MeasureValues(loaded), MeasureValues(PlayerMeasures()));
}

TEST(RuntimeFiles, JointTemplateBuildsTheHumanSkeleton) {
    const auto skeleton = BuildDefaultSkeleton();
    EXPECT_EQ(skeleton->joints.size(), 23u);
    EXPECT_EQ(skeleton->sortedJoints.size(), 23u);  // every joint hangs below root
    EXPECT_EQ(skeleton->bones.size(), 21u);         // all but root and its one child end a bone

    // joints the tracker slots bind to
    for (const char* name : {"neck", "left_carpus", "right_carpus", "hips", "left_hip", "right_hip", "left_knee",
                             "right_knee", "left_ankle", "right_ankle", "chest"})
        EXPECT_EQ(skeleton->joints.count(name), 1u) << name;

    using Chain = std::vector<std::string>;
    EXPECT_EQ(AncestorsOf(*skeleton, "head"), (Chain{"neck", "upper_chest", "chest", "spine", "hips", "root"}));
    EXPECT_EQ(AncestorsOf(*skeleton, "left_carpus"),
              (Chain{"left_elbow", "left_shoulder", "left_collar", "upper_chest", "chest", "spine", "hips", "root"}));
    EXPECT_EQ(AncestorsOf(*skeleton, "right_toe"), (Chain{"right_ankle", "right_knee", "right_hip", "hips", "root"}));

    // rest pose: feet under the hips, arms out sideways, the head on top
    auto position = [&](const char* name) { return skeleton->joints.at(name)->GetGlobalPose().GetTranslation(); };
    EXPECT_NEAR(position("head").z(), 1.53, 1e-6);
    EXPECT_NEAR(position("left_carpus").y(), 0.785, 1e-6);
    EXPECT_NEAR(position("right_ankle").y(), -0.07, 1e-6);
    EXPECT_NEAR(position("left_toe").x(), 0.15, 1e-6);
}

TEST(RuntimeFiles, TemplatesOwnRestPoseIsTheDefaultBody) {
    // The template alone is a usable skeleton configuration too.
    testing::internal::CaptureStdout();
    Skeleton fromTemplate(kRoot + "/default_human_joints.json");
    testing::internal::GetCapturedStdout();
    const auto built = BuildDefaultSkeleton();
    for (const auto& [name, joint] : built->joints) {
        const Eigen::Vector3d a = joint->GetGlobalPose().GetTranslation();
        const Eigen::Vector3d b = fromTemplate.joints.at(name)->GetGlobalPose().GetTranslation();
        EXPECT_LT((a - b).norm(), 1e-6) << name;
    }
}

TEST(RuntimeFiles, HeadsetMeshIsAModestValidMesh) {
    VertexMatrix vertices;
    FaceMatrix faces;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadObjMesh(kRoot + "/assets/generic_hmd.obj", vertices, faces));
    testing::internal::GetCapturedStdout();
    EXPECT_GT(faces.rows(), 100);
    EXPECT_LT(vertices.rows(), 2000);
    EXPECT_GE(faces.minCoeff(), 0);
    EXPECT_LT(faces.maxCoeff(), vertices.rows());
    // head-sized: a visor about 19 cm wide, the strap round the back
    const Eigen::RowVector3f extent = vertices.colwise().maxCoeff() - vertices.colwise().minCoeff();
    EXPECT_GT(extent.x(), 0.15f);
    EXPECT_LT(extent.x(), 0.30f);
    EXPECT_GT(extent.z(), 0.15f);
    EXPECT_LT(extent.z(), 0.40f);
    // the visor is in front (towards -z)
    EXPECT_LT(vertices.col(2).minCoeff(), -0.08f);
}

}  // namespace
