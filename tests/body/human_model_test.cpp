/*
 * Tests BuildHumanModel, which reads a JSON template from a file and writes into it a rest pose
 * computed from PlayerMeasures. Build writes the template to template.json and returns the model.
 * The tests compare the resulting rest pose bit for bit with a table and check that template
 * content outside the rewritten entries survives. They also check that each measure moves only its
 * own joints. An unopenable template is reported on stderr, while malformed templates and
 * non-finite positions raise ConfigError, and in each of these cases the caller's model is left as
 * it was.
 */
#include "body/human_model.h"

#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "body/config_error.h"
#include "support/expect_error.h"
#include "support/test_files.h"

using json = nlohmann::json;

namespace {

// The rest pose for the default measures, each value the double image of its
// single-precision result. Worked out apart from this code: the table's
// formulas evaluated with IEEE single rounding after every operation.
const std::map<std::string, std::string> kDefaultRestPose = {
    {"root", "[0,0,0]"},
    {"hips", "[0,0,0.9259999990463257]"},
    {"spine", "[-0.009999999776482582,0,1.0161999464035034]"},
    {"chest", "[-0.009999999776482582,0,1.1064000129699707]"},
    {"upper_chest", "[-0.009999999776482582,0,1.1965999603271484]"},
    {"neck", "[-0.009999999776482582,0,1.437000036239624]"},
    {"head", "[-0.009999999776482582,0,1.5299999713897705]"},
    {"left_collar", "[-0.009999999776482582,0.019999999552965164,1.3769999742507935]"},
    {"left_shoulder", "[-0.009999999776482582,0.18000000715255737,1.3769999742507935]"},
    {"left_elbow", "[-0.009999999776482582,0.49000000953674316,1.3769999742507935]"},
    {"left_carpus", "[-0.009999999776482582,0.7850000262260437,1.3769999742507935]"},
    {"right_collar", "[-0.009999999776482582,-0.019999999552965164,1.3769999742507935]"},
    {"right_shoulder", "[-0.009999999776482582,-0.18000000715255737,1.3769999742507935]"},
    {"right_elbow", "[-0.009999999776482582,-0.49000000953674316,1.3769999742507935]"},
    {"right_carpus", "[-0.009999999776482582,-0.7850000262260437,1.3769999742507935]"},
    {"left_hip", "[0,0.07000000029802322,0.906000018119812]"},
    {"left_knee", "[0,0.07000000029802322,0.47999998927116394]"},
    {"left_ankle", "[0,0.07000000029802322,0.06800000369548798]"},
    {"left_toe", "[0.15000000596046448,0.07000000029802322,0.004000000189989805]"},
    {"right_hip", "[0,-0.07000000029802322,0.906000018119812]"},
    {"right_knee", "[0,-0.07000000029802322,0.47999998927116394]"},
    {"right_ankle", "[0,-0.07000000029802322,0.06800000369548798]"},
    {"right_toe", "[0.15000000596046448,-0.07000000029802322,0.004000000189989805]"},
};

// Its rest_pose holds a wrong root value, a hips value that is not an array and a "tail" joint
// outside the table, alongside an unrelated "comment" key, so the tests can tell rewritten entries
// from kept ones.
const char* kSmallTemplate = R"({"joints": ["root", "hips"], "hierarchy": [{"name": "root", "children": ["hips"]}],
    "rest_pose": {"root": [1, 1, 1], "hips": "anything", "tail": [0, -0.1, 0.9]}, "comment": "kept"})";

// Each call overwrites template.json in the working folder, so each build sees the template it was
// passed. A failed build fails the test, and the model returned then starts as a null json.
json Build(const PlayerMeasures& measures, const char* templateText = kSmallTemplate) {
    const std::string path = "template.json";
    WriteTextFile(path, templateText);
    json model;
    EXPECT_TRUE(BuildHumanModel(path, measures, model));
    return model;
}

// Comparing dumped text means a change in the order or precision of the float arithmetic behind
// the table fails here, even when it moves a value by only its last bit.
TEST(HumanModel, DefaultRestPoseMatchesTheTableToTheLastBit) {
    const json model = Build(PlayerMeasures());
    const json& restPose = model.at("rest_pose");
    for (const auto& [name, text] : kDefaultRestPose)
        EXPECT_EQ(restPose.at(name).dump(), text) << name;
    // This is -0.01 rounded to float and then widened, not the double nearest to -0.01.
    EXPECT_EQ(restPose.at("spine")[0].get<double>(), -0.009999999776482582);
    // zeros are JSON integers, computed values floating point
    EXPECT_TRUE(restPose.at("root")[2].is_number_integer());
    EXPECT_TRUE(restPose.at("hips")[0].is_number_integer());
    EXPECT_TRUE(restPose.at("hips")[2].is_number_float());
}

