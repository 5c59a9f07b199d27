#include "body/player_measures.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "body/config_error.h"

struct MeasureField {
    const char* key;
    float PlayerMeasures::*field;
};

static const MeasureField kMeasureFields[] = {
    {"ankleHeight", &PlayerMeasures::ankleHeight},
    {"kneeHeight", &PlayerMeasures::kneeHeight},
    {"hipHeight", &PlayerMeasures::hipHeight},
    {"shoulderHeight", &PlayerMeasures::shoulderHeight},
    {"neckHeight", &PlayerMeasures::neckHeight},
    {"headHeight", &PlayerMeasures::headHeight},
    {"hipWidth", &PlayerMeasures::hipWidth},
    {"shoulderWidth", &PlayerMeasures::shoulderWidth},
    {"elbowWidth", &PlayerMeasures::elbowWidth},
    {"carpusWidth", &PlayerMeasures::carpusWidth},
    {"footLength", &PlayerMeasures::footLength},
    {"toeLength", &PlayerMeasures::toeLength},
};

bool LoadPlayerMeasures(const std::string& path, PlayerMeasures& measures) {
    std::ifstream file(path);
    if (!file.is_open()) {
        std::cerr << "failed to open simple params file path! " << path << "\n";
        return false;
    }
    // Not const: operator[] then turns a missing key into null, which the
    // conversion below reports as "type must be number, but is null".
    nlohmann::json document = nlohmann::json::parse(file, nullptr, true, false);
    file.close();

    for (const MeasureField& entry : kMeasureFields) {
        const float value = document[entry.key].get<float>();
        // 1e39 is valid JSON but infinite as a float, and would turn the
        // whole rest pose and every bone into NaN.
        if (!std::isfinite(value))
            throw ConfigError(std::string("player measure \"") + entry.key + "\" is not a finite single-precision number");
        measures.*entry.field = value;
    }
    return true;
}
