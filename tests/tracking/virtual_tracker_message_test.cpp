/*
 * Tests building, serializing and gating the virtual tracker message. The fixture builds a default
 * human body once per test; Build starts an empty message and appends each box slot that
 * IsVirtualTrackerSlot accepts, lifting it by the hip or ankle slider and mapping it to OpenVR
 * axes through VrToWorld. Publish serializes that message, so tests can check both the exact text
 * and the parsed positions. Later tests cover how the sliders act on a turned joint, how the
 * publish gate withholds non-finite frames and reports each change once, and what an unbound
 * tracker does.
 */
#include "tracking/virtual_tracker_message.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "human_body.h"

namespace {

class VirtualTrackerMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The capture lives only until SetUp returns, so the summary printed while the body is
        // built never reaches the test output.
        ConsoleCapture quiet;  // the skeleton prints its summary
        body = MakeHumanBody(BuildDefaultHumanModel());
    }

    nlohmann::json Build(float hip, float ankle) {
        nlohmann::json message = NewVirtualTrackerMessage();
        // The slots are walked in box order, and only the accepted ones are appended, so the
        // message lists 3, 6 and 7 in that order.
        for (int slotId : {3, 6, 7, 10, 4, 5}) {
            if (IsVirtualTrackerSlot(slotId)) {
                // Every accepted slot's tracker is bound in the default body, so each append is
                // expected to succeed.
                EXPECT_TRUE(AppendVirtualTracker(message, slotId, *body.trackers.at(slotId), VirtualTrackerHeightOffset(slotId, hip, ankle), VrToWorld()));
            }
        }
        return message;
    }

    // Returns the serialized text, which some tests compare character by character.
    std::string Publish(float hip, float ankle) { return SerializeVirtualTrackerMessage(Build(hip, ankle)); }

    static void ExpectPosition(const nlohmann::json& element, double x, double y, double z) {
        // Compares only the three position components, to 1e-12, because the positions are built
        // in double from float measures.
        const nlohmann::json& pos = element.at("pos");
        ASSERT_EQ(pos.size(), 3u);
        EXPECT_NEAR(pos[0].get<double>(), x, 1e-12);
        EXPECT_NEAR(pos[1].get<double>(), y, 1e-12);
        EXPECT_NEAR(pos[2].get<double>(), z, 1e-12);
    }

    HumanBody body;
};

// Rest pose, default measures. World positions are the rest joint plus the
// slot offset; OpenVR axes are (x, z, -y):
//   waist: hips (0, 0, 0.926) + (0.06, 0, 0)              -> (0.06, 0.926, 0)
//   left ankle: left_knee (0, 0.07, 0.48)
//               + (left_ankle - left_knee) + (0.03, 0, 0) -> (0.03, 0.068, -0.07)
//   right ankle: right_knee (0, -0.07, 0.48) + same offset -> (0.03, 0.068, 0.07)
// The rest table is single precision, so the measures enter as floats.
TEST_F(VirtualTrackerMessageTest, RestPoseBeforeCalibration) {
    const std::string text = Publish(0.0f, 0.0f);

    const std::string q = "\"q\":[0.7071067811865476,-0.7071067811865475,0.0,0.0]";
    size_t count = 0;
    for (size_t at = text.find(q); at != std::string::npos; at = text.find(q, at + 1))
        ++count;
    // In the rest pose all three published trackers share one rotation, so this exact quaternion
    // text appears exactly 3 times.
    EXPECT_EQ(count, 3u) << text;
    // Checks that the text starts with the trackers array and the waist element, with "id" written
    // before "pos".
    EXPECT_EQ(text.rfind("{\"trackers\":[{\"id\":3,\"pos\":[", 0), 0u) << text;
    // The serialized form is compact: no spaces, newlines or tabs.
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);

    const nlohmann::json message = nlohmann::json::parse(text);
    ASSERT_EQ(message.size(), 1u);
    const nlohmann::json& trackers = message.at("trackers");
    ASSERT_EQ(trackers.size(), 3u);
    const int ids[] = {3, 6, 7};
    const char* roles[] = {"Waist", "LeftAnkle", "RightAnkle"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trackers[i].at("id"), ids[i]);
        EXPECT_TRUE(trackers[i].at("id").is_number_integer());
        EXPECT_EQ(trackers[i].at("role"), roles[i]);
        // Each element holds exactly four keys: id, role, pos and q.
        EXPECT_EQ(trackers[i].size(), 4u);
    }
    // The expected heights go through float first, because the rest table stores single precision
    // values.
    ExpectPosition(trackers[0], 0.06, double(0.926f), 0.0);
    ExpectPosition(trackers[1], 0.03, double(0.068f), -double(0.07f));
    ExpectPosition(trackers[2], 0.03, double(0.068f), double(0.07f));
}

