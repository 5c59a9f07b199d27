#pragma once

// Small helpers the tracking tests and benchmarks share: the fixed frames of
// the tracking server written out by hand (never read from the code under
// test), matrices built from axes, and a quiet standard output.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <Eigen/Core>

#include "tracking/clock.h"
#include "body/pose.h"
#include "tracking/tracker_samples.h"

// OpenVR's (x, y, z) is world (x, -z, y); the transpose goes back.
inline Eigen::Matrix3d VrToWorld() {
    Eigen::Matrix3d m;
    m << 1, 0, 0,
         0, 0, -1,
         0, 1, 0;
    return m;
}

// The headset frame in the head (neck) frame: headset x, y, z along head
// -y, +z, -x, origin 0.15 m ahead and 0.12 m above.
inline Pose HeadToHmdOffset() {
    Eigen::Matrix3d rotation;
    rotation << 0, 0, -1,
                -1, 0, 0,
                0, 1, 0;
    return Pose(rotation, Eigen::Vector3d(0.15, 0.0, 0.12));
}

// The headset pose, in world axes and stamped now, of a head with rotation
// `head` whose joint sits at `position`: head * T_head_hmd.
inline DevicePoseSample HeadsetFor(const Eigen::Matrix3d& head, const Eigen::Vector3d& position) {
    const Pose headToHmd = HeadToHmdOffset();
    DevicePoseSample sample;
    sample.time = NowSeconds();
    sample.rotation = head * headToHmd.GetRotation();
    sample.position = position + head * headToHmd.GetTranslation();
    return sample;
}

inline Eigen::Matrix3d Columns(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    Eigen::Matrix3d m;
    m << a, b, c;
    return m;
}

inline Eigen::Matrix3d Rows(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    return Columns(a, b, c).transpose();
}

// Standard output sent to /dev/null while it lives, at the descriptor: the
// server's threads print a line per received record, and swapping
// std::cout's buffer instead would race with them.
class SilencedStdout {
public:
    SilencedStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~SilencedStdout() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;

private:
    int saved = -1;
};
