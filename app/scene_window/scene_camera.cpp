#include "scene_window/scene_camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace scene {

namespace {

constexpr float kPoleMargin = 0.01f;   // radians kept between the eye and either pole
constexpr float kMinimumDistance = 0.01f;

}  // namespace

void Camera::SetUp(const glm::vec3& up) {
    this->up = glm::normalize(up);
}

void Camera::LookAt(const glm::vec3& eye, const glm::vec3& target) {
    this->eye = eye;
    this->target = target;
}

float Camera::GetDistance() const {
    return glm::length(eye - target);
}

void Camera::Orbit(float yawRadians, float pitchRadians) {
    glm::vec3 offset = eye - target;
    const float distance = glm::length(offset);
    if (distance <= 0.0f)
        return;

    offset = glm::angleAxis(yawRadians, up) * offset;

    const float cosPolar = std::clamp(glm::dot(offset / distance, up), -1.0f, 1.0f);
    const float polar = std::acos(cosPolar);
    const float newPolar = std::clamp(polar - pitchRadians, kPoleMargin, 3.14159265f - kPoleMargin);
    // A positive turn about (offset x up) carries the offset towards up,
    // which lowers the polar angle.
    glm::vec3 axis = glm::cross(offset, up);
    if (glm::length(axis) < 1e-6f * distance) {
        // The eye sits on a pole already: any horizontal axis will do.
        axis = glm::cross(up, std::abs(up.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0));
    }
    axis = glm::normalize(axis);
    offset = glm::angleAxis(polar - newPolar, axis) * offset;
    eye = target + offset;
}

void Camera::Pan(float right, float upAmount) {
    const glm::mat4 view = GetViewMatrix();
    // Rows of the view rotation are the camera's axes in world space.
    const glm::vec3 cameraRight(view[0][0], view[1][0], view[2][0]);
    const glm::vec3 cameraUp(view[0][1], view[1][1], view[2][1]);
    const glm::vec3 shift = cameraRight * right + cameraUp * upAmount;
    eye += shift;
    target += shift;
}

void Camera::Zoom(float factor) {
    const glm::vec3 offset = eye - target;
    const float distance = glm::length(offset);
    if (distance <= 0.0f || !(factor > 0.0f))
        return;
    const float newDistance = std::max(distance * factor, kMinimumDistance);
    eye = target + offset * (newDistance / distance);
}

glm::vec3 Camera::ScreenUpHint() const {
    const glm::vec3 forward = target - eye;
    if (glm::length(glm::cross(forward, up)) > 1e-6f * glm::length(forward))
        return up;
    // Looking straight down or up: let the screen's up be a horizontal axis.
    return std::abs(up.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
}

glm::mat4 Camera::GetViewMatrix() const {
    if (eye == target)
        return glm::lookAt(eye, eye - up, ScreenUpHint());
    return glm::lookAt(eye, target, ScreenUpHint());
}

glm::mat4 Camera::GetProjectionMatrix(float aspect) const {
    if (!(aspect > 0.0f))
        aspect = 1.0f;
    return glm::perspective(glm::radians(kFieldOfViewDegrees), aspect, kNearPlane, kFarPlane);
}

}  // namespace scene
