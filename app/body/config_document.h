#pragma once

#include <istream>
#include <string>

#include <nlohmann/json.hpp>

// Reads a configuration document that must hold an object (or nothing) from
// an open stream. A parse error or a document of another type is raised as
// ConfigError naming `path`.
nlohmann::json ReadConfigDocument(std::istream& stream, const std::string& path);
