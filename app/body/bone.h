#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

#include "body/joint.h"
#include "body/mesh_types.h"
#include "body/pose.h"

// The rigid link from a parent joint to one of its children, with the mesh
// drawn for it. Length, direction and mesh are fixed when the bone is made:
// the skeleton never changes local translations afterwards, and the mesh
// follows the body through the parent joint's global pose.
class Bone {
public:
    Bone(const std::string& boneName, std::shared_ptr<Joint> parentJoint, std::shared_ptr<Joint> childJoint);

    void CreateMesh();
    Pose GetGlobalPose() const { return parent->GetGlobalPose(); }

    std::string name;
    std::shared_ptr<Joint> parent;
    std::shared_ptr<Joint> child;
    float length = 0.0f;
    Eigen::Vector3f direction = Eigen::Vector3f::Zero();
    VertexMatrix vertices;
    FaceMatrix faces;
};
