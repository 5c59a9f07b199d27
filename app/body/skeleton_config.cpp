// Reading a skeleton configuration document into joints and their tree.

#include "body/skeleton.h"

#include "body/config_error.h"
#include "body/hierarchy_links.h"
#include "console/console_text.h"
#include "console/end_process.h"
#include "files/input_file.h"

#include <iostream>

using json = nlohmann::json;

// Faults in the configuration that leave no usable skeleton: say which and stop.
[[noreturn]] static void ExitWithConfigError(const std::string& message) {
    EndProcess(std::cerr, message + "\n", -1);
}

// A value of the wrong JSON type is raised to the builder of the skeleton,
// with the place in the document where it was met. The place is a callable
// so that its text is only made for a message, not for every value read.
template <typename Where>
[[noreturn]] static void ThrowTypeError(const Where& where, const char* expected, const json& value) {
    throw ConfigError(where() + ": type must be " + expected + ", but is " + value.type_name());
}

template <typename Where>
static const json& RequiredObject(const json& value, const Where& where) {
    if (!value.is_object())
        ThrowTypeError(where, "object", value);
    return value;
}

// A member the reader cannot do without: a missing key is a configuration error.
template <typename Where>
static const json& RequiredMember(const json& object, const char* key, const Where& where) {
    auto found = object.find(key);
    if (found == object.end())
        ExitWithConfigError(where() + " lacks the key \"" + key + "\"");
    return *found;
}

template <typename Where>
static const json& RequiredArray(const json& object, const char* key, const Where& where) {
    const json& value = RequiredMember(object, key, where);
    if (!value.is_array())
        ExitWithConfigError(where() + ": \"" + key + "\" is not an array");
    return value;
}

template <typename Where>
static const std::string& StringAt(const json& value, const Where& where) {
    if (!value.is_string())
        ThrowTypeError(where, "string", value);
    return value.get_ref<const std::string&>();
}

template <typename Where>
static double NumberAt(const json& value, const Where& where) {
    // Booleans would convert to 0 and 1 without a word.
    if (!value.is_number())
        ThrowTypeError(where, "number", value);
    return value.get<double>();
}

Skeleton::Skeleton(const json& document, const std::string& source) { ParseConfig(document, source); }

Skeleton::Skeleton(const std::string& path) {
    std::string text;
    if (!ReadRegularFile(path, text))
        ExitWithConfigError("Failed to open config file: " + path);
    const json document = json::parse(text, nullptr, true, false);
    // Its callers name the file in their own messages.
    ParseConfig(document);
}

void Skeleton::ParseConfig(const json& document, const std::string& source) {
    const auto inDocument = [&] { return source; };
    WriteWholeFlushed(std::cout, "creating joints ...\n");
    RequiredObject(document, inDocument);
    const json& jointNames = RequiredArray(document, "joints", inDocument);
    joints.reserve(jointNames.size());
    for (size_t i = 0; i < jointNames.size(); i++) {
        const auto where = [&] { return source + ": \"joints\" element " + std::to_string(i); };
        const std::string& name = StringAt(jointNames[i], where);
        // No joint can be addressed by an empty name, and an empty parent
        // name reads as "no parent" everywhere a name is shown.
        if (name.empty())
            ExitWithConfigError(where() + " is an empty joint name");
        joints[name] = std::make_shared<Joint>(name);
    }

    auto rootIt = joints.find("root");
    if (rootIt == joints.end())
        ExitWithConfigError("A skeleton must contain a root joint!");
    root = rootIt->second;

    WriteWholeFlushed(std::cout, "setting hierarchy ...\n");
    std::unordered_map<const Joint*, size_t> jointIndex;
    jointIndex.reserve(joints.size());
    for (const auto& entry : joints)
        jointIndex.emplace(entry.second.get(), jointIndex.size());
    HierarchyLinks links(joints.size());

    const json& hierarchy = RequiredArray(document, "hierarchy", inDocument);
    for (size_t entryIndex = 0; entryIndex < hierarchy.size(); entryIndex++) {
        const json& entry = hierarchy[entryIndex];
        const auto where = [&] { return source + " hierarchy entry " + std::to_string(entryIndex); };
        if (!entry.is_object())
            ExitWithConfigError(where() + " is not an object");

        const std::string& parentName = StringAt(RequiredMember(entry, "name", where), [&] { return where() + " \"name\""; });
        auto parentIt = joints.find(parentName);
        if (parentIt == joints.end())
            ExitWithConfigError("Unknown joint name in hierarchy: " + parentName);
        const std::shared_ptr<Joint>& parent = parentIt->second;
        const size_t parentIndex = jointIndex.at(parent.get());

        const auto whereNamed = [&] { return where() + " (\"" + parentName + "\")"; };
        const json& children = RequiredArray(entry, "children", whereNamed);
        for (size_t k = 0; k < children.size(); k++) {
            const std::string& childName = StringAt(children[k], [&] { return whereNamed() + " child " + std::to_string(k); });
            auto childIt = joints.find(childName);
            if (childIt == joints.end())
                ExitWithConfigError("Unknown child name in hierarchy: " + childName);
            const std::shared_ptr<Joint>& child = childIt->second;

            // A second parent or a loop would make the joint tree a graph:
            // depth-first walks would repeat joints or never end.
            switch (links.Link(parentIndex, jointIndex.at(child.get()))) {
            case HierarchyLinks::Result::SecondParent:
                ExitWithConfigError("Joint listed as a child more than once in hierarchy: " + childName);
            case HierarchyLinks::Result::Loop:
                ExitWithConfigError("Joint would be its own ancestor in hierarchy: " + childName);
            case HierarchyLinks::Result::Linked:
                break;
            }
            child->parentName = parentName;
            parent->children.push_back(child);
        }
    }

    WriteWholeFlushed(std::cout, "setting rest pose ...\n");
    const auto whereRestPose = [&] { return source + ": \"rest_pose\""; };
    const json& restPose = RequiredObject(RequiredMember(document, "rest_pose", inDocument), whereRestPose);
    // The entries are walked in the document's order and their joints found
    // by hash: looking each joint up in the document's sorted object instead
    // took a good part of the time to read a long chain.
    size_t placed = 0;
    for (auto entry = restPose.begin(); entry != restPose.end(); ++entry) {
        const std::string& name = entry.key();
        const json& position = entry.value();
        auto found = joints.find(name);
        if (found == joints.end())
            continue;  // an entry for no joint is ignored
        const auto where = [&] { return whereRestPose() + " of \"" + name + "\""; };
        if (!position.is_array())
            ThrowTypeError(where, "array", position);
        if (position.size() < 3)
            ExitWithConfigError(where() + " has fewer than three coordinates");
        const double z = NumberAt(position[2], [&] { return where() + " coordinate 2"; });
        const double y = NumberAt(position[1], [&] { return where() + " coordinate 1"; });
        const double x = NumberAt(position[0], [&] { return where() + " coordinate 0"; });
        found->second->globalPose.SetTranslation(Eigen::Vector3d(x, y, z));
        placed++;
    }
    if (placed < joints.size()) {
        for (const auto& entry : joints)
            RequiredMember(restPose, entry.first.c_str(), whereRestPose);
    }
    WriteWholeFlushed(std::cout, "finished parsing skeleton configs!\n");

    UpdateLocalPoses(false);
    Print();
    SortJoints();
    CreateBones();
}
