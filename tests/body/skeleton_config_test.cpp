/*
 * Tests how a Skeleton is built from a JSON document with "joints", "hierarchy" and "rest_pose"
 * keys. The checks cover the console lines the constructor prints, the joint map, the depth-first
 * order, the bones, and local offsets derived from global rest positions. Faults fall into three
 * groups: structural ones end the process with code 255 and a message, wrong JSON value types
 * throw ConfigError naming the key and the joint, and a joint left without a parent throws
 * std::out_of_range once parsing is done. Chain tests with 100,000 joints check that reading,
 * walking and releasing need no recursion per joint.
 */
#include "body/skeleton.h"

#include <pthread.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "body/config_error.h"
#include "support/expect_error.h"
#include "support/test_files.h"

using json = nlohmann::json;

namespace {

// The constructor prints progress and a summary to stdout; capturing it and throwing it away keeps
// test output quiet.
std::unique_ptr<Skeleton> BuildQuietly(const json& document) {
    testing::internal::CaptureStdout();
    auto skeleton = std::make_unique<Skeleton>(document);
    testing::internal::GetCapturedStdout();
    return skeleton;
}

// Keeps the order of the input, so tests can check the order of sortedJoints.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Joint>>& joints) {
    std::vector<std::string> names;
    for (const auto& joint : joints)
        names.push_back(joint->name);
    return names;
}

// The smallest accepted document is a root with an empty hierarchy. The output is four progress
// lines, then one block per joint giving name, parent (empty for root), children and a position
// printed one coordinate per line, and finally the depth-first list.
TEST(SkeletonConfig, SmallestDocumentAndItsConsoleLines) {
    const json document = R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": [0, 0, 0]}})"_json;
    testing::internal::CaptureStdout();
    Skeleton skeleton(document);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out,
              "creating joints ...\n"
              "setting hierarchy ...\n"
              "setting rest pose ...\n"
              "finished parsing skeleton configs!\n"
              "joint: root\n"
              "parent: \n"
              "children: \n"
              "position: 0\n"
              "0\n"
              "0\n"
              "\n"
              "the sorted joints in depth first order: \n"
              "root\n");
    EXPECT_EQ(skeleton.joints.size(), 1u);
    EXPECT_TRUE(skeleton.bones.empty());
    EXPECT_EQ(Names(skeleton.sortedJoints), std::vector<std::string>{"root"});
    // The root pointer is the same object as the map's "root" entry, not a copy.
    EXPECT_EQ(skeleton.root, skeleton.joints.at("root"));
}

// Rest positions are global, and each local translation is the joint's position minus its
// parent's: spine (-0.01, 0, 1.016) minus hips (0, 0, 0.926) gives (-0.01, 0, 0.09). No bone
// starts at root, so the only bone is hips->spine, of length sqrt(0.01^2 + 0.09^2), about 0.0906.
TEST(SkeletonConfig, ChainGetsLocalOffsetsAndOneBone) {
    const json document = R"({
        "joints": ["root", "hips", "spine"],
        "hierarchy": [{"name": "root", "children": ["hips"]}, {"name": "hips", "children": ["spine"]}],
        "rest_pose": {"root": [0, 0, 0], "hips": [0, 0, 0.926], "spine": [-0.01, 0, 1.016]}})"_json;
    testing::internal::CaptureStdout();
    Skeleton skeleton(document);
    const std::string out = testing::internal::GetCapturedStdout();

    // summary block of one joint, in Eigen's column layout
    EXPECT_NE(out.find("joint: hips\nparent: root\nchildren: spine \nposition:     0\n    0\n0.926\n\n"), std::string::npos) << out;

    const auto& hips = skeleton.joints.at("hips");
    const auto& spine = skeleton.joints.at("spine");
    EXPECT_TRUE(hips->GetLocalPose().GetTranslation().isApprox(Eigen::Vector3d(0, 0, 0.926)));
    EXPECT_NEAR((spine->GetLocalPose().GetTranslation() - Eigen::Vector3d(-0.01, 0, 0.09)).norm(), 0.0, 1e-12);
    for (const auto& [name, joint] : skeleton.joints) {
        // The rest pose gives positions only, so every rotation, local and global, is the
        // identity.
        EXPECT_TRUE(joint->GetLocalPose().GetRotation().isIdentity(1e-15)) << name;
        EXPECT_TRUE(joint->GetGlobalPose().GetRotation().isIdentity(1e-15)) << name;
    }
    EXPECT_EQ(skeleton.joints.at("root")->GetLocalPose().GetTransform(), Eigen::Matrix4d::Identity());
    EXPECT_EQ(spine->parentName, "hips");

    ASSERT_EQ(skeleton.bones.size(), 1u);
    EXPECT_EQ(skeleton.bones[0]->name, "hips->spine");
    EXPECT_NEAR(skeleton.bones[0]->length, std::sqrt(0.01 * 0.01 + 0.09 * 0.09), 1e-6);
    EXPECT_EQ(skeleton.bones[0]->parent, hips);
    EXPECT_EQ(skeleton.bones[0]->child, spine);
}

