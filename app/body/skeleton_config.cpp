// Reading a skeleton configuration document into joints and their tree.

#include "body/skeleton.h"

#include "console/end_process.h"

#include <fstream>
#include <iostream>

using json = nlohmann::json;

// Faults in the configuration that leave no usable skeleton: say which and stop.
[[noreturn]] static void ExitWithConfigError(const std::string& message) {
    EndProcess(std::cerr, message + "\n", -1);
}

// A member the reader cannot do without. For a value that is not an object,
// the const operator[] raises the JSON library's own type error (305), which
// is left to the caller; a missing key is a configuration error.
static const json& RequiredMember(const json& object, const char* key, const std::string& where) {
    if (object.is_object() && !object.contains(key))
        ExitWithConfigError(where + " lacks the key \"" + key + "\"");
    return object[key];
}

static const json& RequiredArray(const json& object, const char* key, const std::string& where) {
    const json& value = RequiredMember(object, key, where);
    if (!value.is_array())
        ExitWithConfigError(where + ": \"" + key + "\" is not an array");
    return value;
}

// With no joint listed twice as a child, every joint has at most one parent
// and the walk upward ends.
static bool IsAncestorOrSelf(const std::unordered_map<std::string, std::shared_ptr<Joint>>& joints,
                             const std::string& candidate, const std::string& jointName) {
    std::string name = jointName;
    while (!name.empty()) {
        if (name == candidate)
            return true;
        auto it = joints.find(name);
        if (it == joints.end())
            return false;
        name = it->second->parentName;
    }
    return false;
}

Skeleton::Skeleton(const json& document) { ParseConfig(document); }

Skeleton::Skeleton(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open())
        ExitWithConfigError("Failed to open config file: " + path);
    const json document = json::parse(file, nullptr, true, false);
    file.close();
    ParseConfig(document);
}

void Skeleton::ParseConfig(const json& document) {
    std::cout << "creating joints ..." << std::endl;
    const json& jointNames = RequiredArray(document, "joints", "skeleton config");
    for (const json& element : jointNames) {
        std::string name = element.get<std::string>();
        joints[name] = std::make_shared<Joint>(name);
    }

    auto rootIt = joints.find("root");
    if (rootIt == joints.end())
        ExitWithConfigError("A skeleton must contain a root joint!");
    root = rootIt->second;

    std::cout << "setting hierarchy ..." << std::endl;
    const json& hierarchy = RequiredArray(document, "hierarchy", "skeleton config");
    for (size_t entryIndex = 0; entryIndex < hierarchy.size(); entryIndex++) {
        const json& entry = hierarchy[entryIndex];
        const std::string where = "skeleton config hierarchy entry " + std::to_string(entryIndex);
        if (!entry.is_object())
            ExitWithConfigError(where + " is not an object");

        const std::string parentName = RequiredMember(entry, "name", where).get<std::string>();
        auto parentIt = joints.find(parentName);
        if (parentIt == joints.end())
            ExitWithConfigError("Unknown joint name in hierarchy: " + parentName);
        const std::shared_ptr<Joint>& parent = parentIt->second;

        const json& children = RequiredArray(entry, "children", where + " (\"" + parentName + "\")");
        for (const json& childElement : children) {
            const std::string childName = childElement.get<std::string>();
            auto childIt = joints.find(childName);
            if (childIt == joints.end())
                ExitWithConfigError("Unknown child name in hierarchy: " + childName);
            const std::shared_ptr<Joint>& child = childIt->second;

            // A second parent or a loop would make the joint tree a graph:
            // depth-first walks would repeat joints or never end.
            if (!child->parentName.empty())
                ExitWithConfigError("Joint listed as a child more than once in hierarchy: " + childName);
            if (IsAncestorOrSelf(joints, childName, parentName))
                ExitWithConfigError("Joint would be its own ancestor in hierarchy: " + childName);

            child->parentName = parentName;
            parent->children.push_back(child);
        }
    }

    std::cout << "setting rest pose ..." << std::endl;
    const json& restPose = RequiredMember(document, "rest_pose", "skeleton config");
    for (auto& [name, joint] : joints) {
        const json& position = RequiredMember(restPose, name.c_str(), "skeleton config \"rest_pose\"");
        if (position.is_array() && position.size() < 3)
            ExitWithConfigError("skeleton config \"rest_pose\" of \"" + name + "\" has fewer than three coordinates");
        // For a value that is not an array, operator[] raises the library's type error.
        const double z = position[2].get<double>();
        const double y = position[1].get<double>();
        const double x = position[0].get<double>();
        joint->globalPose.SetTranslation(Eigen::Vector3d(x, y, z));
    }
    std::cout << "finished parsing skeleton configs!" << std::endl;

    UpdateLocalPoses(false);
    Print();
    SortJoints();
    CreateBones();
}
