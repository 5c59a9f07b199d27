#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Reads a configuration document that must hold an object (or nothing) from
// the text of the file at `path`. A parse error or a document of another type
// is raised as ConfigError naming `path`.
nlohmann::json ReadConfigDocument(const std::string& text, const std::string& path);
