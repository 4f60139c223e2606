/*
 * Checks the readers and CSV exports of the detector's binary files against bytes built by the
 * shared fixtures, or by SingleRecord for the single-frame form. Tests that need a file write the
 * bytes into their own scratch folder and pass that folder to the function; ParseWormsFile and
 * UsableDetections take their input directly. The expected numbers follow from the fixture layout:
 * a block is a 6-byte header, 13 bytes per record (14 in version 2) and, except in version 0, 6
 * closing bytes. Read positions count from 1, while offsets in error messages count from 0.
 */
#include "tracking/detection_files.h"

#include <gtest/gtest.h>

#include "tests/tracking/detection_fixtures.h"

namespace nd::tracking {
namespace {

using testing::Blob;
using testing::Frame;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WormsBlock;
using testing::WormsFile;
using testing::WriteBytes;

TEST(ReadNextFrameDetections, ReadsOneCompleteBlockAndWaitsForTheNext) {
    ScratchFolder acq;
    const Frame f0{0, {Blob{100, 200}, Blob{300, 400}}};
    WriteBytes(acq / kWormsFile, WormsFile(2, {f0}));

    auto first = ReadNextFrameDetections(acq.str(), 1);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->frame, 0);
    EXPECT_EQ(first->count, 2);
    ASSERT_EQ(first->records.size(), 2u);
    EXPECT_EQ(first->records[1].X, 300);
    EXPECT_EQ(first->records[1].Background, 17);
    // The block takes 6 + 2 * 14 + 6 = 40 bytes, so the next one starts at position 41.
    EXPECT_EQ(first->nextPosition, 41);

    // Position 41 is just past the end of the file. That is a successful read with frame -1, and
    // the position stays put so that the caller can ask again.
    auto none = ReadNextFrameDetections(acq.str(), 41);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->frame, -1);
    EXPECT_EQ(none->nextPosition, 41);

    // The detector is still writing the next block: nothing is consumed until it is whole.
    const std::string next = WormsBlock(2, Frame{1, {Blob{101, 201}}}, false);
    // The cuts fall inside the header, right after the header, and one byte before the end of the
    // 26-byte block. In the last case the record is already whole, so the closing bytes must have
    // arrived too.
    for (const std::size_t part : {std::size_t{3}, std::size_t{6}, next.size() - 1}) {
        WriteBytes(acq / kWormsFile, WormsFile(2, {f0}) + next.substr(0, part));
        auto partial = ReadNextFrameDetections(acq.str(), 41);
        ASSERT_TRUE(partial.ok());
        EXPECT_EQ(partial->frame, -1) << part;
        EXPECT_EQ(partial->nextPosition, 41);
    }
    WriteBytes(acq / kWormsFile, WormsFile(2, {f0}) + next);
    auto second = ReadNextFrameDetections(acq.str(), 41);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->frame, 1);
    EXPECT_EQ(second->nextPosition, 41 + 26);
}

// A file that does not exist yet reads like one with no new block: no error, frame -1 and the same
// position.
TEST(ReadNextFrameDetections, MissingFileGivesNothing) {
    ScratchFolder acq;
    auto r = ReadNextFrameDetections(acq.str(), 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->frame, -1);
    EXPECT_EQ(r->nextPosition, 1);
}

TEST(ReadNextFrameDetections, FrameNumberUsesTheHighByteAfterTheFirstBlock) {
    ScratchFolder acq;
    // 70000 is 1 * 65536 + 4464. The first block has the version in place of the high byte, so an
    // empty frame 0 has to come first. An empty block takes 12 bytes, which gives the positions 13
    // and 25.
    WriteBytes(acq / kWormsFile, WormsFile(2, {Frame{0, {}}, Frame{70000, {}}}));
    auto r = ReadNextFrameDetections(acq.str(), 13);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->frame, 70000);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(r->nextPosition, 25);
}

