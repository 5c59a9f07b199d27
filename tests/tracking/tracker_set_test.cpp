/*
 * Builds TrackerSet objects from a small skeleton file and a tracker-set JSON file, and checks
 * what they print, which joint each tracker is bound to, and how PushImuData and UpdateJoints
 * behave. Faults that end the process are checked with death tests: the child sends stdout to a
 * file, so the parent can see how far set-up got before it ended. The tests check stdout after the
 * "Set up trackers" line and the exact stderr, and pin the file order in which faults are met.
 * ParseTrackerSetConfig is also called directly, to show that it returns its errors in a field
 * rather than throwing, and that it keeps the trackers read before a fault.
 */
#include "tracking/tracker_set.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/fresh_tracker.h"
#include "support/test_files.h"
#include "tracking/tracker_set_config.h"

namespace {

// A small body: root -> hips -> (chest, left_knee). The joints are translated
// only, so each global position is the rest position written here.
const char* const kSkeleton = R"({
  "joints": ["root", "hips", "chest", "left_knee"],
  "hierarchy": [
    {"name": "root", "children": ["hips"]},
    {"name": "hips", "children": ["chest", "left_knee"]}
  ],
  "rest_pose": {
    "root": [0.0, 0.0, 0.0],
    "hips": [0.0, 0.0, 1.0],
    "chest": [0.0, 0.0, 1.4],
    "left_knee": [0.0, 0.1, 0.5]
  }
})";

// The set's first line of output; it marks where the skeleton's output ends.
const char* const kSetUp = "Set up trackers ...\n";

// What the set printed after the skeleton's own output, or "<missing>" when
// it never got as far as its first line.
std::string AfterSkeletonOutput(const std::string& out) {
    // The skeleton prints its own lines first, and these tests do not pin them, so everything
    // before the first set-up line is dropped.
    const size_t at = out.find(kSetUp);
    return at == std::string::npos ? "<missing>" : out.substr(at);
}

// Builds a set in a death-test child with standard output going to a file,
// so that the parent can read what was printed before the process ended.
void BuildPrintingTo(const std::string& outputPath, const std::string& skeletonPath, const std::string& configPath) {
    // If redirection fails the child returns instead of dying, and EXPECT_EXIT then fails the test
    // rather than passing silently.
    if (!std::freopen(outputPath.c_str(), "w", stdout))
        return;
    // Built only for the side effect of ending the process; the object is never used.
    TrackerSet set(skeletonPath, configPath);
}

// A tracker as it comes from its constructor: no sample, no status, no rate.
void ExpectUntouched(Tracker& tracker) {
    ExpectNoSamplesNoStatus(tracker);
    // Zero tolerance: the offset must be exactly the identity, not merely close to it.
    EXPECT_TRUE(tracker.GetOffset().GetTransform().isIdentity(0.0));
}

// Only the time differs between samples; the gyro and accelerometer values are fixed.
ImuData Sample(double time) {
    ImuData sample;
    sample.time = time;
    sample.gyro = Eigen::Vector3d(0.1, -0.2, 0.3);
    sample.acc = Eigen::Vector3d(0.0, 0.0, 9.81);
    return sample;
}

class TrackerSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set for every case in the fixture; the threadsafe style runs the death-test child as a
        // fresh run of the test binary.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Written by relative path into the working directory, and rewritten before each case.
        WriteTextFile("skeleton.json", kSkeleton);
    }
};

using TrackerSetDeathTest = TrackerSetTest;

TEST_F(TrackerSetTest, DocumentsWithoutTrackersGiveAnEmptySet) {
    // Every form without a usable tracker list, including a bare null surrounded by whitespace,
    // must give an empty set with no error output.
    const std::vector<std::string> documents = {
        R"({"trackers": []})", R"({})",   R"({"trackers": null})", R"({"trackers": {}})",
        R"({"version": 2})",   "null",    " \n\tnull\n",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        WriteTextFile("set.json", document);
        ConsoleCapture console;
        TrackerSet set("skeleton.json", "set.json");
        EXPECT_TRUE(set.trackers.empty());
        ASSERT_NE(set.skeleton, nullptr);
        EXPECT_EQ(set.skeleton->joints.size(), 4u);
        EXPECT_EQ(AfterSkeletonOutput(console.Out()), kSetUp);
        EXPECT_EQ(console.Err(), "");

        // With no trackers, an empty list matches the count of zero and is accepted, while a
        // single sample is a mismatch.
        EXPECT_TRUE(set.PushImuData({}));
        EXPECT_EQ(console.Err(), "");
        EXPECT_FALSE(set.PushImuData({Sample(0.0)}));
        EXPECT_EQ(console.Err(), "number of input imus != number of trackers!\n");
    }
}

