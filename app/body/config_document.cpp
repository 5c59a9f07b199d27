#include "body/config_document.h"

#include "body/config_error.h"

using json = nlohmann::json;

json ReadConfigDocument(const std::string& text, const std::string& path) {
    json document;
    try {
        document = json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) {
        throw ConfigError(path + ": " + e.what());
    }
    // A null document is left to the caller: it reads as one without keys.
    if (!document.is_object() && !document.is_null())
        throw ConfigError(path + ": type must be object, but is " + document.type_name());
    return document;
}
