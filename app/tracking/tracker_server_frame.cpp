// TrackerServer::OnFrame: one frame of the 3D window, on the main thread.
// The steps run in this order every frame, calibrated or not; a panel button
// pressed in step 7 shows in the next frame's steps 3 to 6.

#include <iostream>
#include <optional>
#include <string>

#include "tracking/joint_solve.h"
#include "tracking/publisher.h"
#include "tracking/scene_transform.h"
#include "scene_window/scene_window.h"
#include "tracking/tracker_server.h"
#include "tracking/trackers_panel.h"
#include "tracking/virtual_tracker_message.h"

void TrackerServer::OnFrame() {
    // 1. One headset sample for the whole frame, so the mesh and the solve
    //    agree even while the VR thread pushes new ones.
    const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*trackers.at(0));

    // 2.
    PlaceHeadsetMesh(headset);

    // 3.
    if (calibrated)
        SolveAndDriveSkeleton(*skeleton, trackers, tPoseOrientations, R_W_body, headset);

    // 4.
    PlaceBoneMeshes();

    // 5. and 6.
    nlohmann::json message = NewVirtualTrackerMessage();
    PlaceBoxesAndBuildMessage(message);
    PublishMessage(message);

    // 7.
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
        if (!calibrated && tracker.IsActive() && tracker.GetLatestOrientation(sample))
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
        scene::WindowWidth(), tPoseSet, sPoseSet, tPoseRequested, virtualHipOffset, virtualAnkleOffset, trackers,
    };
    TrackersPanelHandlers handlers;
    handlers.focusOnPlayer = [this] { FocusOnPlayer(); };
    handlers.setTPose = [this] { SetTPose(); };
    handlers.setSPose = [this] { SetSPose(); };
    handlers.calibrate = [this] { Calibrate(); };
    DrawTrackersPanel(inputs, handlers);
}
