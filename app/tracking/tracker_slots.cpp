#include "tracking/tracker_slots.h"

#include <algorithm>

// A slot drives the joint at the upper end of the segment that carries its
// device: the ankle devices turn the knees, the leg devices turn the hips.
// Boxes are drawn waist first, then the ankles, the chest and the legs; the
// published elements follow the same order.
static const std::vector<TrackerSlot> kSlots = {
    // id, role, joint, headset, box order, published, leg axis sign, offset, margin, slider
    {0, "HMD", "neck", true, -1, false, 1.0, SlotOffset::HeadsetOnHead, {0.15, 0.0, 0.12}, HeightSlider::None},
    {1, "LeftHand", "left_carpus", false, -1, false, 1.0, SlotOffset::Identity, {0.0, 0.0, 0.0}, HeightSlider::None},
    {2, "RightHand", "right_carpus", false, -1, false, 1.0, SlotOffset::Identity, {0.0, 0.0, 0.0}, HeightSlider::None},
    {3, "Waist", "hips", false, 0, true, 1.0, SlotOffset::Margin, {0.06, 0.0, 0.0}, HeightSlider::Hip},
    {4, "LeftLeg", "left_hip", false, 4, false, -1.0, SlotOffset::OnThigh, {0.06, 0.0, 0.1}, HeightSlider::None},
    {5, "RightLeg", "right_hip", false, 5, false, -1.0, SlotOffset::OnThigh, {0.06, 0.0, 0.1}, HeightSlider::None},
    {6, "LeftAnkle", "left_knee", false, 1, true, 1.0, SlotOffset::OnShin, {0.03, 0.0, 0.0}, HeightSlider::Ankle},
    {7, "RightAnkle", "right_knee", false, 2, true, 1.0, SlotOffset::OnShin, {0.03, 0.0, 0.0}, HeightSlider::Ankle},
    {8, "LeftFoot", "left_ankle", false, -1, false, 1.0, SlotOffset::Identity, {0.0, 0.0, 0.0}, HeightSlider::None},
    {9, "RightFoot", "right_ankle", false, -1, false, 1.0, SlotOffset::Identity, {0.0, 0.0, 0.0}, HeightSlider::None},
    {10, "Chest", "chest", false, 3, false, 1.0, SlotOffset::Margin, {0.06, 0.0, 0.05}, HeightSlider::None},
};

const std::vector<TrackerSlot>& TrackerSlots() { return kSlots; }

const TrackerSlot* FindTrackerSlot(int slotId) {
    for (const TrackerSlot& slot : kSlots) {
        if (slot.id == slotId)
            return &slot;
    }
    return nullptr;
}

int HeadsetSlotId() {
    static const int id = [] {
        for (const TrackerSlot& slot : kSlots) {
            if (slot.headset)
                return slot.id;
        }
        return -1;
    }();
    return id;
}

const std::vector<int>& BoxSlotIds() {
    static const std::vector<int> ids = [] {
        std::vector<const TrackerSlot*> boxed;
        for (const TrackerSlot& slot : kSlots) {
            if (slot.boxOrder >= 0)
                boxed.push_back(&slot);
        }
        std::sort(boxed.begin(), boxed.end(), [](const TrackerSlot* a, const TrackerSlot* b) { return a->boxOrder < b->boxOrder; });
        std::vector<int> result;
        for (const TrackerSlot* slot : boxed)
            result.push_back(slot->id);
        return result;
    }();
    return ids;
}

static std::map<int, std::string> NamesFromTable(const char* TrackerSlot::*name) {
    std::map<int, std::string> names;
    for (const TrackerSlot& slot : kSlots)
        names[slot.id] = slot.*name;
    return names;
}

const std::map<int, std::string> TrackerRoleNames = NamesFromTable(&TrackerSlot::roleName);
const std::map<int, std::string> TrackerJointNames = NamesFromTable(&TrackerSlot::jointName);
