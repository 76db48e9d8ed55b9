// A session that keeps its embedded server for the dashboard leaves the read token in a file only
// its owner may read, so a person can sign in again once the one-time link is spent; the token in
// the file opens the read side and nothing else in it does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <httplib.h>

#include "sim/host/SimHost.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

TEST(DashboardTokenFileTest, TheReadTokenIsInAFileOnlyItsOwnerReads) {
    TempFolder folder;
    Sim::SimOptions options;
    options.scenario = Sim::Scenario::Default();
    options.dataDir = folder.str();
    options.tokenForDashboard = true;
    auto host = Sim::SimHost::Create(std::move(options));
    ASSERT_TRUE(host.ok()) << host.error().Describe();
    const auto& file = (*host)->TokenFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), folder.path());
    struct stat status {};
    ASSERT_EQ(::stat(file->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string token;
    std::getline(std::ifstream(*file), token);
    EXPECT_GE(token.size(), 32u);

    const std::string link = *(*host)->DashboardLink();
    httplib::Client client(link.substr(0, link.find("/login")));
    auto withToken = client.Get("/api/stats", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(withToken);
    EXPECT_EQ(withToken->status, 200);
    auto without = client.Get("/api/stats", {{"Authorization", "Bearer " + token + "x"}});
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
}

}  // namespace
}  // namespace Orvane::Testing