// Eigen pads the column to a shared width. The expected text is formatted through Eigen's own
// operator<< instead of being hard-coded, so widths like those of 123456789 and 1e-7 match
// whatever Eigen prints.
TEST(SkeletonConfig, SummaryPositionsUseEigensColumnLayout) {
    const json document = R"({"joints": ["root", "a", "b"], "hierarchy": [{"name": "root", "children": ["a", "b"]}],
        "rest_pose": {"root": [0, 0, 0], "a": [-0.01, 123456789, 1e-7], "b": [0.5, -2, 3.25]}})"_json;
    testing::internal::CaptureStdout();
    Skeleton skeleton(document);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const Eigen::Vector3d& position : {Eigen::Vector3d(-0.01, 123456789, 1e-7), Eigen::Vector3d(0.5, -2, 3.25)}) {
        std::ostringstream eigenLayout;
        eigenLayout << "position: " << position << "\n\n";
        EXPECT_NE(out.find(eigenLayout.str()), std::string::npos) << eigenLayout.str() << " in\n" << out;
    }
}

// "root" appears as a parent in two entries, and its children add up in entry order: hips comes
// before spine. The hips subtree, with left_hip, is finished before spine is visited. The
// rest_pose entry "nobody" names no listed joint and has no effect.
TEST(SkeletonConfig, DepthFirstOrderFinishesASubtreeBeforeTheNextSibling) {
    const json document = R"({
        "joints": ["spine", "left_hip", "hips", "root", "hips"],
        "hierarchy": [{"name": "root", "children": ["hips"]},
                      {"name": "hips", "children": ["left_hip"]},
                      {"name": "root", "children": ["spine"]}],
        "rest_pose": {"root": [0, 0, 0], "hips": [0, 0, 1], "spine": [0, 0, 1.2, 99],
                      "left_hip": [0.0, 0.1, 0.9], "nobody": [5, 5, 5]}})"_json;
    auto skeleton = BuildQuietly(document);
    EXPECT_EQ(skeleton->joints.size(), 4u);  // "hips" given twice makes one joint
    EXPECT_EQ(Names(skeleton->sortedJoints), (std::vector<std::string>{"root", "hips", "left_hip", "spine"}));
    // no bone starts at root
    ASSERT_EQ(skeleton->bones.size(), 1u);
    EXPECT_EQ(skeleton->bones[0]->name, "hips->left_hip");
    // a fourth coordinate is ignored; integers read like decimals
    EXPECT_EQ(skeleton->joints.at("spine")->GetGlobalPose().GetTranslation(), Eigen::Vector3d(0, 0, 1.2));
    EXPECT_EQ(skeleton->joints.at("hips")->GetGlobalPose().GetTranslation(), Eigen::Vector3d(0, 0, 1.0));
}

