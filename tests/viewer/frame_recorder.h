#pragma once

// Frames of the debug window read back on its render thread, through the
// window layer's frame hook, and handed to the test thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "debug_window/frame_hook.h"

struct FrameImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the bottom up
    bool Empty() const { return rgba.empty(); }
    // Red, green and blue bytes at column x, row y counted from the bottom.
    void At(int x, int y, int rgb[3]) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) * 4;
        rgb[0] = rgba[i];
        rgb[1] = rgba[i + 1];
        rgb[2] = rgba[i + 2];
    }
};

class FrameRecorder {
public:
    // Frames 0 to keepFirst - 1 are always read back.
    explicit FrameRecorder(int keepFirst = 2) : keepFirst(keepFirst) {
        debug_window::SetFrameHook([this](int width, int height) { OnFrame(width, height); });
    }
    ~FrameRecorder() { debug_window::SetFrameHook(nullptr); }

    // Runs on the render thread at the end of each frame, after the rest.
    std::function<void(int frameIndex)> onFrame;

    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

    // Frame index, once it has been drawn; empty after the timeout.
    FrameImage Frame(int index, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, timeout, [&] { return kept.count(index) > 0; });
        auto found = kept.find(index);
        return found == kept.end() ? FrameImage() : found->second;
    }

    // A frame whose drawing starts after this call, so it shows every
    // change made before it.
    FrameImage NextFrame(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex);
        const int wanted = count + 1;
        wantFrom = wanted;
        changed.wait_for(lock, timeout, [&] { return kept.lower_bound(wanted) != kept.end(); });
        auto found = kept.lower_bound(wanted);
        if (found == kept.end())
            return FrameImage();
        FrameImage image = found->second;
        kept.erase(found, kept.end());
        wantFrom = -1;
        return image;
    }

    bool WaitForCount(int frames, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return count >= frames; });
    }

private:
    void OnFrame(int width, int height) {
        int index;
        bool read;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = count;
            read = index < keepFirst || (wantFrom >= 0 && index >= wantFrom);
        }
        FrameImage image;
        if (read) {
            image.width = width;
            image.height = height;
            image.rgba = debug_window::ReadFramePixels(width, height);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (read)
                kept[index] = std::move(image);
            count++;
        }
        changed.notify_all();
        if (onFrame)
            onFrame(index);
    }

    std::mutex mutex;
    std::condition_variable changed;
    int keepFirst;
    int count = 0;
    int wantFrom = -1;
    std::map<int, FrameImage> kept;
};
