// orvane-sim as a program: its help, its one-line refusals, a default session of thirty
// minutes followed by a second start of the same installation, and the same session for the
// same seed; the sessions run while other threads keep the machine's cores busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs orvane-sim with the arguments (already quoted), stdout and stderr together.
Outcome RunSim(const std::string& arguments) {
    const std::string command = std::string(ORVANE_BINARY_DIR "/orvane-sim ") + arguments + " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The summary line starting with `label`.
std::string Line(const std::string& text, const std::string& label) {
    auto at = text.find("  " + label);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// Threads that spin for as long as the object lives, keeping the other cores busy.
class BusyCores {
public:
    BusyCores() {
        const unsigned spinners = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < spinners; ++i)
            threads_.emplace_back([this] {
                while (!stop_) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

TEST(OrvaneSimToolTest, HelpAndRefusals) {
    auto help = RunSim("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Has(help.output, "--scenario")) << help.output;
    EXPECT_TRUE(Has(help.output, "--events-out"));

    TempFolder folder;
    const std::string bad = folder.str() + "/bad.json";
    std::ofstream(bad) << R"({"player": {"winChance": 2}})";
    auto refused = RunSim("--scenario '" + bad + "' --data '" + folder.str() + "/data'");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.output, "orvane-sim: " + bad + ": scenario: player.winChance must be between 0 and 1\n");

    auto missing = RunSim("--scenario /nonexistent.json");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.output, "orvane-sim: cannot read scenario file /nonexistent.json\n");

    auto unknown = RunSim("--frobnicate");
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_EQ(std::count(unknown.output.begin(), unknown.output.end(), '\n'), 1) << unknown.output;
    EXPECT_EQ(unknown.output.rfind("orvane-sim: ", 0), 0u) << unknown.output;
}

TEST(OrvaneSimToolTest, DefaultHalfHourThenASecondStartOfTheSameInstallation) {
    BusyCores busy;
    TempFolder folder;
    const std::string data = folder.str() + "/device";
    const std::string events = folder.str() + "/events.jsonl";
    auto first = RunSim("--minutes 30 --quiet --data '" + data + "' --events-out '" + events + "'");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(Has(first.output, "first start of the installation")) << first.output;
    EXPECT_FALSE(Has(Line(first.output, "ads shown"), "ads shown      0")) << first.output;
    EXPECT_FALSE(Has(Line(first.output, "ads refused"), "ads refused    0")) << first.output;
    for (const char* backEnd : {"AdQuality", "AppMetrica", "Crashlytics", "EngineAnalytics", "Firebase", "IronSource"})
        EXPECT_FALSE(Has(Line(first.output, "events"), std::string(backEnd) + " 0")) << backEnd << ": " << first.output;
    EXPECT_TRUE(Has(Line(first.output, "control files"), "ControlParameters.dat 1")) << first.output;
    EXPECT_FALSE(Has(Line(first.output, "server"), "server         0 snapshots")) << first.output;

    std::ifstream eventsFile(events);
    std::string line;
    int lines = 0;
    while (std::getline(eventsFile, line)) {
        ++lines;
        ASSERT_EQ(line.front(), '{') << line;
    }
    EXPECT_GT(lines, 100);

    auto second = RunSim("--minutes 5 --data '" + data + "'");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(Has(second.output, "a later start of the installation")) << second.output;
    EXPECT_TRUE(Has(Line(second.output, "control files"), "downloaded: none")) << second.output;
    EXPECT_FALSE(Has(second.output, "notification permission prompt shown"));
}

// The same seed plays the same session, on a busy machine too: every line after the header
// (which names the server's port and the data folder) is the same.
TEST(OrvaneSimToolTest, SameSeedSameSession) {
    BusyCores busy;
    TempFolder folder;
    auto body = [](const std::string& output) {
        auto first = output.find('\n');
        auto second = output.find('\n', first + 1);
        return output.substr(second + 1);
    };
    auto one = RunSim("--minutes 8 --data '" + folder.str() + "/one'");
    auto two = RunSim("--minutes 8 --data '" + folder.str() + "/two'");
    ASSERT_EQ(one.exitCode, 0);
    ASSERT_EQ(two.exitCode, 0);
    EXPECT_EQ(body(one.output), body(two.output));
}

}  // namespace
}  // namespace Orvane::Testing
