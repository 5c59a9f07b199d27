// Program entry: the player's measures and the skeleton template become the
// human model that the tracking server is built from.

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "body/human_model.h"
#include "body/player_measures.h"
#include "tracking/tracker_server.h"

// Start-up stops that carry no code of their own (a file that cannot be
// opened or read, a value of the wrong type) end with kStartupFailureStatus
// (2): apart from 1 (socket failures) and 255 (skeleton and headset-mesh
// failures), so a script can tell them from those.

static int RunStudio() {
    const std::string templatePath = "./default_human_joints.json";
    std::cout << "Initiate Pelmora Studio. .....\n";
    std::cout << "config file: " << templatePath << "\n";

    // A missing player config is normal: the built-in measures are used.
    PlayerMeasures measures;
    try {
        if (!LoadPlayerMeasures("./player_config.json", measures))
            std::cerr << "Failed to load player config!\n";
    } catch (const std::exception& e) {
        std::cerr << "Failed to read player config: " << e.what() << "\n";
        return kStartupFailureStatus;
    }

    nlohmann::json model;
    try {
        if (!BuildHumanModel(templatePath, measures, model))
            return kStartupFailureStatus;
    } catch (const std::exception& e) {
        std::cerr << "Failed to build the human model: " << e.what() << "\n";
        return kStartupFailureStatus;
    }

    // The server's construction builds the skeleton, whose reader raises
    // JSON type errors for a malformed document; those, and the stops the
    // server itself reports, end start-up here in order.
    std::unique_ptr<TrackerServer> server;
    try {
        server = std::make_unique<TrackerServer>(model);
    } catch (const TrackerServerStartupError& e) {
        std::cerr << e.what() << "\n";
        return e.exitStatus;
    } catch (const std::exception& e) {
        std::cerr << "Failed to build the tracker server: " << e.what() << "\n";
        return kStartupFailureStatus;
    }

    std::cout << "Run tracker server ......\n";
    server->Run();
    std::cout << "Exit!\n";
    // Joins both worker threads before the members go; `model` outlives it.
    server.reset();
    return 0;
}

int main(int, char**) {
    try {
        return RunStudio();
    } catch (const std::exception& e) {
        // Nothing may leave main as an uncaught exception (that would abort).
        // Start-up catches its own errors, so what arrives here left the run.
        std::cerr << "Stopped on an error: " << e.what() << "\n";
        return kStartupFailureStatus;
    }
}
