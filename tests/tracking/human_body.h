#pragma once

// The tracked body the server builds at start, rebuilt for tests: the
// repository's 23-joint human template with the rest pose from the default
// measures, the eleven trackers bound to their joints, and the fixed offsets of the slot
// table. Offsets are worked out here from the rest table, not read from any
// server code.

#include <memory>
#include <string>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "body/human_model.h"
#include "body/player_measures.h"
#include "body/skeleton.h"
#include "tracking/tracker.h"
#include "tracking/tracker_slots.h"
#include "tracking_test_helpers.h"

// The HumanModel document as start-up makes it: the repository's skeleton
// template with the rest pose rewritten from the default measures. Only
// read; nothing is written next to it.
inline nlohmann::json BuildDefaultHumanModel() {
    nlohmann::json model;
    BuildHumanModel(PELMORA_SOURCE_DIR "/default_human_joints.json", PlayerMeasures(), model);
    return model;
}

inline Eigen::Vector3d RestPosition(const nlohmann::json& model, const std::string& joint) {
    const nlohmann::json& p = model.at("rest_pose").at(joint);
    return Eigen::Vector3d(p.at(0).get<double>(), p.at(1).get<double>(), p.at(2).get<double>());
}

struct HumanBody {
    std::shared_ptr<Skeleton> skeleton;
    TrackerMap trackers;
};

inline HumanBody MakeHumanBody(const nlohmann::json& model) {
    HumanBody body;
    body.skeleton = std::make_shared<Skeleton>(model);
    for (const auto& [slotId, roleName] : TrackerRoleNames)
        body.trackers[slotId] = std::make_shared<Tracker>(roleName);
    for (const auto& [slotId, jointName] : TrackerJointNames) {
        auto joint = body.skeleton->joints.find(jointName);
        if (joint != body.skeleton->joints.end())
            body.trackers[slotId]->SetBindingJoint(joint->second);
    }

    const Eigen::Vector3d leftHip = RestPosition(model, "left_hip");
    const Eigen::Vector3d leftKnee = RestPosition(model, "left_knee");
    const Eigen::Vector3d leftAnkle = RestPosition(model, "left_ankle");
    const auto setTranslation = [&](int slotId, const Eigen::Vector3d& t) {
        Pose offset;
        offset.SetTranslation(t);
        body.trackers[slotId]->SetOffset(offset);
    };
    body.trackers[0]->SetOffset(HeadToHmdOffset());
    setTranslation(6, leftAnkle - leftKnee + Eigen::Vector3d(0.03, 0, 0));
    setTranslation(7, leftAnkle - leftKnee + Eigen::Vector3d(0.03, 0, 0));
    setTranslation(4, leftKnee - leftHip + Eigen::Vector3d(0.06, 0, 0.1));
    setTranslation(5, leftKnee - leftHip + Eigen::Vector3d(0.06, 0, 0.1));
    setTranslation(3, Eigen::Vector3d(0.06, 0, 0));
    setTranslation(10, Eigen::Vector3d(0.06, 0, 0.05));
    return body;
}
