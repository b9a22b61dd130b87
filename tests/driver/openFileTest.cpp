// The holder of the driver's streams: its close() is the write check of a results
// file, so it must report a write that never reached the file, whether the failure
// shows while writing or only when the buffer is flushed at the close.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "driver/driver.h"

namespace {

TEST(OpenFile, CloseReportsAWriteThatFailedWhileWriting) {
    OpenFile file(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(file);
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::fputs("record\n", file.get());
    EXPECT_FALSE(file.close());
    EXPECT_FALSE(file);
}

TEST(OpenFile, CloseReportsAWriteThatFailsAtTheFlush) {
    OpenFile file(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(file);
    std::fputs("record\n", file.get()); // buffered: nothing has failed yet
    EXPECT_FALSE(std::ferror(file.get()));
    EXPECT_FALSE(file.close());
}

TEST(OpenFile, CloseOfAGoodStreamSucceedsOnceAndAnEmptyHolderIsGood) {
    char name[] = "/tmp/gestrelOpenFileXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    OpenFile file(std::fopen(name, "w"));
    ASSERT_TRUE(file);
    std::fputs("record\n", file.get());
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.close()); // nothing left to close
    EXPECT_TRUE(OpenFile().close());
    std::remove(name);
}

TEST(OpenFile, AReleasedStreamIsTheCallersAndAMovedOneClosesOnce) {
    OpenFile first(std::fopen("/dev/null", "r"));
    ASSERT_TRUE(first);
    OpenFile second(std::move(first));
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    std::FILE* stream = second.release();
    EXPECT_FALSE(second);
    EXPECT_EQ(std::fclose(stream), 0);
}

} // namespace
