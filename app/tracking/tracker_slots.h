#pragma once

#include <map>
#include <string>
#include <vector>

// The eleven tracker slots in one table: every per-slot decision of the
// server, the solve, the calibration and the published message is read
// from here, so a slot's part in the system is seen in one row.

// Where a slot's tracker sits on its bound joint before calibration. The
// leg measures are taken from the rest pose of the left leg and serve both
// sides.
enum class SlotOffset {
    Identity,       // no offset
    HeadsetOnHead,  // the headset frame in the head frame: a fixed turn and the margin
    OnShin,         // the left knee-to-ankle length down the shin, plus the margin
    OnThigh,        // the left hip-to-knee length down the thigh, plus the margin
    Margin,         // the margin alone
};

// Which panel slider lifts a published tracker.
enum class HeightSlider {
    None,
    Hip,
    Ankle,
};

struct TrackerSlot {
    int id;
    const char* roleName;
    const char* jointName;   // the joint at the upper end of the segment that carries the device
    bool headset;            // fed by the VR runtime, not by datagrams; no battery, no calibration
    int boxOrder;            // place among the boxes drawn every frame; -1: no box
    bool published;          // an element of the virtual tracker message (only slots with a box)
    double legAxisSign;      // the leg devices bend the other way in the S-pose
    SlotOffset offset;
    double offsetMargin[3];  // metres, in the joint's frame
    HeightSlider heightSlider;
};

// Every slot, in ascending id order.
const std::vector<TrackerSlot>& TrackerSlots();

// The row of `slotId`, or null for an id that is no slot.
const TrackerSlot* FindTrackerSlot(int slotId);

// The slot the headset's poses go to.
int HeadsetSlotId();

// The slots that have a box, in the order the boxes are drawn and the
// message's elements are built.
const std::vector<int>& BoxSlotIds();

// Views of the table: slot id to role name, and slot id to the name of the
// skeleton joint that slot's device turns. Filled before main runs and only
// read afterwards.
extern const std::map<int, std::string> TrackerRoleNames;
extern const std::map<int, std::string> TrackerJointNames;
