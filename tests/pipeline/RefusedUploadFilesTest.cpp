// The files set aside after a 400 (and when full): kept within their bounds, oldest dropped first
// with one log line each, and the oldest offered first.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "orvane/analytics_pipeline/RefusedUploadFiles.h"
#include "orvane/platform/engine/Log.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

namespace fs = std::filesystem;
using Services::RefusedUploadFiles;

class RefusedUploadFilesTest : public ServicesTest {
protected:
    fs::path UploadFile() const { return dataFolder.path() / "analytics.dat"; }
    // An upload file of `bytes` bytes, written `age` seconds before now.
    void WriteUploadFile(std::size_t bytes, int age) {
        std::ofstream(UploadFile(), std::ios::binary) << std::string(bytes, 'x');
        fs::last_write_time(UploadFile(), fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    std::size_t DropLines() {
        std::size_t lines = 0;
        for (const auto& entry : log().Entries()) lines += entry.message.find(" dropped: ") != std::string::npos;
        return lines;
    }
};

struct BoundsCase {
    const char* name;
    int files;          // set aside one after the other, the first the oldest
    std::size_t bytes;  // each
    std::size_t kept;   // the newest this many remain
};

class RefusedUploadFilesBoundsTest : public RefusedUploadFilesTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(RefusedUploadFilesBoundsTest, OldestGoFirst) {
    const BoundsCase& c = GetParam();
    RefusedUploadFiles refused(UploadFile(), log());
    std::vector<fs::file_time_type> writtenInOrder;
    for (int i = 0; i < c.files; ++i) {
        WriteUploadFile(c.bytes, 1000 - i);
        writtenInOrder.push_back(fs::last_write_time(UploadFile()));
        ASSERT_TRUE(refused.SetAside().ok());
    }
    EXPECT_FALSE(fs::exists(UploadFile()));
    // Names are reused once freed, so age is told by the time of the last write.
    std::vector<fs::file_time_type> kept;
    for (const auto& path : refused.OldestFirst()) kept.push_back(fs::last_write_time(path));
    EXPECT_EQ(kept, std::vector<fs::file_time_type>(writtenInOrder.end() - static_cast<std::ptrdiff_t>(c.kept),
                                                    writtenInOrder.end()));
    EXPECT_EQ(DropLines(), c.files - c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedUploadFilesBoundsTest,
                         ::testing::Values(BoundsCase{"WithinBounds", 8, 1000, 8}, BoundsCase{"NineFiles", 9, 1000, 9},
                                           BoundsCase{"FortyTwoFiles", 42, 1000, 42},
                                           BoundsCase{"OverAMegabyte", 6, 200'000, 5},
                                           BoundsCase{"ExactlyAMegabyte", 5, 200'000, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Full files are bounded by their number: beyond it the oldest go, each with one line.
TEST_F(RefusedUploadFilesTest, FullFilesKeepTheNewestOfTheirNumber) {
    Services::FullUploadFiles full(UploadFile(), log());
    std::vector<fs::file_time_type> writtenInOrder;
    const int files = static_cast<int>(Services::FullUploadFiles::MAX_FULL_FILES) + 2;
    for (int i = 0; i < files; ++i) {
        WriteUploadFile(200'000, 1000 - i);
        writtenInOrder.push_back(fs::last_write_time(UploadFile()));
        ASSERT_TRUE(full.SetAside().ok());
    }
    std::vector<fs::file_time_type> kept;
    for (const auto& path : full.OldestFirst()) kept.push_back(fs::last_write_time(path));
    EXPECT_EQ(kept, std::vector<fs::file_time_type>(writtenInOrder.begin() + 2, writtenInOrder.end()));
    EXPECT_EQ(DropLines(), 2u);
    // The refused files are another set.
    EXPECT_TRUE(RefusedUploadFiles(UploadFile(), log()).OldestFirst().empty());
}

TEST_F(RefusedUploadFilesTest, OldestIsTheFirstSetAsideWhateverItsName) {
    RefusedUploadFiles refused(UploadFile(), log());
    WriteUploadFile(10, 300);
    auto first = refused.SetAside();
    WriteUploadFile(20, 200);
    auto second = refused.SetAside();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->filename(), "analytics.dat.refused");
    fs::remove(*first);  // sent again and accepted: its name is free
    WriteUploadFile(30, 100);
    auto third = refused.SetAside();
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->filename(), "analytics.dat.refused");
    EXPECT_EQ(refused.Oldest(), *second);
}

}  // namespace
}  // namespace Orvane::Testing
