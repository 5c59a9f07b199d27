#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "body/player_measures.h"

// Reads the skeleton template and rewrites the "rest_pose" of its 23 body
// joints from the measures (a T-pose, x forward, y left, z up, floor at 0).
// Returns false (model unchanged) when the template cannot be opened; invalid
// JSON or a document or "rest_pose" that is not an object raise the JSON
// library's errors, also with the model unchanged.
bool BuildHumanModel(const std::string& templatePath, const PlayerMeasures& measures, nlohmann::json& model);