TEST_F(TrackerSetTest, TrackersFollowTheFileAndMayShareAJoint) {
    // Duplicate names, two trackers on one joint, an extra "offset" field and an unknown top-level
    // key are all accepted.
    WriteTextFile("set.json", R"({"trackers": [
        {"name": "a", "binding_joint": "hips"},
        {"name": "b", "binding_joint": "hips"},
        {"name": "torso one", "binding_joint": "chest", "offset": [1, 2, 3]},
        {"name": "a", "binding_joint": "left_knee"}
    ], "comment": "keys other than trackers are ignored"})");
    ConsoleCapture console;
    TrackerSet set("skeleton.json", "set.json");

    // One line per tracker, printed in file order.
    EXPECT_EQ(AfterSkeletonOutput(console.Out()), std::string(kSetUp) +
                                                      "tracker name: a, binding joint: hips\n"
                                                      "tracker name: b, binding joint: hips\n"
                                                      "tracker name: torso one, binding joint: chest\n"
                                                      "tracker name: a, binding joint: left_knee\n");
    EXPECT_EQ(console.Err(), "");

    struct Expected {
        const char* name;
        const char* joint;
        Eigen::Vector3d position;  // the joint's rest position in the file
    };
    const std::vector<Expected> expected = {
        {"a", "hips", {0.0, 0.0, 1.0}},
        {"b", "hips", {0.0, 0.0, 1.0}},
        {"torso one", "chest", {0.0, 0.0, 1.4}},
        {"a", "left_knee", {0.0, 0.1, 0.5}},
    };
    // Order in the set follows the file, so the index lines up with the expected table.
    ASSERT_EQ(set.trackers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        Tracker& tracker = *set.trackers[i];
        EXPECT_EQ(tracker.name, expected[i].name);
        // The very joint of the set's own skeleton, not a copy.
        EXPECT_EQ(tracker.GetBindingJoint(), set.skeleton->joints.at(expected[i].joint));
        EXPECT_TRUE(tracker.GetBindingJoint()->GetGlobalPose().GetTranslation().isApprox(
            expected[i].position, 1e-12));
        ExpectUntouched(tracker);
    }
    // The two trackers share a joint but are separate objects.
    EXPECT_NE(set.trackers[0], set.trackers[1]);
}

// An object in place of the array stands for its member values, taken in
// ascending key order whatever order the file writes them in.
TEST_F(TrackerSetTest, AnObjectOfTrackersIsReadInKeyOrder) {
    // Keys are sorted by byte value, so "Mid", with its upper-case M, comes before "alpha" and
    // "zeta".
    WriteTextFile("set.json", R"({"trackers": {
        "zeta": {"name": "last", "binding_joint": "chest"},
        "alpha": {"name": "first", "binding_joint": "hips"},
        "Mid": {"name": "upper case sorts first", "binding_joint": "left_knee"}
    }})");
    ConsoleCapture console;
    TrackerSet set("skeleton.json", "set.json");
    ASSERT_EQ(set.trackers.size(), 3u);
    EXPECT_EQ(set.trackers[0]->name, "upper case sorts first");
    EXPECT_EQ(set.trackers[1]->name, "first");
    EXPECT_EQ(set.trackers[2]->name, "last");
    EXPECT_EQ(set.trackers[2]->GetBindingJoint()->GetName(), "chest");
}

TEST_F(TrackerSetTest, PushImuDataNeedsOneSamplePerTracker) {
    WriteTextFile("set.json", R"({"trackers": [{"name": "a", "binding_joint": "hips"},
                                               {"name": "b", "binding_joint": "chest"}]})");
    ConsoleCapture console;
    TrackerSet set("skeleton.json", "set.json");
    // Clears the construction lines so that only PushImuData's output is checked.
    console.Clear();

    // With two trackers, 0 and 1 samples are too few and 3 is too many; each is refused with the
    // same message and no stdout.
    for (size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        std::vector<ImuData> samples;
        for (size_t i = 0; i < count; ++i)
            samples.push_back(Sample(0.01 * static_cast<double>(i)));
        EXPECT_FALSE(set.PushImuData(samples));
        EXPECT_EQ(console.Err(), "number of input imus != number of trackers!\n");
        EXPECT_EQ(console.Out(), "");
        console.Clear();
    }

    // Exactly one sample per tracker is accepted silently.
    EXPECT_TRUE(set.PushImuData({Sample(0.0), Sample(0.01)}));
    EXPECT_EQ(console.Err(), "");
    EXPECT_EQ(console.Out(), "");
    // The trackers take the samples without keeping anything of them.
    for (const auto& tracker : set.trackers)
        ExpectUntouched(*tracker);
    EXPECT_EQ(set.trackers[0]->GetBindingJoint(), set.skeleton->joints.at("hips"));
    EXPECT_EQ(set.trackers[1]->GetBindingJoint(), set.skeleton->joints.at("chest"));
}

