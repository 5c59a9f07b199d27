#pragma once

#include <stdexcept>
#include <string>

// A configuration value that parsed but cannot be used. Raised like the JSON
// library's own errors, so the entry point stops on both in one place.
class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
};
