#pragma once

#include <map>
#include <string>

#include "body/pose.h"
#include "body/skeleton.h"

// Every joint's two poses copied out by name.
struct SkeletonPoses {
    std::map<std::string, Pose> globalPoses;
    std::map<std::string, Pose> localPoses;
};

// Inserts or overwrites one entry per joint; entries under other names stay.
void CollectJointPoses(const Skeleton& skeleton, SkeletonPoses& poses);
