// Program entry: the player's measures and the skeleton template become the
// human model that the tracking server is built from.

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "body/human_model.h"
#include "body/player_measures.h"
#include "console/console_text.h"
#include "console/end_process.h"
#include "tracking_server/tracker_server.h"

// Every stop on the way ends through EndProcess with kStartupFailureStatus
// unless the part that stops names its own status.

static void RunStudio() {
    const std::string templatePath = "./default_human_joints.json";
    std::cout << "Initiate Pelmora Studio. .....\n";
    WriteWhole(std::cout, "config file: ", templatePath, "\n");

    // A missing player config is normal: the built-in measures are used.
    PlayerMeasures measures;
    try {
        if (!LoadPlayerMeasures("./player_config.json", measures))
            std::cerr << "Failed to load player config!\n";
    } catch (const std::exception& e) {
        EndProcess(std::cerr, std::string("Failed to read player config: ") + e.what() + "\n", kStartupFailureStatus);
    }

    nlohmann::json model;
    bool built = false;
    try {
        built = BuildHumanModel(templatePath, measures, model);
    } catch (const std::exception& e) {
        EndProcess(std::cerr, std::string("Failed to build the human model: ") + e.what() + "\n", kStartupFailureStatus);
    }
    // The builder has said why on standard error already.
    if (!built)
        EndProcess(std::cerr, "", kStartupFailureStatus);

    // The server's construction builds the skeleton, whose reader raises
    // JSON type errors for a malformed document; the server has released
    // what it had built when they arrive here.
    std::unique_ptr<TrackerServer> server;
    try {
        TrackerServerOptions options;
        options.humanModelSource = templatePath;
        server = std::make_unique<TrackerServer>(model, options);
    } catch (const std::exception& e) {
        EndProcess(std::cerr, std::string("Failed to build the tracker server: ") + e.what() + "\n", kStartupFailureStatus);
    }

    std::cout << "Run tracker server ......\n";
    server->Run();
    std::cout << "Exit!\n";
    // Joins both worker threads before the members go; `model` outlives it.
    server.reset();
}

int main(int, char**) {
    try {
        RunStudio();
    } catch (const std::exception& e) {
        // Nothing may leave main as an uncaught exception (that would abort).
        // Start-up ends on its own errors, so what arrives here left the run,
        // and the server is gone by now.
        EndProcess(std::cerr, std::string("Stopped on an error: ") + e.what() + "\n", kStartupFailureStatus);
    }
    return 0;
}
