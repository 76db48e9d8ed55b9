// The backend a server stands on, opened from its options: on a data folder the SQLite store
// and a dashboard over the same files; bad options refused in one line.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "server/ServerBackend.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

// A record written through Store() must be readable through Dashboard() of the same backend, with
// no reopening between.
TEST(ServerBackendTest, ADataFolderGivesTheSqliteStoreAndADashboardOnTheSameFiles) {
    TempFolder folder;
    auto backend = Server::ServerBackend::Open({.dataFolder = folder.path() / "data"});
    ASSERT_TRUE(backend) << backend.error().Describe();
    Server::UploadBatch batch{"player", {Server::SnapshotRecord{1, 1, 58, 1, 1000, "[]", "d1"}}};
    ASSERT_TRUE((*backend)->Store().Store(std::move(batch)));
    auto player = (*backend)->Dashboard().ReadPlayer("player", 10);
    ASSERT_TRUE(player) << player.error().Describe();
    EXPECT_EQ(player->total, 1);
    // The options point at the backend's own dashboard, compared here by address, so the backend
    // must outlive their use.
    const Server::ServerOptions options = (*backend)->With({});
    EXPECT_EQ(options.dashboard, &(*backend)->Dashboard());
}

TEST(ServerBackendTest, BadOptionsAreRefusedWithTheirReason) {
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the file exists before Open is
    // called. A regular file cannot be a parent folder, which makes creating taken/data fail.
    std::ofstream(folder.path() / "taken") << "a file, not a folder";
    struct Case {
        Server::BackendOptions options;
        // Without a value the kind is not compared, only the message.
        std::optional<Platform::ErrorKind> kind;
        const char* says;
    };
    const Case cases[] = {
        {{.dataFolder = folder.path() / "taken" / "data"}, std::nullopt, "cannot create the data folder"},
        {{.storeUri = "postgresql://orvane@127.0.0.1:1/orvane", .storeConnections = 0},
         Platform::ErrorKind::Invalid,
         "--store-connections must be positive"},
        {{.storeUri = "mysql://orvane@127.0.0.1/orvane"}, Platform::ErrorKind::Invalid, "not a postgresql:// URI"},
    };
    for (const Case& c : cases) {
        auto backend = Server::ServerBackend::Open(c.options);
        // A backend that opened has no error to read, so the test stops here; the checks below let
        // the other cases run on.
        ASSERT_FALSE(backend) << c.says;
        if (c.kind) {
            EXPECT_EQ(backend.error().kind, *c.kind) << backend.error().message;
        }
        // Only a part of the message is compared, so it may carry more detail around these words.
        EXPECT_NE(backend.error().message.find(c.says), std::string::npos) << backend.error().message;
    }
}

}  // namespace
}  // namespace Orvane::Testing
