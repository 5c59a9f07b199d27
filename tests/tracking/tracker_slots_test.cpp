#include "tracking/tracker_slots.h"

#include <vector>

#include <gtest/gtest.h>

#include "tracking/slot_offset.h"

// What each slot does, written out by hand from the system's description:
// the headset is slot 0; boxes are drawn for the waist, the ankles, the
// chest and the legs, in that order; only the waist and ankles are
// published; the leg devices bend the other way in the S-pose.
TEST(TrackerSlotTable, EachSlotsPart) {
    EXPECT_EQ(HeadsetSlotId(), 0);
    EXPECT_EQ(BoxSlotIds(), (std::vector<int>{3, 6, 7, 10, 4, 5}));

    std::vector<int> published;
    std::vector<int> negativeAxis;
    ASSERT_EQ(TrackerSlots().size(), 11u);
    for (const TrackerSlot& slot : TrackerSlots()) {
        EXPECT_EQ(TrackerRoleNames.at(slot.id), slot.roleName);
        EXPECT_EQ(TrackerJointNames.at(slot.id), slot.jointName);
        EXPECT_EQ(FindTrackerSlot(slot.id), &slot);
        if (slot.published)
            published.push_back(slot.id);
        if (slot.legAxisSign < 0.0)
            negativeAxis.push_back(slot.id);
    }
    EXPECT_EQ(published, (std::vector<int>{3, 6, 7}));
    EXPECT_EQ(negativeAxis, (std::vector<int>{4, 5}));
    EXPECT_EQ(FindTrackerSlot(11), nullptr);
    EXPECT_EQ(FindTrackerSlot(-1), nullptr);
}

// Offsets from a made-up left leg: hip at (0, 0.1, 1), knee 0.45 m below,
// ankle 0.4 m below that. The expected translations are that geometry plus
// the margins of the trackers' straps.
TEST(TrackerSlotTable, InitialOffsetsFromTheLeftLeg) {
    LegRestPositions leg;
    leg.hip = Eigen::Vector3d(0.0, 0.1, 1.0);
    leg.knee = Eigen::Vector3d(0.0, 0.1, 0.55);
    leg.ankle = Eigen::Vector3d(0.0, 0.1, 0.15);
    struct Case {
        int slot;
        Eigen::Vector3d translation;
    };
    const Case cases[] = {
        {1, {0.0, 0.0, 0.0}},     {2, {0.0, 0.0, 0.0}},     {3, {0.06, 0.0, 0.0}},  {4, {0.06, 0.0, -0.35}},
        {5, {0.06, 0.0, -0.35}},  {6, {0.03, 0.0, -0.40}},  {7, {0.03, 0.0, -0.40}}, {8, {0.0, 0.0, 0.0}},
        {9, {0.0, 0.0, 0.0}},     {10, {0.06, 0.0, 0.05}},
    };
    for (const Case& c : cases) {
        const Pose offset = InitialSlotOffset(*FindTrackerSlot(c.slot), leg);
        EXPECT_TRUE(offset.GetTranslation().isApprox(c.translation, 1e-12) || (c.translation.isZero() && offset.GetTranslation().isZero()))
            << "slot " << c.slot << ": " << offset.GetTranslation().transpose();
        EXPECT_TRUE(offset.GetRotation().isIdentity(0.0)) << "slot " << c.slot;
    }

    // The headset in the head frame: headset x along head -y, y along +z,
    // z along -x; 0.15 m ahead of the neck and 0.12 m above it.
    const Pose headset = InitialSlotOffset(*FindTrackerSlot(HeadsetSlotId()), leg);
    EXPECT_TRUE((headset.GetRotation() * Eigen::Vector3d::UnitX()).isApprox(-Eigen::Vector3d::UnitY()));
    EXPECT_TRUE((headset.GetRotation() * Eigen::Vector3d::UnitY()).isApprox(Eigen::Vector3d::UnitZ()));
    EXPECT_TRUE((headset.GetRotation() * Eigen::Vector3d::UnitZ()).isApprox(-Eigen::Vector3d::UnitX()));
    EXPECT_TRUE(headset.GetTranslation().isApprox(Eigen::Vector3d(0.15, 0.0, 0.12)));
}