// A file path given to the constructor is read as strict JSON. A leading // comment makes
// nlohmann::json throw parse_error to the caller instead of ending the process.
TEST(SkeletonConfig, ReadsAFileByPath) {
    WriteTextFile("config.json", R"({"joints": ["root", "hips"], "hierarchy": [{"name": "root", "children": ["hips"]}],
                                     "rest_pose": {"root": [0, 0, 0], "hips": [0, 0, 1]}})");
    testing::internal::CaptureStdout();
    Skeleton skeleton("config.json");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(skeleton.joints.size(), 2u);

    // strict JSON: a comment is a parse error
    WriteTextFile("commented.json", "// joints\n{\"joints\": [\"root\"], \"hierarchy\": [], \"rest_pose\": {\"root\": [0,0,0]}}");
    EXPECT_THROW({ Skeleton s("commented.json"); }, json::parse_error);
}

// A folder opens but cannot be read; a pipe without a writer would hold the
// open for ever. Both end the process like a missing file.
TEST(SkeletonConfigDeathTest, MissingFileEndsTheProcess) {
    ASSERT_TRUE(MakeFolder("config_folder"));
    ASSERT_TRUE(MakePipe("config_pipe"));
    for (const char* path : {"no_such_config.json", "config_folder", "config_pipe"}) {
        SCOPED_TRACE(path);
        // exit(-1) is reported as code 255. StrEq makes stderr match the whole message exactly.
        EXPECT_EXIT({ Skeleton s(path); }, testing::ExitedWithCode(255),
                    testing::StrEq(std::string("Failed to open config file: ") + path + "\n"));
    }
}

// Faults that leave no usable skeleton end the process with -1 and say why.
struct FatalCase {
    // Used only by SCOPED_TRACE, so a failure names its case.
    const char* label;
    const char* document;
    // EXPECT_EXIT treats this as a regular expression searched within stderr. For a missing key it
    // is enough that the quoted key name appears.
    const char* message;
};

