#include "body/human_model.h"

#include <fstream>
#include <iostream>

using json = nlohmann::json;

// The rest pose is computed in single precision; the document holds the
// exact double image of each float so the skeleton sees the same numbers.
static json Coordinate(float value) { return json(static_cast<double>(value)); }

static json Position(json x, json y, json z) { return json::array({std::move(x), std::move(y), std::move(z)}); }

static void WriteRestPose(const PlayerMeasures& m, json& restPose) {
    const float torso = m.shoulderHeight - m.hipHeight;
    // Zero cells stay JSON integers.
    const json zero = 0;
    const json back = Coordinate(-0.01f);  // torso, head and arms sit 1 cm behind the hips

    restPose["root"] = Position(zero, zero, zero);
    restPose["hips"] = Position(zero, zero, Coordinate(m.hipHeight));
    restPose["spine"] = Position(back, zero, Coordinate(torso / 5.0f + m.hipHeight));
    restPose["chest"] = Position(back, zero, Coordinate((torso + torso) / 5.0f + m.hipHeight));
    restPose["upper_chest"] = Position(back, zero, Coordinate((torso * 3.0f) / 5.0f + m.hipHeight));
    restPose["neck"] = Position(back, zero, Coordinate(m.neckHeight));
    restPose["head"] = Position(back, zero, Coordinate(m.headHeight));

    restPose["left_collar"] = Position(back, Coordinate(0.02f), Coordinate(m.shoulderHeight));
    restPose["left_shoulder"] = Position(back, Coordinate(m.shoulderWidth * 0.5f), Coordinate(m.shoulderHeight));
    restPose["left_elbow"] = Position(back, Coordinate(m.elbowWidth * 0.5f), Coordinate(m.shoulderHeight));
    restPose["left_carpus"] = Position(back, Coordinate(m.carpusWidth * 0.5f), Coordinate(m.shoulderHeight));
    restPose["right_collar"] = Position(back, Coordinate(-0.02f), Coordinate(m.shoulderHeight));
    restPose["right_shoulder"] = Position(back, Coordinate(m.shoulderWidth * -0.5f), Coordinate(m.shoulderHeight));
    restPose["right_elbow"] = Position(back, Coordinate(m.elbowWidth * -0.5f), Coordinate(m.shoulderHeight));
    restPose["right_carpus"] = Position(back, Coordinate(m.carpusWidth * -0.5f), Coordinate(m.shoulderHeight));

    const json left = Coordinate(m.hipWidth * 0.5f);
    const json right = Coordinate(m.hipWidth * -0.5f);
    restPose["left_hip"] = Position(zero, left, Coordinate(m.hipHeight - 0.02f));
    restPose["left_knee"] = Position(zero, left, Coordinate(m.kneeHeight));
    restPose["left_ankle"] = Position(zero, left, Coordinate(m.ankleHeight));
    restPose["left_toe"] = Position(Coordinate(m.footLength), left, Coordinate(0.004f));
    restPose["right_hip"] = Position(zero, right, Coordinate(m.hipHeight - 0.02f));
    restPose["right_knee"] = Position(zero, right, Coordinate(m.kneeHeight));
    restPose["right_ankle"] = Position(zero, right, Coordinate(m.ankleHeight));
    restPose["right_toe"] = Position(Coordinate(m.footLength), right, Coordinate(0.004f));
}

bool BuildHumanModel(const std::string& templatePath, const PlayerMeasures& measures, json& model) {
    std::ifstream file(templatePath);
    if (!file.is_open()) {
        std::cerr << "failed to open default config path!\n";
        return false;
    }
    json document = json::parse(file, nullptr, true, false);
    file.close();

    // Non-const operator[]: a null document becomes an object and a missing
    // "rest_pose" is created; anything else that is not an object throws.
    WriteRestPose(measures, document["rest_pose"]);
    model = std::move(document);
    return true;
}