TEST_F(VirtualTrackerMessageTest, SlidersLiftTheirOwnTrackersOnly) {
    const nlohmann::json hip = nlohmann::json::parse(Publish(0.1f, 0.0f)).at("trackers");
    // The hip slider raises only the waist's OpenVR y by 0.1; the ankle trackers keep their rest
    // heights.
    ExpectPosition(hip[0], 0.06, double(0.926f) + double(0.1f), 0.0);
    ExpectPosition(hip[1], 0.03, double(0.068f), -double(0.07f));

    const nlohmann::json ankle = nlohmann::json::parse(Publish(0.0f, -0.05f)).at("trackers");
    ExpectPosition(ankle[0], 0.06, double(0.926f), 0.0);
    ExpectPosition(ankle[1], 0.03, double(0.068f) - double(0.05f), -double(0.07f));
    ExpectPosition(ankle[2], 0.03, double(0.068f) - double(0.05f), double(0.07f));

    // The slider shifts along the joint's own z: with the knee turned 90
    // degrees about world x, the knee's z points along world -y, which is
    // OpenVR +z.
    std::shared_ptr<Joint> knee = body.skeleton->joints.at("left_knee");
    Pose turned = knee->globalPose;
    // A quarter turn about world x points the knee's z along world -y, which is OpenVR +z.
    turned.SetRotation(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX()).toRotationMatrix());
    knee->globalPose = turned;
    const nlohmann::json low = nlohmann::json::parse(Publish(0.0f, 0.0f)).at("trackers");
    const nlohmann::json lifted = nlohmann::json::parse(Publish(0.0f, 0.25f)).at("trackers");
    // The lifted and low left-ankle positions differ by (0, 0, 0.25), with a 1e-7 tolerance for
    // the float slider.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lifted[1]["pos"][i].get<double>() - low[1]["pos"][i].get<double>(), i == 2 ? 0.25 : 0.0, 1e-7);

    // The stored offsets are untouched by the sliders.
    EXPECT_EQ(body.trackers.at(3)->GetOffset().GetTranslation(), Eigen::Vector3d(0.06, 0, 0));
    // The rest ankle offset along z is 0.068 - 0.48, the ankle's height minus the knee's, and the
    // sliders leave it as it was.
    EXPECT_EQ(body.trackers.at(6)->GetOffset().GetTranslation().z(), double(0.068f) - double(0.48f));
}

// A frame with any value that is not finite is withheld; the gate speaks
// once as frames start to be withheld and once as they go out again.
TEST_F(VirtualTrackerMessageTest, NonFiniteFramesAreWithheldAndReportedOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string paused = "virtual tracker pose not finite, publishing paused!\n";
    const std::string resumed = "virtual tracker poses finite again, publishing resumed!\n";
    const auto withQuaternion = [&](int element, int component, double value) {
        nlohmann::json message = Build(0.0f, 0.0f);
        message["trackers"][element]["q"][component] = value;
        return message;
    };
    struct Frame {
        const char* what;
        nlohmann::json message;
        bool admitted;
        std::string err;
    };
    // The gate keeps its state from one frame to the next, so "paused" appears only on the first
    // withheld frame after an admitted one, and "resumed" only on the first admitted frame after a
    // withheld one.
    const Frame frames[] = {
        {"rest pose", Build(0.0f, 0.0f), true, ""},
        {"waist height NaN", Build(nan, 0.0f), false, paused},
        {"still NaN", Build(nan, 0.0f), false, ""},
        {"both ankles infinitely high", Build(0.0f, inf), false, ""},
        {"finite again", Build(0.1f, -0.1f), true, resumed},
        {"still finite", Build(0.0f, 0.0f), true, ""},
        {"right ankle quaternion z NaN", withQuaternion(2, 3, std::nan("")), false, paused},
        {"waist quaternion w -infinite", withQuaternion(0, 0, -HUGE_VAL), false, ""},
        {"finite once more", Build(0.0f, 0.0f), true, resumed},
        {"largest double is finite", withQuaternion(1, 1, std::numeric_limits<double>::max()), true, ""},
    };
    VirtualTrackerPublishGate gate;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        // The standalone finiteness check must agree with the gate's decision on every frame.
        EXPECT_EQ(IsVirtualTrackerMessageFinite(frame.message), frame.admitted);
        std::ostringstream err;
        EXPECT_EQ(gate.Admit(frame.message, err), frame.admitted);
        EXPECT_EQ(err.str(), frame.err);
    }
}

TEST_F(VirtualTrackerMessageTest, TrackerWithoutJointAddsNoElement) {
    Tracker unbound("Waist");
    nlohmann::json message = NewVirtualTrackerMessage();
    // The tracker has no binding joint, so the append returns false and the trackers array stays
    // empty.
    EXPECT_FALSE(AppendVirtualTracker(message, 3, unbound, 0.0f, VrToWorld()));
    EXPECT_EQ(SerializeVirtualTrackerMessage(message), "{\"trackers\":[]}");
}

}  // namespace
