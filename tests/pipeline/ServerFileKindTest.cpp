// The control-parameters and keys-indices files told apart by what they hold, and a control
// file allowing an event the game never records refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include "FormatTestHelpers.h"

#include "orvane/formats/ServerFileKind.h"

namespace Orvane::Testing {
namespace {

// ID 1, analytics and Android on, one allowed event 58 without keys.
const Bytes kControl = Hex("01000000 09 00000000 00000000 01000000 3A000000 00000000 45");
// Time stamp 5, one key: id 7, not automatic, four empty location texts, type 1, event 58, "won".
const Bytes kKeys =
    Hex("0500000000000000 01000000 07000000 00 00000000 00000000 00000000 00000000 01000000 3A000000 "
        "03000000 7700 6F00 6E00 9F");

// The last byte of these files is the sum of all bytes before it, modulo 256, and the cast drops
// the carry. The bytes of kKeys before its last one add up to 0x19F, so that file ends in 9F.
// Summing a changed body again lets a row be judged by its contents instead of failing on its
// checksum.
Bytes WithChecksum(Bytes body) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : body) sum = static_cast<std::uint8_t>(sum + b);
    body.push_back(sum);
    return body;
}

// Needs at least one byte, because `end() - 1` is undefined for an empty file. The old sum has to
// come off before a row adds bytes, or it would stay inside the body as data.
Bytes WithoutChecksum(const Bytes& file) { return Bytes(file.begin(), file.end() - 1); }

Bytes Concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Event 12 makes a control file unacceptable, yet the keys parser still names it as a control
// file, so telling the kind does not depend on the events being the game's. The empty keys file
// has a 12-byte body, while a control file takes 17 bytes up to and including its event count,
// hence "truncated" instead of a named kind. The damaged file ends in 46 where its bytes add up to
// 0x45, and both parsers report that before any kind.
TEST(ServerFileKindTest, EachFileIsTakenAsItsOwnKindAndRefusedAsTheOther) {
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<std::string> asControl;  // the error's text, or nullopt when accepted
        std::optional<std::string> asKeys;
    } cases[] = {
        {"control file", kControl, std::nullopt,
         "holds a control-parameters file (id 1, events 58), not a keys-indices file"},
        {"keys file", kKeys,
         "holds a keys-indices file (1 key, the first named \"won\"), not a control-parameters file", std::nullopt},
        // Bytes after the entries are allowed by both layouts; such a file is still its own kind.
        {"control file with bytes after its events", WithChecksum(Concat(WithoutChecksum(kControl), Hex("0000"))),
         std::nullopt, "holds a control-parameters file (id 1, events 58), not a keys-indices file"},
        {"keys file with bytes after its keys", WithChecksum(Concat(WithoutChecksum(kKeys), Hex("00"))),
         "holds a keys-indices file (1 key, the first named \"won\")", std::nullopt},
        {"control file allowing event 12",
         WithChecksum(Hex("01000000 09 00000000 00000000 01000000 0C000000 00000000")),
         "allows event 12, which is not a snapshot event of the game (50 to 73, or 80)",
         "holds a control-parameters file (id 1, events 12), not a keys-indices file"},
        {"control file allowing events 58 and 80",
         WithChecksum(Hex("01000000 09 00000000 00000000 02000000 3A000000 00000000 50000000 01000000 07000000")),
         std::nullopt, "holds a control-parameters file (id 1, events 58, 80), not a keys-indices file"},
        {"empty keys file", WithChecksum(Hex("0500000000000000 00000000")), "truncated", std::nullopt},
        {"damaged checksum", Hex("01000000 09 00000000 00000000 01000000 3A000000 00000000 46"), "checksum",
         "checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = Services::ParseControlFileOfItsKind(c.bytes);
        if (c.asControl) {
            // A fatal assertion, since there is no error to read from an accepted file. It leaves
            // the whole test, so the rows after a wrongly accepted one are not run.
            ASSERT_FALSE(control);
            // The table holds only a part of the message, so text that Describe() puts around it
            // does not matter.
            EXPECT_NE(control.error().Describe().find(*c.asControl), std::string::npos) << control.error().Describe();
        } else {
            // GoogleTest evaluates the streamed text only when the expectation fails, so error()
            // is not touched on a successful result.
            EXPECT_TRUE(control) << control.error().Describe();
        }
        auto keys = Services::ParseKeysFileOfItsKind(c.bytes);
        if (c.asKeys) {
            ASSERT_FALSE(keys);
            EXPECT_NE(keys.error().Describe().find(*c.asKeys), std::string::npos) << keys.error().Describe();
        } else {
            EXPECT_TRUE(keys) << keys.error().Describe();
        }
    }
}

// Acceptance also has to hand back the parsed contents. The expected values can be read off the
// constants: 3A is event 58, the leading 05 is the time stamp, and the name is a length of 3
// followed by two bytes per character.
TEST(ServerFileKindTest, WhatIsAcceptedIsWhatTheReadersParse) {
    auto control = Services::ParseControlFileOfItsKind(kControl);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->ID, 1);
    ASSERT_EQ(control->AllowedEvents_And_AttachedKeys.size(), 1u);
    EXPECT_TRUE(control->AllowedEvents_And_AttachedKeys.Contains(58));
    auto keys = Services::ParseKeysFileOfItsKind(kKeys);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->ParsedKeys().size(), 1u);
    EXPECT_EQ(keys->ParsedKeys()[0]->Name, "won");
    EXPECT_EQ(keys->TimeStampTicks(), 5);
}

// Both forms hold one number and one empty array, so only the member names can tell them apart.
// The messages are compared whole here, unlike in the table above.
TEST(ServerFileKindTest, JsonFormsOfTheOtherKindAreNamed) {
    const auto keysForm = nlohmann::json::parse(R"({"timestamp_ticks": 5, "keys": []})");
    const auto controlForm = nlohmann::json::parse(R"({"id": 1, "events": []})");
    EXPECT_TRUE(Services::CheckControlJsonKind(controlForm));
    EXPECT_TRUE(Services::CheckKeysJsonKind(keysForm));
    auto keysAsControl = Services::CheckControlJsonKind(keysForm);
    ASSERT_FALSE(keysAsControl);
    EXPECT_EQ(keysAsControl.error().message,
              "holds the JSON form of a keys-indices file, not of a control-parameters file");
    auto controlAsKeys = Services::CheckKeysJsonKind(controlForm);
    ASSERT_FALSE(controlAsKeys);
    EXPECT_EQ(controlAsKeys.error().message,
              "holds the JSON form of a control-parameters file, not of a keys-indices file");
}

}  // namespace
}  // namespace Orvane::Testing
