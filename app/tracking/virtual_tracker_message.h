#pragma once

#include <string>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "tracking/tracker.h"

// The VirtualTrackerMessage sent every frame: {"trackers": [...]}, one
// element per virtual tracker (waist, left ankle, right ankle) with "id",
// "pos" ([x, y, z], metres) and "q" ([w, x, y, z]) in OpenVR axes, and
// "role".

// Slots 3, 6 and 7 are published; the other box slots are not.
bool IsVirtualTrackerSlot(int slotId);

// The panel slider that lifts the slot's virtual tracker: the hip offset for
// the waist, the ankle offset for both ankles, 0 for any other slot.
float VirtualTrackerHeightOffset(int slotId, float virtualHipOffset, float virtualAnkleOffset);

// A message without elements yet.
nlohmann::json NewVirtualTrackerMessage();

// Appends the element of `slotId`: the bound joint's global pose times a copy
// of the tracker's offset lifted by `heightOffset` along the joint's z axis,
// then turned into OpenVR axes by `vrToWorld` transposed (on the left only).
// False, and nothing appended, when the tracker has no bound joint.
bool AppendVirtualTracker(nlohmann::json& message, int slotId, const Tracker& tracker, float heightOffset, const Eigen::Matrix3d& vrToWorld);

// The datagram text: compact, keys sorted, NaN written as null.
std::string SerializeVirtualTrackerMessage(const nlohmann::json& message);
