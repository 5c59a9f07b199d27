// Derived structure of a skeleton: local poses, the summary, the depth-first
// order and the bones.

#include "body/skeleton.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <locale>
#include <stdexcept>

#include <Eigen/LU>

// Strict lookup: a joint that no hierarchy entry lists as a child has no
// parent, and the caller must hear which joint that is.
const std::shared_ptr<Joint>& Skeleton::ParentOf(const Joint& joint) const {
    auto it = joints.find(joint.parentName);
    if (it == joints.end())
        throw std::out_of_range("Joint without a parent in hierarchy: " + joint.name);
    return it->second;
}

void Skeleton::UpdateLocalPoses(bool rotationOnly) {
    for (auto& [name, joint] : joints) {
        if (name == "root")
            continue;
        const std::shared_ptr<Joint>& parent = ParentOf(*joint);
        if (rotationOnly) {
            const Eigen::Matrix3d parentRotation = parent->globalPose.GetRotation();
            joint->localPose.SetRotation(parentRotation.inverse() * joint->globalPose.GetRotation());
        } else {
            joint->localPose = parent->globalPose.Inverse() * joint->globalPose;
        }
    }
}

// Eigen's default layout of a column vector: one coefficient per line, each
// right-aligned to the width of the widest as the stream prints it. Going
// through Eigen makes a string stream per coefficient, which took most of
// the time to read a long chain; for a stream in its plain number format
// the same text is made here directly.
static void PrintColumn(std::ostream& out, const Eigen::Vector3d& v) {
    const std::ios_base::fmtflags special = std::ios_base::floatfield | std::ios_base::showpos |
                                            std::ios_base::showpoint | std::ios_base::uppercase |
                                            std::ios_base::left | std::ios_base::internal;
    if ((out.flags() & special) != 0 || out.getloc() != std::locale::classic()) {
        out << v;
        return;
    }
    char texts[3][40];
    int lengths[3];
    int width = 0;
    for (int i = 0; i < 3; i++) {
        lengths[i] = std::snprintf(texts[i], sizeof(texts[i]), "%.*g", static_cast<int>(out.precision()), v[i]);
        width = std::max(width, lengths[i]);
    }
    for (int i = 0; i < 3; i++) {
        if (i > 0)
            out << '\n';
        for (int pad = lengths[i]; pad < width; pad++)
            out << ' ';
        out.write(texts[i], lengths[i]);
    }
}

// The summary and the joint list are flushed once each, not after every
// line: for a long chain a write per line cost more than all the rest of
// reading it. Nothing else prints while they are written.
void Skeleton::Print() const {
    for (const auto& [name, joint] : joints) {
        std::cout << "joint: " << name << '\n';
        std::cout << "parent: " << joint->parentName << '\n';
        std::cout << "children: ";
        for (const std::shared_ptr<Joint>& child : joint->children)
            std::cout << child->name << " ";
        std::cout << '\n';
        std::cout << "position: ";
        PrintColumn(std::cout, joint->globalPose.GetTranslation());
        std::cout << "\n\n";
    }
    std::cout.flush();
}

void Skeleton::SortJoints() {
    sortedJoints.clear();
    CollectDepthFirst(root);
    std::cout << "the sorted joints in depth first order: " << '\n';
    for (const std::shared_ptr<Joint>& joint : sortedJoints)
        std::cout << joint->name << '\n';
    std::cout.flush();
}

void Skeleton::CollectDepthFirst(const std::shared_ptr<Joint>& joint) {
    // Pre-order with a stack of our own: a chain of joints as long as the
    // configuration likes must not run the call stack out.
    std::vector<const std::shared_ptr<Joint>*> pending{&joint};
    while (!pending.empty()) {
        const std::shared_ptr<Joint>& next = *pending.back();
        pending.pop_back();
        sortedJoints.push_back(next);
        for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
            pending.push_back(&*child);
    }
}

void Skeleton::CreateBones() {
    bones.clear();
    for (const std::shared_ptr<Joint>& joint : sortedJoints) {
        if (joint->name == "root")
            continue;
        const std::shared_ptr<Joint>& parent = ParentOf(*joint);
        // The root only places the body; no bone is drawn from it.
        if (parent->name == "root")
            continue;
        bones.push_back(std::make_shared<Bone>(parent->name + "->" + joint->name, parent, joint));
    }
}
