/*
 * Picks a tracker's starting Pose from its slot's offset kind: a fixed headset-in-head rotation,
 * or a translation from the left leg's rest joints plus the slot's margin.
 */
#include "tracking/slot_offset.h"

Pose InitialSlotOffset(const TrackerSlot& slot, const LegRestPositions& leftLeg) {
    const Eigen::Vector3d margin(slot.offsetMargin[0], slot.offsetMargin[1], slot.offsetMargin[2]);
    Pose offset;
    switch (slot.offset) {
    case SlotOffset::Identity:
        break;
    case SlotOffset::HeadsetOnHead: {
        // Headset x, y, z along head -y, +z, -x.
        Eigen::Matrix3d headsetInHead;
        // Column 0 is (0, -1, 0), so headset x lands on head -y.
        headsetInHead << 0, 0, -1,
                         -1, 0, 0,
                         0, 1, 0;
        offset = Pose(headsetInHead, margin);
        break;
    }
    case SlotOffset::OnShin:
        offset.SetTranslation(leftLeg.ankle - leftLeg.knee + margin);
        break;
    case SlotOffset::OnThigh:
        offset.SetTranslation(leftLeg.knee - leftLeg.hip + margin);
        break;
    case SlotOffset::Margin:
        offset.SetTranslation(margin);
        break;
    }
    return offset;
}