TEST(SkeletonConfigDeathTest, ConfigurationErrorsEndTheProcess) {
    // Which joint a cycle message names depends on the order of the entries. In "loop linked
    // last", root->a comes last, so a is the first joint found to be its own ancestor. Empty names
    // are rejected up front, by their index in "joints".
    const FatalCase cases[] = {
        {"no root", R"({"joints": ["hips"], "hierarchy": [], "rest_pose": {}})", "A skeleton must contain a root joint!"},
        {"empty joints", R"({"joints": [], "hierarchy": [], "rest_pose": {}})", "A skeleton must contain a root joint!"},
        {"unknown parent", R"({"joints": ["root"], "hierarchy": [{"name": "hips", "children": []}], "rest_pose": {}})",
         "Unknown joint name in hierarchy: hips"},
        {"unknown child", R"({"joints": ["root"], "hierarchy": [{"name": "root", "children": ["hips"]}], "rest_pose": {}})",
         "Unknown child name in hierarchy: hips"},
        {"joints missing", R"({"hierarchy": [], "rest_pose": {}})", "\"joints\""},
        {"hierarchy missing", R"({"joints": ["root"], "rest_pose": {}})", "\"hierarchy\""},
        {"rest_pose missing", R"({"joints": ["root"], "hierarchy": []})", "\"rest_pose\""},
        {"joints not an array", R"({"joints": {"root": 1}, "hierarchy": [], "rest_pose": {}})", "\"joints\" is not an array"},
        {"joints a string", R"({"joints": "root", "hierarchy": [], "rest_pose": {}})", "\"joints\" is not an array"},
        {"hierarchy not an array", R"({"joints": ["root"], "hierarchy": {"name": "root"}, "rest_pose": {}})",
         "\"hierarchy\" is not an array"},
        {"hierarchy entry not an object", R"({"joints": ["root"], "hierarchy": ["root"], "rest_pose": {}})",
         "hierarchy entry 0 is not an object"},
        {"entry without name", R"({"joints": ["root"], "hierarchy": [{"children": []}], "rest_pose": {}})", "\"name\""},
        {"entry without children", R"({"joints": ["root"], "hierarchy": [{"name": "root"}], "rest_pose": {}})", "\"children\""},
        {"children not an array", R"({"joints": ["root", "hips"], "hierarchy": [{"name": "root", "children": "hips"}], "rest_pose": {}})",
         "\"children\" is not an array"},
        {"joint without rest position", R"({"joints": ["root", "hips"], "hierarchy": [{"name": "root", "children": ["hips"]}],
           "rest_pose": {"root": [0, 0, 0]}})", "\"hips\""},
        {"rest position too short", R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": [0, 0]}})",
         "\"root\" has fewer than three coordinates"},
        {"child under two parents", R"({"joints": ["root", "a", "b"], "hierarchy": [{"name": "root", "children": ["a", "b"]},
           {"name": "a", "children": ["b"]}], "rest_pose": {}})", "child more than once in hierarchy: b"},
        {"child twice under one parent", R"({"joints": ["root", "a"], "hierarchy": [{"name": "root", "children": ["a", "a"]}],
           "rest_pose": {}})", "child more than once in hierarchy: a"},
        {"root below its descendant", R"({"joints": ["root", "a", "b"], "hierarchy": [{"name": "root", "children": ["a"]},
           {"name": "a", "children": ["b"]}, {"name": "b", "children": ["root"]}], "rest_pose": {}})",
         "own ancestor in hierarchy: root"},
        {"loop linked last", R"({"joints": ["root", "a", "b"], "hierarchy": [{"name": "a", "children": ["b"]},
           {"name": "b", "children": ["root"]}, {"name": "root", "children": ["a"]}], "rest_pose": {}})",
         "own ancestor in hierarchy: a"},
        {"own child", R"({"joints": ["root", "a"], "hierarchy": [{"name": "a", "children": ["a"]}], "rest_pose": {}})",
         "own ancestor in hierarchy: a"},
        {"own child after a parent", R"({"joints": ["root", "a"], "hierarchy": [{"name": "root", "children": ["a"]},
           {"name": "a", "children": ["a"]}], "rest_pose": {}})", "own ancestor in hierarchy: a"},
        // An empty parent name once stood for "no parent yet": the first
        // document made "" its own child, the second listed "a" twice.
        {"empty name its own child", R"({"joints": ["root", ""], "hierarchy": [{"name": "root", "children": [""]},
           {"name": "", "children": [""]}], "rest_pose": {"root": [0, 0, 0], "": [0, 0, 1]}})",
         "\"joints\" element 1 is an empty joint name"},
        {"child of an empty name", R"({"joints": ["root", "", "a"], "hierarchy": [{"name": "root", "children": [""]},
           {"name": "", "children": ["a"]}, {"name": "root", "children": ["a"]}],
           "rest_pose": {"root": [0, 0, 0], "": [0, 0, 1], "a": [0, 0, 2]}})",
         "\"joints\" element 1 is an empty joint name"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case is parsed afresh, so a document cannot carry over from one case to the next.
        const json document = json::parse(c.document);
        EXPECT_EXIT({ Skeleton s(document); }, testing::ExitedWithCode(255), c.message);
    }
}