TEST(UsableDetections, SlotsByIndexKeepOnlyPlacedBlobsWithinTheCount) {
    // Index 0 and 1002 are dropped, index 6 lands beyond slot C - 1, a blob at X = 0 is
    // no blob, and a repeated index replaces the earlier record.
    FrameBlock block;
    // A count of 5 gives slots 0 to 4 for indexes 1 to 5, although seven records follow.
    block.count = 5;
    const auto rec = [](int index, int x, int y) {
        DetectionRecord r;
        r.Index = index;
        r.X = x;
        r.Y = y;
        return r;
    };
    block.records = {rec(2, 20, 20), rec(0, 5, 5),   rec(1002, 6, 6), rec(6, 60, 60),
                     rec(3, 0, 30),  rec(2, 22, 22), rec(1, 10, 10)};
    const auto usable = UsableDetections(block);
    ASSERT_EQ(usable.size(), 2u);
    // The result is in index order, not file order: index 1 was the last record and comes first.
    EXPECT_EQ(usable[0].X, 10);
    EXPECT_EQ(usable[1].X, 22);
}

TEST(ParseWormsFile, BlockLengthsFollowTheVersion) {
    for (const int version : {0, 1, 2}) {
        // A block with one record takes 19, 25 or 26 bytes in versions 0, 1 and 2. A wrong length
        // would shift whatever follows, so the checks below look at the second and third blocks.
        const auto bytes =
            WormsFile(version, {Frame{0, {Blob{1, 2}}}, Frame{1, {Blob{3, 4}}}, Frame{2, {}}});
        auto file = ParseWormsFile(bytes, "xy_worms.bin");
        ASSERT_TRUE(file.ok()) << version << ": " << file.error();
        ASSERT_EQ(file->blocks.size(), 3u) << version;
        EXPECT_EQ(file->blocks[1].records[0].X, 3) << version;
        EXPECT_EQ(file->blocks[2].frame, 2) << version;
    }
}

TEST(ParseWormsFile, BadInputNamesTheOffset) {
    const std::string good = WormsFile(2, {Frame{0, {Blob{1, 2}}}, Frame{1, {Blob{3, 4}}}});
    std::string highX = good;
    // The second block starts at 26 and its record at 32 with the index byte, so the high byte of
    // X is at 33. The message names that field, not the start of the block.
    highX[26 + 6 + 1] = static_cast<char>(0x80); // X of the second block's record
    std::string countPastEnd = good;
    // Nine records would need 6 + 9 * 14 + 6 = 138 bytes, but only 26 are left.
    countPastEnd[26 + 3] = 9;
    std::string unknown = good;
    unknown[0] = 7;
    std::string single = good;
    // 255 marks the single-frame form, which ExportDetectionsCsv accepts and this parser refuses.
    single[0] = static_cast<char>(255);
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"truncated block", good.substr(0, good.size() - 2), "offset 26"},
        {"header cut short", good.substr(0, 29), "offset 26"},
        {"count past end", countPastEnd, "offset 26"},
        {"two-byte field above 32767", highX, "offset 33"},
        {"unknown version", unknown, "unknown format version 7"},
        {"single-frame form", single, "version 255"},
        {"empty", "", "empty file"},
    };
    // A block cut short is an error here, whereas ReadNextFrameDetections waits for the rest of
    // it.
    for (const auto& c : cases) {
        auto file = ParseWormsFile(c.bytes, "acq/xy_worms.bin");
        ASSERT_FALSE(file.ok()) << c.name;
        EXPECT_NE(file.error().find("acq/xy_worms.bin"), std::string::npos) << c.name;
        EXPECT_NE(file.error().find(c.expected), std::string::npos)
            << c.name << ": " << file.error();
    }
}

