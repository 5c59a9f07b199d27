#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "body/player_measures.h"

// Reads the skeleton template and rewrites the "rest_pose" of its 23 body
// joints from the measures (a T-pose, x forward, y left, z up, floor at 0).
// Returns false (model unchanged) when the template cannot be opened. Invalid
// JSON, a document or "rest_pose" that is not an object, and measures that
// put a joint at a coordinate that is not finite raise ConfigError (naming the
// template file and key, or the joint and the measures), also with the model
// unchanged.
bool BuildHumanModel(const std::string& templatePath, const PlayerMeasures& measures, nlohmann::json& model);