// Values of the wrong JSON type are raised to the caller, naming where in
// the document they were met.
TEST(SkeletonConfig, WrongValueTypesRaiseErrorsNamingTheKeyAndJoint) {
    // Without a source name, messages start with "skeleton config". Element, entry, child and
    // coordinate indexes count from zero: element 1 is the second item.
    const struct {
        const char* label;
        const char* document;
        const char* message;
    } cases[] = {
        {"document an array", R"([1, 2])", "skeleton config: type must be object, but is array"},
        {"document null", R"(null)", "skeleton config: type must be object, but is null"},
        {"joint name a number", R"({"joints": ["root", 3], "hierarchy": [], "rest_pose": {}})",
         "skeleton config: \"joints\" element 1: type must be string, but is number"},
        {"entry name a number", R"({"joints": ["root"], "hierarchy": [{"name": 1, "children": []}], "rest_pose": {}})",
         "skeleton config hierarchy entry 0 \"name\": type must be string, but is number"},
        {"child a bool", R"({"joints": ["root", "hips"], "hierarchy": [{"name": "root", "children": ["hips", true]}], "rest_pose": {}})",
         "skeleton config hierarchy entry 0 (\"root\") child 1: type must be string, but is boolean"},
        {"rest_pose an array", R"({"joints": ["root"], "hierarchy": [], "rest_pose": [[0, 0, 0]]})",
         "skeleton config: \"rest_pose\": type must be object, but is array"},
        {"rest position an object", R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": {"x": 0}}})",
         "skeleton config: \"rest_pose\" of \"root\": type must be array, but is object"},
        {"coordinate true", R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": [0, 0, true]}})",
         "skeleton config: \"rest_pose\" of \"root\" coordinate 2: type must be number, but is boolean"},
        {"coordinate a string", R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": ["0", 0, 0]}})",
         "skeleton config: \"rest_pose\" of \"root\" coordinate 0: type must be number, but is string"},
        {"coordinate null", R"({"joints": ["root"], "hierarchy": [], "rest_pose": {"root": [0, null, 0]}})",
         "skeleton config: \"rest_pose\" of \"root\" coordinate 1: type must be number, but is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const json document = json::parse(c.document);
        // The constructor may print progress before it throws, so stdout is captured around each
        // case.
        testing::internal::CaptureStdout();
        ExpectErrorMentioning<ConfigError>([&] { Skeleton s(document); }, c.message);
        testing::internal::GetCapturedStdout();
    }

    // A caller that knows where the document came from names it.
    testing::internal::CaptureStdout();
    // A second constructor argument replaces "skeleton config" in the message with that source
    // name.
    ExpectErrorMentioning<ConfigError>([&] { Skeleton s(json::parse(cases[0].document), "./bones.json"); },
                                       "./bones.json: type must be object, but is array");
    testing::internal::GetCapturedStdout();
}

// "stray" is listed and positioned but is no one's child and is not root. The error comes after
// "finished parsing skeleton configs!" has been printed and before any summary, so the captured
// output must end with that line.
TEST(SkeletonConfig, JointWithoutParentFailsBeforeTheSummary) {
    const json document = R"({"joints": ["root", "stray"], "hierarchy": [],
                               "rest_pose": {"root": [0, 0, 0], "stray": [1, 0, 0]}})"_json;
    testing::internal::CaptureStdout();
    ExpectErrorMentioning<std::out_of_range>([&] { Skeleton s(document); }, "Joint without a parent in hierarchy: stray");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(out.size() - std::string("finished parsing skeleton configs!\n").size()),
              "finished parsing skeleton configs!\n");
}