TEST(ReadNextFrameDetections, InvalidFieldIsAnErrorAndConsumesNothing) {
    ScratchFolder acq;
    std::string bytes = WormsFile(2, {Frame{0, {Blob{100, 200}}}});
    // The index is at 6 and X at 7 and 8, so the high byte of Y is at 9. The block is complete, so
    // the reader must report an error and not the frame -1 of a block still being written.
    bytes[6 + 3] = static_cast<char>(0xF0); // Y
    WriteBytes(acq / kWormsFile, bytes);
    auto r = ReadNextFrameDetections(acq.str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("offset 9"), std::string::npos) << r.error();
}

TEST(ExportDetectionsCsv, MultiFrameRowsCarryEveryRecord) {
    ScratchFolder acq;
    std::vector<std::string> told;
    std::vector<std::string> opened;
    ExportServices services{[&](const std::string& t) { told.push_back(t); },
                            [&](const std::string& p) {
                                opened.push_back(p);
                                return true;
                            }};
    // 513 is 2 * 256 + 1, so swapped bytes would show up as 258. UsableDetections would drop the
    // blob at 0, 0, but the export lists it.
    WriteBytes(acq / kWormsFile,
               WormsFile(2, {Frame{0, {Blob{100, 200, 30, 6, 4, 513}}}, Frame{1, {Blob{0, 0}}}}));
    auto csv = ExportDetectionsCsv(acq.str(), services);
    ASSERT_TRUE(csv.ok()) << csv.error();
    EXPECT_EQ(ReadBytes(acq / "xy_worms.csv"),
              "#Frame,Count,X,Y,Size,LengthX,LengthY,Shape,background\r\n"
              " 0, 1, 100, 200, 30, 6, 4, 513, 17\r\n"
              " 1, 1, 0, 0, 30, 6, 4, 0, 17\r\n");
    EXPECT_EQ(told, std::vector<std::string>{"Exporting xy_worms.bin File to ascii finished"});
    EXPECT_EQ(opened, std::vector<std::string>{*csv});

    // Version 0 has no background byte, so that column is gone from the header and the rows. The
    // whole text is compared, so nothing of the first export may remain in the file.
    WriteBytes(acq / kWormsFile, WormsFile(0, {Frame{3, {Blob{7, 8}}}}));
    ASSERT_TRUE(ExportDetectionsCsv(acq.str()).ok());
    EXPECT_EQ(ReadBytes(acq / "xy_worms.csv"), "#Frame,Count,X,Y,Size,LengthX,LengthY,Shape\r\n"
                                               " 3, 1, 7, 8, 30, 6, 4, 0\r\n");
}

// Builds one 17-byte record of the single-frame form: the marker 255, a four-byte frame number
// with the high byte first, then six two-byte fields. There is no index and no background.
std::string SingleRecord(std::uint32_t frame, int x, int y) {
    std::string out(1, static_cast<char>(255));
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((frame >> shift) & 0xFF));
    }
    for (const int v : {x, y, 30, 6, 4, 9}) {
        testing::Put16(out, v);
    }
    return out;
}

TEST(ExportDetectionsCsv, SingleFrameFormListsTheFirstFrameOnly) {
    ScratchFolder acq;
    // In this form the second column is the record's place within the frame, or 0 for the record
    // at 0, 0; the next record still gets 2. The change to frame 70001 ends the listing.
    WriteBytes(acq / kWormsFile,
               SingleRecord(70000, 0, 0) + SingleRecord(70000, 5, 6) + SingleRecord(70001, 7, 8));
    ASSERT_TRUE(ExportDetectionsCsv(acq.str()).ok());
    EXPECT_EQ(ReadBytes(acq / "xy_worms.csv"), "#Frame,Count,X,Y,Size,LengthX,LengthY,Shape\r\n"
                                               " 70000, 0, 0, 0, 30, 6, 4, 9\r\n"
                                               " 70000, 2, 5, 6, 30, 6, 4, 9\r\n");

    std::string many;
    // Five records more than the export lists: 1000 rows and the header make 1001 line ends, and
    // the last row has X = 10 + 999 = 1009.
    for (int k = 0; k < 1005; ++k) {
        many += SingleRecord(4, 10 + k, 20);
    }
    WriteBytes(acq / kWormsFile, many);
    ASSERT_TRUE(ExportDetectionsCsv(acq.str()).ok());
    const std::string text = ReadBytes(acq / "xy_worms.csv");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
    EXPECT_NE(text.find(" 4, 1, 10, 20,"), std::string::npos);
    EXPECT_NE(text.find(" 4, 1000, 1009, 20,"), std::string::npos);
}

