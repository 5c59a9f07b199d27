#include "files/input_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