// The root's [1, 1, 1] and the hips' string are replaced, while "tail" and every key outside
// rest_pose survive.
TEST(HumanModel, TemplateContentIsKeptAroundTheRewrittenEntries) {
    const json model = Build(PlayerMeasures());
    EXPECT_EQ(model.at("joints"), json({"root", "hips"}));
    EXPECT_EQ(model.at("comment"), "kept");
    EXPECT_EQ(model.at("hierarchy").size(), 1u);
    const json& restPose = model.at("rest_pose");
    EXPECT_EQ(restPose.size(), 24u);  // 23 written, one further joint kept
    EXPECT_EQ(restPose.at("tail"), json::parse("[0, -0.1, 0.9]"));
    EXPECT_EQ(restPose.at("root").dump(), "[0,0,0]");
    EXPECT_EQ(restPose.at("hips").dump(), kDefaultRestPose.at("hips"));
    // The template on disk is unchanged; only the model passed in is written.
    EXPECT_EQ(ReadTextFile("template.json"), kSmallTemplate);
}

// The template has no rest_pose, so the new one holds exactly the 23 table names and nothing else.
TEST(HumanModel, TemplateWithoutRestPoseGainsExactlyTheTable) {
    const json model = Build(PlayerMeasures(), R"({"joints": ["root"], "hierarchy": []})");
    std::set<std::string> names;
    for (const auto& item : model.at("rest_pose").items())
        names.insert(item.key());
    std::set<std::string> expected;
    for (const auto& entry : kDefaultRestPose)
        expected.insert(entry.first);
    EXPECT_EQ(names, expected);

    // a null document becomes an object holding only the new rest pose
    const json fromNull = Build(PlayerMeasures(), "null");
    // Size 1: the key "rest_pose" is the only one in the object.
    EXPECT_EQ(fromNull.size(), 1u);
    EXPECT_EQ(fromNull.at("rest_pose").size(), 23u);
}

// Each case adds 0.25 to one measure and lists the table joints whose JSON value differs from the
// default build. A change to toeLength moves none of the 23.
TEST(HumanModel, EachMeasureMovesOnlyItsJoints) {
    const json base = Build(PlayerMeasures()).at("rest_pose");
    struct Case {
        // A member pointer lets one loop change any single measure.
        float PlayerMeasures::*field;
        std::set<std::string> moved;
    } cases[] = {
        {&PlayerMeasures::toeLength, {}},
        {&PlayerMeasures::hipHeight, {"hips", "left_hip", "right_hip", "spine", "chest", "upper_chest"}},
        {&PlayerMeasures::shoulderHeight, {"spine", "chest", "upper_chest", "left_collar", "left_shoulder", "left_elbow",
                                           "left_carpus", "right_collar", "right_shoulder", "right_elbow", "right_carpus"}},
        {&PlayerMeasures::hipWidth, {"left_hip", "left_knee", "left_ankle", "left_toe", "right_hip", "right_knee",
                                     "right_ankle", "right_toe"}},
        {&PlayerMeasures::footLength, {"left_toe", "right_toe"}},
        {&PlayerMeasures::neckHeight, {"neck"}},
    };
    for (const Case& c : cases) {
        PlayerMeasures changed;
        changed.*c.field += 0.25f;
        const json restPose = Build(changed).at("rest_pose");
        std::set<std::string> moved;
        for (const auto& entry : kDefaultRestPose)
            if (restPose.at(entry.first) != base.at(entry.first))
                moved.insert(entry.first);
        EXPECT_EQ(moved, c.moved);
    }
}

// The hips sit at hipHeight, and the spine, chest and upper chest at one, two and three fifths of
// the torso above it: 1.1, 1.2 and 1.3. The hip joints sit 0.02 below, as 0.926 gives 0.906 in the
// default table.
TEST(HumanModel, TorsoDivisionForOtherMeasures) {
    PlayerMeasures m;
    m.hipHeight = 1.0f;
    m.shoulderHeight = 1.5f;  // torso 0.5: the fifths sit 0.1 m apart
    const json restPose = Build(m).at("rest_pose");
    EXPECT_NEAR(restPose.at("spine")[2].get<double>(), 1.1, 1e-6);
    EXPECT_NEAR(restPose.at("chest")[2].get<double>(), 1.2, 1e-6);
    EXPECT_NEAR(restPose.at("upper_chest")[2].get<double>(), 1.3, 1e-6);
    EXPECT_NEAR(restPose.at("left_hip")[2].get<double>(), 0.98, 1e-6);
}

