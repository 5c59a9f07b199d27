#include "body/human_model.h"

#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "body/config_document.h"
#include "body/config_error.h"
#include "files/input_file.h"

using json = nlohmann::json;

namespace {

// One coordinate of the rest pose with the measures it is computed from, so
// that a value that overflowed can be traced back to them.
struct RestCoordinate {
    json value;
    float number;
    std::string source;
};

// Zero cells stay JSON integers.
RestCoordinate Zero() { return {json(0), 0.0f, "the constant 0"}; }

// The rest pose is computed in single precision; the document holds the
// exact double image of each float so the skeleton sees the same numbers.
RestCoordinate From(float value, std::string source) {
    return {json(static_cast<double>(value)), value, std::move(source)};
}
RestCoordinate Constant(float value) { return From(value, "a constant"); }
RestCoordinate FromMeasure(float value, const char* key) { return From(value, std::string("the measure \"") + key + "\""); }

class RestPoseWriter {
public:
    explicit RestPoseWriter(json& restPose) : restPose(restPose) {}

    void Set(const char* joint, RestCoordinate x, RestCoordinate y, RestCoordinate z) {
        Check(joint, "x", x);
        Check(joint, "y", y);
        Check(joint, "z", z);
        restPose[joint] = json::array({std::move(x.value), std::move(y.value), std::move(z.value)});
    }

private:
    // Measures of every size are taken as given, but ones that overflow in
    // the sums would put a joint at infinity and every bone at NaN.
    static void Check(const char* joint, const char* axis, const RestCoordinate& c) {
        if (std::isfinite(c.number))
            return;
        throw ConfigError(std::string("rest pose of \"") + joint + "\" is not finite: its " + axis + ", computed from " +
                          c.source + ", is " + std::to_string(c.number));
    }

    json& restPose;
};

void WriteRestPose(const PlayerMeasures& m, json& restPose) {
    RestPoseWriter pose(restPose);
    const float torso = m.shoulderHeight - m.hipHeight;
    const std::string torsoMeasures = "the measures \"shoulderHeight\" and \"hipHeight\"";
    const RestCoordinate back = Constant(-0.01f);  // torso, head and arms sit 1 cm behind the hips

    pose.Set("root", Zero(), Zero(), Zero());
    pose.Set("hips", Zero(), Zero(), FromMeasure(m.hipHeight, "hipHeight"));
    pose.Set("spine", back, Zero(), From(torso / 5.0f + m.hipHeight, torsoMeasures));
    pose.Set("chest", back, Zero(), From((torso + torso) / 5.0f + m.hipHeight, torsoMeasures));
    pose.Set("upper_chest", back, Zero(), From((torso * 3.0f) / 5.0f + m.hipHeight, torsoMeasures));
    pose.Set("neck", back, Zero(), FromMeasure(m.neckHeight, "neckHeight"));
    pose.Set("head", back, Zero(), FromMeasure(m.headHeight, "headHeight"));

    const RestCoordinate shoulderLine = FromMeasure(m.shoulderHeight, "shoulderHeight");
    pose.Set("left_collar", back, Constant(0.02f), shoulderLine);
    pose.Set("left_shoulder", back, FromMeasure(m.shoulderWidth * 0.5f, "shoulderWidth"), shoulderLine);
    pose.Set("left_elbow", back, FromMeasure(m.elbowWidth * 0.5f, "elbowWidth"), shoulderLine);
    pose.Set("left_carpus", back, FromMeasure(m.carpusWidth * 0.5f, "carpusWidth"), shoulderLine);
    pose.Set("right_collar", back, Constant(-0.02f), shoulderLine);
    pose.Set("right_shoulder", back, FromMeasure(m.shoulderWidth * -0.5f, "shoulderWidth"), shoulderLine);
    pose.Set("right_elbow", back, FromMeasure(m.elbowWidth * -0.5f, "elbowWidth"), shoulderLine);
    pose.Set("right_carpus", back, FromMeasure(m.carpusWidth * -0.5f, "carpusWidth"), shoulderLine);

    const RestCoordinate left = FromMeasure(m.hipWidth * 0.5f, "hipWidth");
    const RestCoordinate right = FromMeasure(m.hipWidth * -0.5f, "hipWidth");
    const RestCoordinate toeForward = FromMeasure(m.footLength, "footLength");
    pose.Set("left_hip", Zero(), left, FromMeasure(m.hipHeight - 0.02f, "hipHeight"));
    pose.Set("left_knee", Zero(), left, FromMeasure(m.kneeHeight, "kneeHeight"));
    pose.Set("left_ankle", Zero(), left, FromMeasure(m.ankleHeight, "ankleHeight"));
    pose.Set("left_toe", toeForward, left, Constant(0.004f));
    pose.Set("right_hip", Zero(), right, FromMeasure(m.hipHeight - 0.02f, "hipHeight"));
    pose.Set("right_knee", Zero(), right, FromMeasure(m.kneeHeight, "kneeHeight"));
    pose.Set("right_ankle", Zero(), right, FromMeasure(m.ankleHeight, "ankleHeight"));
    pose.Set("right_toe", toeForward, right, Constant(0.004f));
}

}  // namespace

bool BuildHumanModel(const std::string& templatePath, const PlayerMeasures& measures, json& model) {
    std::string text;
    if (!ReadRegularFile(templatePath, text)) {
        std::cerr << "failed to open default config path!\n";
        return false;
    }
    json document = ReadConfigDocument(text, templatePath);

    // A null document becomes an object and a missing "rest_pose" is created.
    json& restPose = document["rest_pose"];
    if (!restPose.is_object() && !restPose.is_null())
        throw ConfigError(templatePath + ": \"rest_pose\": type must be object, but is " + restPose.type_name());
    WriteRestPose(measures, restPose);
    model = std::move(document);
    return true;
}