TEST_F(TrackerSetTest, UpdateJointsChangesNoJoint) {
    WriteTextFile("set.json", R"({"trackers": [{"name": "a", "binding_joint": "hips"},
                                               {"name": "b", "binding_joint": "left_knee"}]})");
    ConsoleCapture console;
    TrackerSet set("skeleton.json", "set.json");

    struct Before {
        Eigen::Matrix4d local;
        Eigen::Matrix4d global;
        // The shared-pointer use count, recorded to catch UpdateJoints holding on to a joint.
        long uses;
    };
    std::map<std::string, Before> before;
    for (const auto& [name, joint] : set.skeleton->joints)
        before[name] = {joint->GetLocalPose().GetTransform(), joint->GetGlobalPose().GetTransform(), joint.use_count()};

    // Called twice, so a repeated call must also leave every joint unchanged.
    set.UpdateJoints();
    set.UpdateJoints();

    for (const auto& [name, joint] : set.skeleton->joints) {
        SCOPED_TRACE(name);
        EXPECT_EQ(joint->GetLocalPose().GetTransform(), before[name].local);
        EXPECT_EQ(joint->GetGlobalPose().GetTransform(), before[name].global);
        // No reference to a joint is kept behind.
        EXPECT_EQ(joint.use_count(), before[name].uses);
    }
    EXPECT_EQ(set.trackers[0]->GetBindingJoint()->GetName(), "hips");
    EXPECT_EQ(set.trackers[1]->GetBindingJoint()->GetName(), "left_knee");
    EXPECT_EQ(console.Err(), "");
}

// A folder opens but cannot be read, and a pipe without a writer would
// hold the open for ever: both end the set like a missing file.
TEST_F(TrackerSetDeathTest, AConfigurationThatCannotBeOpenedEndsTheProcess) {
    ASSERT_TRUE(MakeFolder("folder.json"));
    ASSERT_TRUE(MakePipe("pipe.json"));
    for (const char* path : {"missing.json", "folder.json", "pipe.json"}) {
        SCOPED_TRACE(path);
        // A stale file from a previous case must not satisfy this case's stdout check.
        std::remove("stdout.txt");
        // The status must be 255, since the process ends with -1, and stderr must be exactly this
        // one line.
        EXPECT_EXIT(BuildPrintingTo("stdout.txt", "skeleton.json", path), ::testing::ExitedWithCode(255),
                    ::testing::StrEq(std::string("failed to open file: ") + path + "\n"));
        EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")), kSetUp);
    }
}

TEST_F(TrackerSetDeathTest, AnUnknownJointEndsTheProcessAfterTheTrackersBeforeIt) {
    // "hip" is not a joint of the skeleton; tracker c comes after it and must never be set up.
    WriteTextFile("set.json", R"({"trackers": [
        {"name": "a", "binding_joint": "hips"},
        {"name": "b", "binding_joint": "hip"},
        {"name": "c", "binding_joint": "chest"}
    ]})");
    EXPECT_EXIT(BuildPrintingTo("stdout.txt", "skeleton.json", "set.json"), ::testing::ExitedWithCode(255),
                ::testing::StrEq("can't find the biding joint: hip\n"));
    // Only the tracker before the unknown joint was printed before the process ended.
    EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")),
              std::string(kSetUp) + "tracker name: a, binding joint: hips\n");
}

// Documents the set cannot be built from. Each ends the process with -1 and
// one line naming the file and the fault; the well-formed trackers ahead of
// a faulty element are set up and printed first.
struct MalformedCase {
    const char* label;
    // The whole text written to set.json.
    std::string document;
    std::string fault;       // after "failed to read tracker set config: set.json: "
    std::string printed;     // tracker lines before the end
};

