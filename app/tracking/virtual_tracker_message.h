#pragma once

#include <ostream>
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

// The datagram text: compact, keys sorted.
std::string SerializeVirtualTrackerMessage(const nlohmann::json& message);

// True when every number anywhere in the message is finite.
bool IsVirtualTrackerMessageFinite(const nlohmann::json& message);

// Decides frame by frame whether the message may go out: never one with a
// value that is not finite, since the serialiser would write it as null and
// the receiver would take a pose it cannot use. It says so on `errors` once
// when messages start to be withheld and once when they go out again, not on
// every frame.
class VirtualTrackerPublishGate {
public:
    bool Admit(const nlohmann::json& message, std::ostream& errors);

private:
    bool withholding = false;
};

constexpr const char* kVirtualTrackersWithheldMessage = "virtual tracker pose not finite, publishing paused!\n";
constexpr const char* kVirtualTrackersResumedMessage = "virtual tracker poses finite again, publishing resumed!\n";
