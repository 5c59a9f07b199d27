#pragma once

#include <string>

// The player's body measures in metres; heights above the floor, widths
// across the body. The defaults fit an adult of about 1.7 m.
struct PlayerMeasures {
    float ankleHeight = 0.068f;
    float kneeHeight = 0.48f;
    float hipHeight = 0.926f;
    float shoulderHeight = 1.377f;
    float neckHeight = 1.437f;
    float headHeight = 1.53f;
    float hipWidth = 0.14f;
    float shoulderWidth = 0.36f;
    float elbowWidth = 0.98f;
    float carpusWidth = 1.57f;
    float footLength = 0.15f;
    float toeLength = 0.05f;
};

// Reads the twelve measures from a JSON object over `measures`. Returns false
// (measures unchanged) when the file cannot be opened. Invalid JSON, a
// document that is not an object, a measure that is missing, not a number
// (booleans included) or beyond single precision raise ConfigError naming
// the file and the key. Fields before the failing key already hold their new
// values.
bool LoadPlayerMeasures(const std::string& path, PlayerMeasures& measures);
