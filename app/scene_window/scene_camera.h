#pragma once

#include <glm/glm.hpp>

namespace scene {

// Perspective of the 3D window. Fixed, so that a caller (or a test) can
// work out where a world point lands on the screen.
constexpr float kFieldOfViewDegrees = 45.0f;  // vertical
constexpr float kNearPlane = 0.05f;
constexpr float kFarPlane = 200.0f;

// A turntable camera: it looks from an eye point at a target point and
// keeps the world's up direction pointing up on the screen.
class Camera {
public:
    void SetUp(const glm::vec3& up);
    void LookAt(const glm::vec3& eye, const glm::vec3& target);

    // Turns the eye around the target: yaw about the up direction, pitch
    // towards it (positive lifts the eye). The eye never passes over the
    // poles, where the picture would flip.
    void Orbit(float yawRadians, float pitchRadians);
    // Moves eye and target together, in metres along the screen's right and
    // up directions.
    void Pan(float right, float up);
    // Multiplies the eye's distance to the target by the factor.
    void Zoom(float factor);

    const glm::vec3& GetEye() const { return eye; }
    const glm::vec3& GetTarget() const { return target; }
    const glm::vec3& GetUp() const { return up; }
    float GetDistance() const;

    glm::mat4 GetViewMatrix() const;
    glm::mat4 GetProjectionMatrix(float aspect) const;

private:
    // The up vector handed to the view matrix: the world's up unless the
    // camera looks straight along it.
    glm::vec3 ScreenUpHint() const;

    glm::vec3 eye = glm::vec3(3.0f, 0.0f, 2.0f);
    glm::vec3 target = glm::vec3(0.0f, 0.0f, 0.0f);
    glm::vec3 up = glm::vec3(0.0f, 0.0f, 1.0f);
};

}  // namespace scene
