#include "files/input_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pipe_writer.h"
#include "support/test_files.h"

namespace {

// The descriptors this process holds open.
int OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            count++;
    closedir(folder);
    return count;
}

// A path that names no regular file is refused, and leaves nothing open
// behind, whichever way it is read.
TEST(InputFile, ARefusedPathLeavesNoDescriptorOpen) {
    ASSERT_TRUE(MakeFolder("a_folder"));
    ASSERT_TRUE(MakePipe("a_pipe"));
    for (const char* path : {"a_folder", "a_pipe", "/dev/zero"}) {
        SCOPED_TRACE(path);
        const int before = OpenDescriptors();
        ASSERT_GT(before, 0);
        InputFileFault fault = InputFileFault::None;
        EXPECT_EQ(OpenRegularFile(path, &fault), -1);
        EXPECT_EQ(fault, InputFileFault::NotRegularFile);
        EXPECT_EQ(OpenDescriptors(), before);

        std::string text = "left from before";
        EXPECT_FALSE(ReadRegularFile(path, text));
        EXPECT_EQ(text, "");
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// /proc/self/mem is a regular file to stat and open, but reading it at
// offset 0 fails (EIO): a read error, which is no end of the file.
TEST(InputFile, AFileThatFailsWhileBeingReadIsNotRead) {
    const int before = OpenDescriptors();
    std::string text = "left from before";
    EXPECT_FALSE(ReadRegularFile("/proc/self/mem", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(OpenDescriptors(), before);

    WriteTextFile("config.json", "{\"a\": 1}\n");
    EXPECT_TRUE(ReadRegularFile("config.json", text));
    EXPECT_EQ(text, "{\"a\": 1}\n");
    EXPECT_EQ(OpenDescriptors(), before);
}

// A pipe whose writer waits for a reader is refused without being opened:
// opening it would set the writer going, and the close after would kill it
// with SIGPIPE. The writer keeps waiting, and finishes once a reader comes.
TEST(InputFile, APipeWhoseWriterWaitsIsRefusedAndTheWriterKeepsWaiting) {
    ASSERT_TRUE(MakePipe("a_pipe"));
    const std::size_t bytes = std::size_t(1) << 20;  // sixteen times what a pipe holds
    const struct {
        const char* label;
        std::function<bool()> refused;
    } cases[] = {
        {"OpenRegularFile",
         [] {
             InputFileFault fault = InputFileFault::None;
             return OpenRegularFile("a_pipe", &fault) == -1 && fault == InputFileFault::NotRegularFile;
         }},
        {"ReadRegularFile",
         [] {
             std::string text;
             return !ReadRegularFile("a_pipe", text) && text.empty();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PipeWriter writer("a_pipe", bytes);
        ASSERT_TRUE(writer.Started());
        EXPECT_TRUE(c.refused());
        EXPECT_TRUE(writer.KeptWaitingThenFinishes("a_pipe"));
    }
}

// While the path is given in turn to a regular file and to a pipe whose
// writer waits for a reader, what is opened is only ever the regular file:
// the pipe is refused however late it takes the path, without being opened,
// so its writer keeps waiting and finishes once a reader comes. Nothing is
// left open.
TEST(InputFile, APathGivenToAPipeWhileBeingOpenedNeverReleasesItsWriter) {
    WriteTextFile("regular", "text\n");
    ASSERT_TRUE(MakePipe("pipe"));
    struct stat regular;
    ASSERT_EQ(stat("regular", &regular), 0);
    ASSERT_EQ(link("regular", "path"), 0);
    const std::size_t bytes = std::size_t(1) << 20;  // sixteen times what a pipe holds
    PipeWriter writer("pipe", bytes);
    ASSERT_TRUE(writer.Started());
    const int before = OpenDescriptors();
    std::atomic<bool> stop{false};
    std::atomic<long> toPipe{0};
    std::thread swapper([&] {
        // Each rename gives the path to the other file at once.
        for (bool pipe = true; !stop; pipe = !pipe) {
            if (link(pipe ? "pipe" : "regular", "next") != 0 || std::rename("next", "path") != 0)
                break;
            if (pipe)
                toPipe++;
        }
    });
    // Bounded in count and in time (the clock is read every 256 tries): a
    // slow machine tries fewer times. The tries start once the path has
    // been given to the pipe.
    const int tries = 400000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (toPipe == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int opened = 0;
    int refused = 0;
    int tried = 0;
    while (tried < tries && (tried % 256 != 0 || std::chrono::steady_clock::now() < deadline)) {
        tried++;
        InputFileFault fault = InputFileFault::None;
        const int fd = OpenRegularFile("path", &fault);
        if (fd < 0) {
            EXPECT_EQ(fault, InputFileFault::NotRegularFile);
            refused++;
            continue;
        }
        struct stat status;
        EXPECT_EQ(fstat(fd, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_ino == regular.st_ino && status.st_dev == regular.st_dev);
        close(fd);
        opened++;
    }
    stop = true;
    swapper.join();
    // The race was run: the path went to the pipe, and both kinds were met.
    EXPECT_GT(toPipe.load(), 0);
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(writer.KeptWaitingThenFinishes("pipe"));
}

}  // namespace
