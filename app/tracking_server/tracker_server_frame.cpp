// TrackerServer::OnFrame: one frame of the 3D window, on the main thread.
// The steps run in this order every frame, calibrated or not. The panel is
// drawn last, so a button pressed there shows in the next frame's skeleton,
// boxes and message.

#include <iostream>
#include <optional>
#include <string>

#include "scene_window/scene_window.h"
#include "tracking/joint_solve.h"
#include "tracking/tracker_slots.h"
#include "tracking/virtual_tracker_message.h"
#include "tracking_server/publisher.h"
#include "tracking_server/scene_transform.h"
#include "tracking_server/tracker_server.h"
#include "tracking_server/trackers_panel.h"

void TrackerServer::OnFrame() {
    // One headset sample for the whole frame, so the mesh and the solve
    // agree even while the VR thread pushes new ones.
    const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*trackers.at(HeadsetSlotId()));
    PlaceHeadsetMesh(headset);
    SolveAndDriveSkeletonWhenCalibrated(headset);
    PlaceBoneMeshes();
    nlohmann::json message = NewVirtualTrackerMessage();
    PlaceBoxesAndBuildMessage(message);
    PublishMessage(message);
    DrawPanel();
}

void TrackerServer::PlaceHeadsetMesh(const std::optional<DevicePoseSample>& headset) {
    // Untracked: the mesh keeps its last place.
    if (!headset)
        return;
    scene::SurfaceMesh* mesh = scene::GetSurfaceMesh("Hmd");
    if (mesh == nullptr)
        return;
    Eigen::Matrix4d transform = Eigen::Matrix4d::Identity();
    transform.block<3, 3>(0, 0) = headset->rotation;
    transform.block<3, 1>(0, 3) = headset->position;
    mesh->SetTransform(ToGlmMatrix(transform));
}

void TrackerServer::SolveAndDriveSkeletonWhenCalibrated(const std::optional<DevicePoseSample>& headset) {
    if (!calibration.IsCalibrated())
        return;
    SolveAndDriveSkeleton(*skeleton, trackers, calibration.GetTPoseOrientations(), calibration.GetBodyHeading(), headset);
}

void TrackerServer::PlaceBoneMeshes() {
    for (const std::shared_ptr<Bone>& bone : skeleton->bones) {
        scene::SurfaceMesh* mesh = scene::GetSurfaceMesh(bone->name);
        if (mesh != nullptr)
            mesh->SetTransform(ToGlmMatrix(bone->parent->GetGlobalPose().GetTransform()));
    }
}

void TrackerServer::PlaceBoxesAndBuildMessage(nlohmann::json& message) {
    for (int slotId : bodyTrackerIds) {
        Tracker& tracker = *trackers.at(slotId);
        const std::shared_ptr<Joint> joint = tracker.GetBindingJoint();
        // Reported once at construction; the tracker has neither box nor
        // element.
        if (joint == nullptr)
            continue;

        Pose box = joint->GetGlobalPose() * tracker.GetOffset();
        // Before calibration the box shows the tracker's raw orientation at
        // the rest-pose place, so the user can see which tracker is which.
        OrientationSample sample;
        if (!calibration.IsCalibrated() && tracker.IsActive() && tracker.GetLatestOrientation(sample))
            box.SetRotation(sample.orientation.toRotationMatrix());
        scene::SurfaceMesh* mesh = scene::GetSurfaceMesh(tracker.name);
        if (mesh != nullptr)
            mesh->SetTransform(ToGlmMatrix(box.GetTransform()));

        if (IsVirtualTrackerSlot(slotId)) {
            const float heightOffset = VirtualTrackerHeightOffset(slotId, virtualHipOffset, virtualAnkleOffset);
            AppendVirtualTracker(message, slotId, tracker, heightOffset, vrToWorld);
        }
    }
}

void TrackerServer::PublishMessage(const nlohmann::json& message) {
    if (!publishGate.Admit(message, std::cerr))
        return;
    const std::string text = SerializeVirtualTrackerMessage(message);
    publisher->Send(text.data(), static_cast<int>(text.size()));
}

void TrackerServer::DrawPanel() {
    const TrackersPanelInputs inputs = {
        scene::WindowWidth(), calibration.IsTPoseSet(), calibration.IsSPoseSet(), tPoseRequested, virtualHipOffset, virtualAnkleOffset, trackers,
    };
    TrackersPanelHandlers handlers;
    handlers.focusOnPlayer = [this] { FocusOnPlayer(); };
    handlers.setTPose = [this] { SetTPose(); };
    handlers.setSPose = [this] { SetSPose(); };
    handlers.calibrate = [this] { Calibrate(); };
    DrawTrackersPanel(inputs, handlers);
}
