#include "body/player_measures.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include <nlohmann/json.hpp>

#include "body/config_document.h"
#include "body/config_error.h"
#include "console/console_text.h"
#include "files/input_file.h"

using json = nlohmann::json;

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

static float ReadMeasure(const json& document, const std::string& path, const char* key) {
    const std::string where = path + ": measure \"" + key + "\"";
    // A null document holds no measures at all.
    if (document.is_null() || !document.contains(key))
        throw ConfigError(where + " is missing");
    const json& value = document[key];
    // Booleans would read as 1 and 0 metres without a word.
    if (!value.is_number())
        throw ConfigError(where + ": type must be number, but is " + value.type_name());
    const double number = value.get<double>();
    // 1e39 is valid JSON but infinite as a float, and would turn the whole
    // rest pose and every bone into NaN.
    if (!(std::fabs(number) <= FLT_MAX))
        throw ConfigError(where + " is beyond single precision: " + value.dump());
    return static_cast<float>(number);
}

bool LoadPlayerMeasures(const std::string& path, PlayerMeasures& measures) {
    // A path that opens but cannot be read (a folder) is no more use than
    // a missing file, and is met the same way.
    std::string text;
    if (!ReadRegularFile(path, text)) {
        WriteWhole(std::cerr, "failed to open simple params file path! ", path, "\n");
        return false;
    }
    const json document = ReadConfigDocument(text, path);

    for (const MeasureField& entry : kMeasureFields)
        measures.*entry.field = ReadMeasure(document, path, entry.key);
    return true;
}
