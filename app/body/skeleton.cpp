// Derived structure of a skeleton: local poses, the summary, the depth-first
// order and the bones.

#include "body/skeleton.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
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
static void AppendColumn(std::string& text, const Eigen::Vector3d& v, const std::ostream& format) {
    const std::ios_base::fmtflags special = std::ios_base::floatfield | std::ios_base::showpos |
                                            std::ios_base::showpoint | std::ios_base::uppercase |
                                            std::ios_base::left | std::ios_base::internal;
    if ((format.flags() & special) != 0 || format.getloc() != std::locale::classic()) {
        std::ostringstream eigen;
        eigen.copyfmt(format);
        eigen << v;
        text += eigen.str();
        return;
    }
    char numbers[3][40];
    int lengths[3];
    int width = 0;
    for (int i = 0; i < 3; i++) {
        // Formats as printf's "%.*g", which is what the stream does.
        const std::to_chars_result end = std::to_chars(numbers[i], numbers[i] + sizeof(numbers[i]), v[i],
                                                       std::chars_format::general, static_cast<int>(format.precision()));
        lengths[i] = static_cast<int>(end.ptr - numbers[i]);
        width = std::max(width, lengths[i]);
    }
    for (int i = 0; i < 3; i++) {
        if (i > 0)
            text += '\n';
        text.append(static_cast<size_t>(width - lengths[i]), ' ');
        text.append(numbers[i], static_cast<size_t>(lengths[i]));
    }
}

// The summary and the joint list are gathered into text and written in
// large pieces, flushed once each, not line by line: for a long chain a
// write per line cost more than all the rest of reading it. Nothing else
// prints while they are written.
static void WritePiece(std::string& text, bool last) {
    if (last || text.size() >= 65536) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    }
    if (last)
        std::cout.flush();
}

void Skeleton::Print() const {
    std::string text;
    for (const auto& [name, joint] : joints) {
        text += "joint: ";
        text += name;
        text += "\nparent: ";
        text += joint->parentName;
        text += "\nchildren: ";
        for (const std::shared_ptr<Joint>& child : joint->children) {
            text += child->name;
            text += ' ';
        }
        text += "\nposition: ";
        AppendColumn(text, joint->globalPose.GetTranslation(), std::cout);
        text += "\n\n";
        WritePiece(text, false);
    }
    WritePiece(text, true);
}

void Skeleton::SortJoints() {
    sortedJoints.clear();
    CollectDepthFirst(root);
    std::string text = "the sorted joints in depth first order: \n";
    for (const std::shared_ptr<Joint>& joint : sortedJoints) {
        text += joint->name;
        text += '\n';
        WritePiece(text, false);
    }
    WritePiece(text, true);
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
