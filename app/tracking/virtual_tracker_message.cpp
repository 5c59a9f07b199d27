/*
 * Builds the per-frame virtual tracker message. The slot table decides which slots are published
 * and which slider lifts each one. A caller starts with an empty message, appends one element per
 * tracker, and checks it with the gate before serialising. The gate looks at every number in the
 * message and keeps one flag so that pausing and resuming are each reported once.
 */
#include "tracking/virtual_tracker_message.h"

#include <cmath>

#include <Eigen/Geometry>

#include "tracking/tracker_slots.h"

bool IsVirtualTrackerSlot(int slotId) {
    const TrackerSlot* slot = FindTrackerSlot(slotId);
    return slot != nullptr && slot->published;
}

float VirtualTrackerHeightOffset(int slotId, float virtualHipOffset, float virtualAnkleOffset) {
    const TrackerSlot* slot = FindTrackerSlot(slotId);
    if (slot == nullptr)
        return 0.0f;
    switch (slot->heightSlider) {
    case HeightSlider::Hip:
        return virtualHipOffset;
    case HeightSlider::Ankle:
        return virtualAnkleOffset;
    case HeightSlider::None:
        break;
    }
    // A slot whose slider is None also ends here.
    return 0.0f;
}

nlohmann::json NewVirtualTrackerMessage() {
    nlohmann::json message;
    message["trackers"] = nlohmann::json::array();
    return message;
}

bool AppendVirtualTracker(nlohmann::json& message, int slotId, const Tracker& tracker, float heightOffset, const Eigen::Matrix3d& vrToWorld) {
    const std::shared_ptr<Joint> joint = tracker.GetBindingJoint();
    if (!joint)
        return false;

    // The slider acts on this copy only: the stored offset, and with it the
    // tracker's box, stays where calibration put it.
    Pose offset = tracker.GetOffset();
    const Eigen::Vector3d t = offset.GetTranslation();
    offset.SetTranslation(Eigen::Vector3d(t.x(), t.y(), t.z() + static_cast<double>(heightOffset)));

    // The joint's global pose is composed with the lifted offset, so the lift follows the joint's
    // own z axis and not the world's.
    const Pose T = joint->GetGlobalPose() * offset;
    const Eigen::Matrix3d R = T.GetQuaternion().toRotationMatrix();
    const Eigen::Vector3d p = T.GetTranslation();

    // Position and rotation are both mapped from world coordinates back to runtime axes by the
    // transpose, applied on the left only.
    const Eigen::Matrix3d R_vr = vrToWorld.transpose() * R;
    const Eigen::Vector3d p_vr = vrToWorld.transpose() * p;
    const Eigen::Quaterniond q_vr(R_vr);

    nlohmann::json element;
    element["id"] = slotId;
    element["role"] = TrackerRoleNames.at(slotId);
    element["q"] = {q_vr.w(), q_vr.x(), q_vr.y(), q_vr.z()};
    element["pos"] = {p_vr.x(), p_vr.y(), p_vr.z()};
    message["trackers"].push_back(std::move(element));
    return true;
}

std::string SerializeVirtualTrackerMessage(const nlohmann::json& message) { return message.dump(); }

bool IsVirtualTrackerMessageFinite(const nlohmann::json& message) {
    // Only floating-point numbers are tested; integers such as "id" are always finite.
    if (message.is_number_float())
        return std::isfinite(message.get<double>());
    if (message.is_structured()) {
        for (const nlohmann::json& value : message)
            if (!IsVirtualTrackerMessageFinite(value))
                return false;
    }
    return true;
}

bool VirtualTrackerPublishGate::Admit(const nlohmann::json& message, std::ostream& errors) {
    const bool finite = IsVirtualTrackerMessageFinite(message);
    // Example: the first non-finite frame has finite false and withholding false, so "withheld" is
    // printed once; later non-finite frames find finite false and withholding true and stay
    // silent.
    if (finite == withholding) {
        errors << (finite ? kVirtualTrackersResumedMessage : kVirtualTrackersWithheldMessage);
        withholding = !finite;
    }
    return finite;
}