TEST(ExportDetectionsCsv, BadInputWritesNoFile) {
    ScratchFolder acq;
    // The result is read without a check because a missing file counts as success with an empty
    // path.
    EXPECT_EQ(*ExportDetectionsCsv(acq.str()), ""); // no xy_worms.bin: nothing happens
    EXPECT_FALSE(std::filesystem::exists(acq / "xy_worms.csv"));

    std::string unknown = WormsFile(2, {Frame{0, {Blob{1, 2}}}});
    unknown[0] = 9;
    // The inputs are an unknown version, a 26-byte block cut to 20 bytes and a 17-byte
    // single-frame record cut to 10. The folder has no CSV at the start, so one found after any of
    // them was left by a failed export.
    for (const std::string& bytes : {unknown, WormsFile(2, {Frame{0, {Blob{1, 2}}}}).substr(0, 20),
                                     SingleRecord(1, 2, 3).substr(0, 10)}) {
        WriteBytes(acq / kWormsFile, bytes);
        auto csv = ExportDetectionsCsv(acq.str());
        EXPECT_FALSE(csv.ok());
        EXPECT_FALSE(std::filesystem::exists(acq / "xy_worms.csv"));
    }
}

TEST(ExportSamplesCsv, WritesPointsThenOneRowPerFrame) {
    ScratchFolder acq;
    // 400 is 1 * 256 + 144, so the second record needs both bytes of its frame number, while each
    // sample is a single byte.
    WriteBytes(acq / kImageFile,
               testing::ImageFile({{10, 20}, {30, 40}}, {{0, {100, 101}}, {400, {99, 98}}}));
    auto csv = ExportSamplesCsv(acq.str());
    ASSERT_TRUE(csv.ok()) << csv.error();
    EXPECT_EQ(ReadBytes(acq / "xy_image.csv"), " 2, 10; 20, 30; 40\r\n"
                                               " 0, 100, 101\r\n"
                                               " 400, 99, 98\r\n");
}

TEST(ExportSamplesCsv, FileShorterThanItsHeaderIsAnError) {
    ScratchFolder acq;
    // Two points need a header of 2 + 2 * 4 = 10 bytes. Only 7 are kept, and the offset in the
    // message is where the data ends.
    WriteBytes(acq / kImageFile, testing::ImageFile({{10, 20}, {30, 40}}, {}).substr(0, 7));
    auto csv = ExportSamplesCsv(acq.str());
    ASSERT_FALSE(csv.ok());
    EXPECT_NE(csv.error().find("xy_image.bin"), std::string::npos);
    EXPECT_NE(csv.error().find("offset 7"), std::string::npos) << csv.error();
    EXPECT_FALSE(std::filesystem::exists(acq / "xy_image.csv"));
}

TEST(ResetShapeLog, LeavesOnlyTheHeader) {
    ScratchFolder acq;
    // The log already has lines, so the reset has to replace the content and not append to it.
    WriteBytes(acq / kShapeLogFile, "old\r\nlines\r\n");
    ASSERT_TRUE(ResetShapeLog(acq.str()).ok());
    EXPECT_EQ(ReadBytes(acq / kShapeLogFile), "#Frame\t#Prev_Frame\tX\tY\tShape\r\n");
}

} // namespace
} // namespace nd::tracking
