#include "tracking/tracker_slots.h"

const std::map<int, std::string> TrackerRoleNames = {
    {0, "HMD"},
    {1, "LeftHand"},
    {2, "RightHand"},
    {3, "Waist"},
    {4, "LeftLeg"},
    {5, "RightLeg"},
    {6, "LeftAnkle"},
    {7, "RightAnkle"},
    {8, "LeftFoot"},
    {9, "RightFoot"},
    {10, "Chest"},
};

// A slot drives the joint at the upper end of the segment that carries its
// device: the ankle devices turn the knees, the leg devices turn the hips.
const std::map<int, std::string> TrackerJointNames = {
    {0, "neck"},
    {1, "left_carpus"},
    {2, "right_carpus"},
    {3, "hips"},
    {4, "left_hip"},
    {5, "right_hip"},
    {6, "left_knee"},
    {7, "right_knee"},
    {8, "left_ankle"},
    {9, "right_ankle"},
    {10, "chest"},
};
