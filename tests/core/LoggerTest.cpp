/*
 * Calls the logging overloads and compares what reaches the log, entry by entry. Messages without
 * a tag, and those of the realtime variants, are swallowed, while a tagged message is written as
 * tag, space, message with its level and, in some overloads, a scene object as context.
 * LogFormat() takes the other path: it fills numbered placeholders and returns a status, so a bad
 * format comes back as an error and leaves the log empty. Null text is passed in throughout, since
 * callers may hand over a missing string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/core/Logger.h"
#include "support/ServicesTest.h"

namespace Orvane::Services {
namespace {

using Platform::LogLevel;

class LoggerTest : public Testing::ServicesTest {
protected:
    // Stands in as the context argument; the log entries are compared with its address.
    Platform::GameObject& object = engine->CreateGameObject("Board");
};

TEST_F(LoggerTest, UntaggedAndRealtimeOverloadsAreSilent) {
    const std::string text = "msg";
    Logger::Log(42);
    Logger::Log(Platform::Value{3.5});
    Logger::Log("msg");
    Logger::Log(text);
    Logger::Log("msg", &object);
    Logger::LogWithRealtime("msg");
    Logger::LogWithRealtime("tag", "msg");
    Logger::LogWarning("msg");
    Logger::LogError("msg", &object);
    Logger::Log("msg", object);
    Logger::LogError("msg", object);
    // Typed as text so that the calls below pick the text overloads, which must accept null
    // without crashing.
    const char* missing = nullptr;
    Logger::Log(missing);
    Logger::Log(missing, &object);
    Logger::LogWithRealtime(missing, missing);
    Logger::LogWarning(missing);
    Logger::LogError(missing, &object);
    // One check covers all the calls above, so a single overload that writes will fail it.
    EXPECT_EQ(log().Count(), 0u);
}

TEST_F(LoggerTest, TaggedOverloadsWriteTagSpaceMessage) {
    // One expected entry. The context is compared as a pointer, so it must be this very object or
    // null.
    struct Expected {
        LogLevel level;
        std::string message;
        const Platform::GameObject* context;
    };
    const int plainContext = 7;
    Logger::Log("tag", 42);
    Logger::Log("tag", "msg");
    Logger::Log("tag", std::string("msg"), &object);
    // A boolean prints as "True" with a capital. The int given as context is no scene object, so
    // the entry has none.
    Logger::Log("tag", true, plainContext);
    Logger::Log("tag", "msg", plainContext);
    Logger::Log("tag", 2.5, &object);  // a number message: the context is not passed on
    // An empty tag still leaves its separating space, giving " msg".
    Logger::Log("", "msg");
    Logger::LogWarning("tag", "careful");
    Logger::LogError("tag", "broken", &object);
    // A character prints as itself; a scene object is a context by reference as by pointer.
    Logger::Log("tag", 'x');
    // A character message drops the context just as a number does; the text message on the next
    // line keeps it.
    Logger::Log("tag", 'x', object);
    Logger::Log("tag", "msg", object);
    Logger::LogError("tag", "broken", object);
    // A missing tag or message prints as empty text.
    const char* missing = nullptr;
    Logger::Log(missing, "msg");
    Logger::Log("tag", missing);
    Logger::Log(missing, 42);
    Logger::Log(missing, "msg", &object);
    Logger::LogWarning(missing, "careful");
    Logger::LogError("tag", missing, &object);
    // Entry i belongs to the i-th call above, so a call added or moved there needs the same change
    // here.
    const std::vector<Expected> expected = {
        {LogLevel::Info, "tag 42", nullptr},      {LogLevel::Info, "tag msg", nullptr},
        {LogLevel::Info, "tag msg", &object},     {LogLevel::Info, "tag True", nullptr},
        {LogLevel::Info, "tag msg", nullptr},     {LogLevel::Info, "tag 2.5", nullptr},
        {LogLevel::Info, " msg", nullptr},        {LogLevel::Warning, "tag careful", nullptr},
        {LogLevel::Error, "tag broken", &object}, {LogLevel::Info, "tag x", nullptr},
        {LogLevel::Info, "tag x", nullptr},       {LogLevel::Info, "tag msg", &object},
        {LogLevel::Error, "tag broken", &object}, {LogLevel::Info, " msg", nullptr},
        {LogLevel::Info, "tag ", nullptr},        {LogLevel::Info, " 42", nullptr},
        {LogLevel::Info, " msg", &object},        {LogLevel::Warning, " careful", nullptr},
        {LogLevel::Error, "tag ", &object},
    };
    auto entries = log().Entries();
    // Stops the test on a different count; otherwise the loop could read past the end of entries.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].level, expected[i].level) << i;
        EXPECT_EQ(entries[i].message, expected[i].message) << i;
        EXPECT_EQ(entries[i].context, expected[i].context) << i;
    }
}

TEST_F(LoggerTest, LogFormatAppliesCompositeFormatting) {
    struct Case {
        std::string format;
        std::vector<Platform::Value> args;
        std::string expected;
    };
    // Doubled braces stand for literal ones, so "{{{0}}}" with x gives "{x}". A width of 4 pads
    // "ab" on the left to "  ab", and -4 pads it on the right to "ab  ". An absent value prints as
    // nothing.
    const std::vector<Case> cases = {
        {"{0} {1}", {std::string("a"), 7}, "a 7"},     {"{1}-{0}-{1}", {1, 2}, "2-1-2"},
        {"{{{0}}}", {std::string("x")}, "{x}"},        {"[{0,4}][{0,-4}]", {std::string("ab")}, "[  ab][ab  ]"},
        {"none:{0}.", {Platform::Absent{}}, "none:."}, {"no items", {}, "no items"},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty log, so exactly one entry is expected after it.
        log().Clear();
        ASSERT_TRUE(Logger::LogFormat(c.format, c.args).ok()) << c.format;
        auto entries = log().Entries();
        ASSERT_EQ(entries.size(), 1u) << c.format;
        EXPECT_EQ(entries[0].message, c.expected);
        EXPECT_EQ(entries[0].level, LogLevel::Info);
    }
}

TEST_F(LoggerTest, MalformedFormatIsReportedAndWritesNothing) {
    // In order: an unclosed item, a stray closing brace, an index that is no number, an index past
    // the two arguments (0 and 1 are valid), a negative index, a format suffix, and a width that
    // is no number.
    const std::vector<std::string> formats = {"{0", "}", "{x}", "{2}", "{-1}", "{0:F2}", "{0,a}"};
    for (const auto& format : formats) {
        auto status = Logger::LogFormat(format, {1, 2});
        EXPECT_FALSE(status.ok()) << format;
        // EXPECT_FALSE does not end the test, so the error is read only when there is one.
        if (!status.ok()) {
            EXPECT_FALSE(status.error().message.empty());
        }
    }
    const char* missing = nullptr;
    EXPECT_FALSE(Logger::LogFormat(missing, {1}).ok());
    EXPECT_EQ(log().Count(), 0u);
}

}  // namespace
}  // namespace Orvane::Services