TEST_F(TrackerSetDeathTest, MalformedConfigurationsEndTheProcessNamingFileAndFault) {
    // A well-formed tracker placed ahead of a fault, to show that earlier elements are set up
    // before the process ends.
    const std::string good = R"({"name": "a", "binding_joint": "hips"})";
    const std::string goodLine = "tracker name: a, binding joint: hips\n";
    const std::vector<MalformedCase> cases = {
        {"array document", "[]", "the document must be an object, found array", ""},
        {"string document", R"("trackers")", "the document must be an object, found string", ""},
        {"number document", "42", "the document must be an object, found number", ""},
        {"boolean document", "false", "the document must be an object, found boolean", ""},
        {"string trackers", R"({"trackers": "a"})", "\"trackers\" must be an array or an object, found string", ""},
        {"number trackers", R"({"trackers": 3})", "\"trackers\" must be an array or an object, found number", ""},
        {"boolean trackers", R"({"trackers": true})", "\"trackers\" must be an array or an object, found boolean",
         ""},
        {"number element", "{\"trackers\": [" + good + ", 7]}", "\"trackers\" element 1 must be an object, found number",
         goodLine},
        {"null element", R"({"trackers": [null]})", "\"trackers\" element 0 must be an object, found null", ""},
        {"array member", "{\"trackers\": {\"a\": " + good + ", \"b\": []}}",
         "\"trackers\" member \"b\" must be an object, found array", goodLine},
        {"member key with a line end", R"({"trackers": {"x\ny": 1}})",
         "\"trackers\" member \"x\\ny\" must be an object, found number", ""},
        {"no name", "{\"trackers\": [" + good + R"(, {"binding_joint": "hips"}]})", "\"trackers\" element 1 lacks \"name\"",
         goodLine},
        {"no binding joint", R"({"trackers": [{"name": "a"}]})", "\"trackers\" element 0 lacks \"binding_joint\"", ""},
        {"number name", R"({"trackers": [{"name": 1, "binding_joint": "hips"}]})",
         "\"trackers\" element 0: \"name\" must be a string, found number", ""},
        {"null binding joint", "{\"trackers\": [" + good + ", " + good + R"(, {"name": "c", "binding_joint": null}]})",
         "\"trackers\" element 2: \"binding_joint\" must be a string, found null", goodLine + goodLine},
        {"array binding joint", R"({"trackers": [{"name": "a", "binding_joint": ["hips"]}]})",
         "\"trackers\" element 0: \"binding_joint\" must be a string, found array", ""},
        // Faults are met in file order: a bad element before an unknown
        // joint is what ends the set.
        {"bad element before unknown joint", R"({"trackers": [5, {"name": "b", "binding_joint": "hip"}]})",
         "\"trackers\" element 0 must be an object, found number", ""},
    };
    // Each case rewrites set.json and removes the old stdout file before starting its child.
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteTextFile("set.json", c.document);
        std::remove("stdout.txt");
        EXPECT_EXIT(BuildPrintingTo("stdout.txt", "skeleton.json", "set.json"), ::testing::ExitedWithCode(255),
                    ::testing::StrEq("failed to read tracker set config: set.json: " + c.fault + "\n"));
        EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")), kSetUp + c.printed);
    }
}

// The parse error itself is the JSON library's text; the line says whose
// file it is and that it is no JSON at all.
TEST_F(TrackerSetDeathTest, TextThatIsNotJsonEndsTheProcess) {
    // Texts the JSON library rejects: empty, cut off, a trailing comma, a comment, text after the
    // document, an out-of-range number, and a raw non-ASCII byte.
    const std::vector<std::string> documents = {
        "",
        R"({"trackers": [)",
        R"({"trackers": [{"name": "a", "binding_joint": "hips"},]})",
        "// a comment\n{\"trackers\": []}",
        "{\"trackers\": []} trailing",
        "{\"size\": 1e999}",
        std::string("{\"trackers\": [{\"name\": \"\xff\", \"binding_joint\": \"hips\"}]}"),
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        WriteTextFile("set.json", document);
        // The regex pins the prefix and the library's bracketed exception id, and keeps the
        // message on a single line.
        EXPECT_EXIT(BuildPrintingTo("stdout.txt", "skeleton.json", "set.json"), ::testing::ExitedWithCode(255),
                    ::testing::MatchesRegex("failed to read tracker set config: set\\.json: not valid JSON: "
                                            "\\[json\\.exception\\.[a-z_]+\\.[0-9]+\\] [^\n]*\n"));
        EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")), kSetUp);
    }
}