// A folder opens but cannot be read, and a pipe without a writer would hold
// the open for ever: both are a template that cannot be opened.
TEST(HumanModel, MissingTemplateLeavesTheModelAndSaysSo) {
    // A folder, a pipe and an absent file must all produce the same stderr line and leave the
    // model holding 5.
    ASSERT_TRUE(MakeFolder("folder.json"));
    ASSERT_TRUE(MakePipe("pipe.json"));
    for (const char* path : {"./absent.json", "./folder.json", "./pipe.json"}) {
        SCOPED_TRACE(path);
        // The model starts as a non-null value, so writing anything to it would show.
        json model = 5;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(BuildHumanModel(path, PlayerMeasures(), model));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to open default config path!\n");
        EXPECT_EQ(model, json(5));
    }
}

// Two cases fail the JSON parse (a trailing comma, a comment), one has a top level that is not an
// object, and two have a rest_pose that is not an object. Each expected text begins with the
// template's path.
TEST(HumanModel, MalformedTemplatesRaiseErrorsNamingTheFileAndLeaveTheModel) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"joints\": [\"root\"],}", "template.json: [json.exception.parse_error."},
        {"/* joints */ {}", "template.json: [json.exception.parse_error."},
        {"[1, 2]", "template.json: type must be object, but is array"},
        {R"({"rest_pose": [1, 2, 3]})", "template.json: \"rest_pose\": type must be object, but is array"},
        {R"({"rest_pose": 3})", "template.json: \"rest_pose\": type must be object, but is number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteTextFile("template.json", c.text);
        json model = "untouched";
        ExpectErrorMentioning<ConfigError>([&] { BuildHumanModel("template.json", PlayerMeasures(), model); }, c.message);
        EXPECT_EQ(model, json("untouched"));
    }
}

// Each measure fits a float, but the sums of the table overflow (or the
// caller handed in a value that is not finite): the first joint met is named
// with the measures it came from.
TEST(HumanModel, RestPoseThatIsNotFiniteIsAnErrorNamingTheMeasures) {
    // Two measures are set in each case; the message must name the first joint whose coordinate is
    // not finite, and list only the measures that coordinate depends on.
    struct Case {
        const char* label;
        float PlayerMeasures::*field;
        float value;
        float PlayerMeasures::*otherField;
        float otherValue;
        const char* message;
    } cases[] = {
        // torso = 3e38 - (-3e38) overflows: the spine is the first joint built on it
        {"torso overflows", &PlayerMeasures::shoulderHeight, 3e38f, &PlayerMeasures::hipHeight, -3e38f,
         "rest pose of \"spine\" is not finite: its z, computed from the measures \"shoulderHeight\" and \"hipHeight\""},
        // torso = 2e38 fits, 2e38 / 5 fits, torso + torso does not
        {"two torsos overflow", &PlayerMeasures::shoulderHeight, 2e38f, &PlayerMeasures::hipHeight, 0.0f,
         "rest pose of \"chest\" is not finite: its z, computed from the measures \"shoulderHeight\" and \"hipHeight\""},
        {"infinite elbow span", &PlayerMeasures::elbowWidth, INFINITY, &PlayerMeasures::toeLength, 0.05f,
         "rest pose of \"left_elbow\" is not finite: its y, computed from the measure \"elbowWidth\""},
        {"no foot length", &PlayerMeasures::footLength, NAN, &PlayerMeasures::toeLength, 0.05f,
         "rest pose of \"left_toe\" is not finite: its x, computed from the measure \"footLength\""},
    };
    // Written once, since nothing in the loop rewrites the template.
    WriteTextFile("template.json", kSmallTemplate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PlayerMeasures m;
        m.*c.field = c.value;
        m.*c.otherField = c.otherValue;
        json model = "untouched";
        // The throw comes before the model is touched, so it keeps "untouched".
        ExpectErrorMentioning<ConfigError>([&] { BuildHumanModel("template.json", m, model); }, c.message);
        EXPECT_EQ(model, json("untouched"));
    }
}

}  // namespace
