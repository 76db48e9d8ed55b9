// Stopping the server while an upload is on its way: the upload already being received is
// answered and stored, and the databases are closed cleanly (the SQLite files' logs folded in).
#include <thread>

#include "RawConnection.h"
#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

TEST_P(EachStoreTest, UploadBeingReceivedWhenTheStopComesIsAnsweredAndStored) {
    StartServer();
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(4), 1, 6)));
    const std::string request = std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                "Connection: close\r\nContent-Type: " + form.contentType +
                                "\r\nContent-Length: " + std::to_string(form.body.size()) + "\r\n\r\n";
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());
    const std::size_t half = form.body.size() / 2;
    ASSERT_TRUE(connection.Send(request + form.body.substr(0, half)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    int exitCode = -1;
    std::thread stopping([&] { exitCode = StopServer(SIGTERM); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(connection.Send(form.body.substr(half)));
    const std::string answer = connection.ReadAll();
    stopping.join();

    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("stored 6 new of 6 snapshots"), std::string::npos) << answer;
    EXPECT_EQ(exitCode, 0);
    if (storeKind == StoreKind::Sqlite) {
        for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
            EXPECT_EQ(entry.path().extension(), ".sqlite") << entry.path();
        }
    }
    StartServer();
    EXPECT_EQ(StoredTotal(), 6);
}

}  // namespace
}  // namespace Orvane::Testing
