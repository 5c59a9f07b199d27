/*
 * Checks that a joint built from a name alone has no parent and no children, and that both its
 * local and global poses are the identity.
 */
#include "body/joint.h"

#include <gtest/gtest.h>

TEST(Joint, NewJointHasNameOnlyAndIdentityPoses) {
    Joint joint("hips");
    EXPECT_EQ(joint.GetName(), "hips");
    EXPECT_TRUE(joint.parentName.empty());
    EXPECT_TRUE(joint.children.empty());
    EXPECT_EQ(joint.GetLocalPose().GetTransform(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(joint.GetGlobalPose().GetTransform(), Eigen::Matrix4d::Identity());
}