// Errors the skeleton's reader raises for its own file stop the set in order
// too, before it turns to the trackers.
TEST_F(TrackerSetDeathTest, ASkeletonFileTheReaderRejectsEndsTheProcess) {
    // The tracker file is valid, so only the skeleton can end the process.
    WriteTextFile("set.json", R"({"trackers": []})");
    const std::vector<std::pair<std::string, std::string>> skeletons = {
        {"{\"joints\": [", "\\[json\\.exception\\.parse_error\\.[0-9]+\\] [^\n]*"},
        {R"({"joints": ["root", 3], "hierarchy": [], "rest_pose": {}})",
         "skeleton config: \"joints\" element 1: type must be string, but is number"},
    };
    for (const auto& [skeleton, what] : skeletons) {
        SCOPED_TRACE(skeleton);
        WriteTextFile("bad_skeleton.json", skeleton);
        std::remove("stdout.txt");
        EXPECT_EXIT(BuildPrintingTo("stdout.txt", "bad_skeleton.json", "set.json"), ::testing::ExitedWithCode(255),
                    ::testing::MatchesRegex("failed to read skeleton config: bad_skeleton\\.json: " + what + "\n"));
        // "<missing>" means the process ended before the set printed its first line.
        EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")), "<missing>");
    }
}

// A missing file and a folder give the skeleton reader's own open-failure message.
TEST_F(TrackerSetDeathTest, AMissingSkeletonFileEndsTheProcessWithTheSkeletonsMessage) {
    WriteTextFile("set.json", R"({"trackers": []})");
    ASSERT_TRUE(MakeFolder("skeleton_folder"));
    for (const char* path : {"no_skeleton.json", "skeleton_folder"}) {
        SCOPED_TRACE(path);
        std::remove("stdout.txt");
        EXPECT_EXIT(BuildPrintingTo("stdout.txt", path, "set.json"), ::testing::ExitedWithCode(255),
                    ::testing::StrEq(std::string("Failed to open config file: ") + path + "\n"));
        EXPECT_EQ(AfterSkeletonOutput(ReadTextFile("stdout.txt")), "<missing>");
    }
}

// The reader reports rather than throws, whatever the bytes: the fuzzer and
// the loader both rely on it.
TEST(TrackerSetConfigReader, OddInputsAreReportedNotThrown) {
    // 100000 nested levels, to check that deep nesting is reported rather than thrown.
    const std::string deepArray = std::string(100000, '[') + std::string(100000, ']');
    // The JSON text is 16 characters long, so the NUL right after the closing brace sits at
    // zero-based offset 16; the same offset is reported when more bytes follow the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("{\"trackers\": []}\0", 17), "not valid JSON: a NUL byte at offset 16"},
        {std::string("{\"trackers\": []}\0 [", 19), "not valid JSON: a NUL byte at offset 16"},
        {std::string(100000, '['), "not valid JSON: "},
        {deepArray, "the document must be an object, found array"},
        {"{\"trackers\": " + deepArray + "}", "\"trackers\" element 0 must be an object, found array"},
    };
    for (const auto& [text, errorStart] : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        TrackerSetConfig config;
        // Assigned inside the macro so the result can still be checked after it.
        EXPECT_NO_THROW(config = ParseTrackerSetConfig(text));
        EXPECT_EQ(config.error.substr(0, errorStart.size()), errorStart);
        // No well-formed element comes before any of these faults, so nothing is kept.
        EXPECT_TRUE(config.trackers.empty());
        // The error must be a single line, which is why a key holding a line end is shown escaped.
        EXPECT_EQ(config.error.find('\n'), std::string::npos);
    }
}

// The joint names are never looked up here, because the reader sees no skeleton.
TEST(TrackerSetConfigReader, KeepsTheWellFormedTrackersBeforeAFault) {
    const TrackerSetConfig config = ParseTrackerSetConfig(
        R"({"trackers": [{"name": "a", "binding_joint": "x"}, {"name": "b", "binding_joint": "y"}, {"name": "c"}]})");
    // Element indexes count from zero, so the third element is element 2.
    EXPECT_EQ(config.error, "\"trackers\" element 2 lacks \"binding_joint\"");
    ASSERT_EQ(config.trackers.size(), 2u);
    EXPECT_EQ(config.trackers[0].name, "a");
    EXPECT_EQ(config.trackers[0].bindingJoint, "x");
    EXPECT_EQ(config.trackers[1].name, "b");
    EXPECT_EQ(config.trackers[1].bindingJoint, "y");
}

}  // namespace
