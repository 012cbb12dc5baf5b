/*
 * Drives QmFile through real scratch files, checking open, read, write, size and close. Errors
 * show only through IsValid() and zero results, so each test looks at IsValid() after Open before
 * trusting other calls. Contents are set up or checked through testfiles where QmFile itself
 * should not be the judge.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/TestFiles.h"
#include "host/QmFile.h"

namespace {

TEST(QmFileTest, WriteThenReadRoundTrip) {
    const std::string path = testfiles::ScratchPath("round trip.bin");
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFE, 0xFF, 'B', 'M'};
    {
        QmFile file;
        file.Open(path.c_str(), OpenWrite);
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
        // Closed before the path is opened again, so the reader sees the finished file.
        file.Close();
        EXPECT_FALSE(file.IsValid());
    }
    QmFile file;
    file.Open(path.c_str(), OpenRead);
    ASSERT_TRUE(file.IsValid());
    // Fatal on mismatch because the read below takes Size() bytes into a buffer of bytes.size(); a
    // larger size would overrun it.
    ASSERT_EQ(file.Size(), bytes.size());
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(file.Read(back.data(), file.Size()), bytes.size());
    EXPECT_EQ(back, bytes);
    // Asking for more than remains is a failure, not a partial read.
    EXPECT_EQ(file.Read(back.data(), 1), 0u);
}

TEST(QmFileTest, WriteModeTruncates) {
    const std::string path = testfiles::ScratchPath("truncate.bin");
    // Without truncation, the one-byte write would leave 100 bytes: a 1, then 99 sevens.
    testfiles::WriteFile(path, std::vector<uint8_t>(100, 7));
    QmFile file;
    file.Open(path.c_str(), OpenWrite);
    ASSERT_TRUE(file.IsValid());
    const uint8_t one = 1;
    EXPECT_EQ(file.Write(&one, 1), 1u);
    file.Close();
    EXPECT_EQ(testfiles::ReadFile(path), std::vector<uint8_t>{1});
}

TEST(QmFileTest, FailuresAreReportedNotThrown) {
    QmFile missing;
    missing.Open(testfiles::ScratchPath("no such file").c_str(), OpenRead);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.Size(), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(missing.Read(&byte, 1), 0u);

    QmFile noFolder;
    noFolder.Open(testfiles::ScratchPath("no such folder/out.bmp").c_str(), OpenWrite);
    EXPECT_FALSE(noFolder.IsValid());
    EXPECT_EQ(noFolder.Write(&byte, 1), 0u);

    QmFile badMode;
    badMode.Open(testfiles::ScratchPath("x").c_str(), static_cast<OpenMode>(3));
    EXPECT_FALSE(badMode.IsValid());
    QmFile nullName;
    nullName.Open(nullptr, OpenRead);
    EXPECT_FALSE(nullName.IsValid());
}

TEST(QmFileTest, EmptyFileHasSizeZero) {
    const std::string path = testfiles::ScratchPath("empty.bin");
    testfiles::WriteFile(path, {});
    QmFile file;
    file.Open(path.c_str(), OpenRead);
    // Size() is also 0 after a failed open, so only IsValid() tells an empty file from a missing
    // one.
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(file.Size(), 0u);
}

}  // namespace
