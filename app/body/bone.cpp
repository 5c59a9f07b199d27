/*
 * Builds a bone from its two joints, taking length and unit direction from the child's rest
 * translation in double precision before narrowing to float, then making the mesh from them.
 */
#include "body/bone.h"

#include <cmath>

#include "body/bone_mesh.h"

Bone::Bone(const std::string& boneName, std::shared_ptr<Joint> parentJoint, std::shared_ptr<Joint> childJoint)
    : name(boneName), parent(std::move(parentJoint)), child(std::move(childJoint)) {
    // The child's local translation is its rest offset from the parent.
    const Eigen::Vector3d t = child->GetLocalPose().GetTranslation();
    const double squared = t.x() * t.x() + t.y() * t.y() + t.z() * t.z();
    const double norm = std::sqrt(squared);
    length = static_cast<float>(norm);
    // A zero offset keeps the zero vector as direction instead of dividing by zero.
    if (squared > 0.0) {
        direction = Eigen::Vector3f(static_cast<float>(t.x() / norm), static_cast<float>(t.y() / norm),
                                    static_cast<float>(t.z() / norm));
    } else {
        direction = t.cast<float>();
    }
    CreateMesh();
}

void Bone::CreateMesh() { CreateBoneMesh(vertices, faces, length, direction); }