// A chain root -> j1 -> ... -> jN along x, 1 mm per link. `closeLoop` links
// jN back to j1 instead of hanging j1 below root, so j1 ends up its own
// ancestor through every joint of the chain. The entries are listed from the
// far end, the order that makes a walk up the ancestors cost most.
json ChainDocument(int length, bool closeLoop) {
    // Joints j1..jN sit at 0.001 * i along x, so j100000 is 100 m out. Entries run from j(N-1)->jN
    // down to j1->j2, and then come either root->j1 or jN->j1. For N = 3 with the loop closed:
    // j2->j3, j1->j2, j3->j1.
    json document;
    json& names = document["joints"];
    json& hierarchy = document["hierarchy"];
    json& restPose = document["rest_pose"];
    names.push_back("root");
    restPose["root"] = {0, 0, 0};
    for (int i = 1; i <= length; i++) {
        const std::string name = "j" + std::to_string(i);
        names.push_back(name);
        restPose[name] = {0.001 * i, 0, 0};
    }
    // Set to an array before the loop, so the key holds an array even before any entry is added.
    hierarchy = json::array();
    for (int i = length - 1; i >= 1; i--)
        hierarchy.push_back({{"name", "j" + std::to_string(i)}, {"children", {"j" + std::to_string(i + 1)}}});
    if (closeLoop)
        hierarchy.push_back({{"name", "j" + std::to_string(length)}, {"children", {"j1"}}});
    else
        hierarchy.push_back({{"name", "root"}, {"children", {"j1"}}});
    return document;
}

// Runs `body` on a thread whose stack is 2 MB: far more than any walk that
// keeps its own stack needs, far less than one that recurses once per joint
// of a 100,000-joint chain.
void RunOnSmallStack(const std::function<void()>& body) {
    // The stack size has to be set through thread attributes before pthread_create; the attributes
    // can be destroyed once the thread exists.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    pthread_t thread;
    // A captureless lambda converts to the plain function pointer pthread_create needs, and casts
    // the void* back to the std::function.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // pthread_create takes a non-const void*, hence the const_cast; the body is only called, never
    // changed. On failure the ASSERT returns before the join.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_attr_destroy(&attributes);
    // Joining keeps body, and everything it captures by reference, alive until the thread ends.
    pthread_join(thread, nullptr);
}

// Used by both long-chain tests, the acyclic one and the looped one.
constexpr int kLongChain = 100000;

// j1 hangs from root, so bones run from j2 to jN: kLongChain - 1 of them.
TEST(SkeletonConfig, LongChainIsReadWalkedAndReleasedWithoutDeepRecursion) {
    const json document = ChainDocument(kLongChain, false);
    RunOnSmallStack([&] {
        testing::internal::CaptureStdout();
        auto skeleton = std::make_unique<Skeleton>(document);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("the sorted joints in depth first order: \nroot\nj1\nj2\n"), std::string::npos);

        ASSERT_EQ(skeleton->sortedJoints.size(), static_cast<size_t>(kLongChain + 1));
        EXPECT_EQ(skeleton->sortedJoints.back()->name, "j" + std::to_string(kLongChain));
        EXPECT_EQ(skeleton->bones.size(), static_cast<size_t>(kLongChain - 1));  // none from root

        // Turning the root a quarter about z swings the chain from +x to +y:
        // the far end, 100 m out, lands at (1, 2 + 100, 3).
        skeleton->SetRotations({{"root", Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix()}});
        skeleton->SetRootPosition(Eigen::Vector3d(1, 2, 3));
        const Eigen::Vector3d end = skeleton->sortedJoints.back()->GetGlobalPose().GetTranslation();
        EXPECT_NEAR((end - Eigen::Vector3d(1, 102, 3)).norm(), 0.0, 1e-6) << end.transpose();

        // The last reference to the top of the chain goes last, so the
        // whole chain is released from there.
        std::shared_ptr<Joint> top = skeleton->root;
        skeleton.reset();
        // After the skeleton is reset, top is the only owner left, so the next reset releases the
        // entire chain, starting from the root.
        EXPECT_EQ(top.use_count(), 1);
        top.reset();
    });
}

// Here jN->j1 replaces root->j1, so root has no children and the cycle is found at j1 only after a
// walk through all 100,000 joints.
TEST(SkeletonConfigDeathTest, LoopThroughALongChainEndsTheProcess) {
    const json document = ChainDocument(kLongChain, true);
    EXPECT_EXIT({ Skeleton s(document); }, testing::ExitedWithCode(255), "own ancestor in hierarchy: j1\n");
}

}  // namespace
