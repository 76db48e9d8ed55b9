/*
 * Checks that the binary control file and keys file parse from hand-written bytes, encode back to
 * the same bytes, and reject damaged input. Both formats end in one byte that holds the sum of the
 * bytes before it, so bodies meant to get past that check go through WithChecksum first. A control
 * file parses into its own object, while ToObject on a keys file also changes the static
 * KeysIndices_File::Keys and IsKeysLoaded, which the keys fixture resets before each test. The
 * last tests compare FindKey with a plain linear search.
 */
#include <gtest/gtest.h>

#include <limits>

#include "FormatTestHelpers.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Log.h"
#include "support/DeclaredKey.h"

namespace Orvane::Testing {
namespace {

using Formats::ControlParameters_File;
using Formats::KeyInfo;
using Formats::KeysIndices_File;

// Little-endian: ID 1, flag byte 09 (bits 0 and 3), two int32 snapshot settings of 0, event count
// 1, then event 58 (3A) with key count 0. The checksum is 01 + 09 + 01 + 3A = 45.
const std::string kControlHex = "01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 3A 00 00 00 00 00 00 00 45";

// Time stamp 0x0102030405060708, one key: ID 5, automatic, scene "", object "Hud", component
// "Ui", property "S", type 5, event 58, name "Score"; checksum A3.
const std::string kKeysHex =
    "08 07 06 05 04 03 02 01 01 00 00 00 "
    "05 00 00 00 01 00 00 00 00 03 00 00 00 48 00 75 00 64 00 02 00 00 00 55 00 69 00 01 00 00 00 53 00 "
    "05 00 00 00 3A 00 00 00 05 00 00 00 53 00 63 00 6F 00 72 00 65 00 A3";

// Fixes the last byte so the additive checksum holds.
Bytes WithChecksum(Bytes body) {
    // The sum is taken before the byte is appended, so it covers the body alone.
    body.push_back(ControlParameters_File::ComputeAdditionChecksum(body));
    return body;
}

Bytes Body(const std::string& hex) { return Hex(hex); }

TEST(FormatControlFilesTest, ControlGoldenFileParses) {
    ControlParameters_File control;
    ASSERT_TRUE(control.ToObject(Hex(kControlHex)));
    EXPECT_EQ(control.ID, 1);
    EXPECT_TRUE(control.isAnalyticsEnabled);
    EXPECT_TRUE(control.IsAndroidAnalyticsEnabled);
    EXPECT_FALSE(control.IsAttachBalancesOnEachEvent);
    EXPECT_FALSE(control.IsTrackUI);
    EXPECT_FALSE(control.IsiOSAnalyticsEnabled);
    // True because the master flag and the Android flag are both set; the second half of the test
    // clears the Android one.
    EXPECT_TRUE(control.IsAnalyticsEnabled());
    ASSERT_EQ(control.AllowedEvents_And_AttachedKeys.size(), 1u);
    ASSERT_TRUE(control.AllowedEvents_And_AttachedKeys.Find(58));
    EXPECT_TRUE(control.AllowedEvents_And_AttachedKeys.Find(58)->empty());

    // Byte 4 goes from 09 to 01, which clears the Android bit, and the checksum drops by the same
    // 8, from 45 to 3D. Without that second edit the parse would stop at the checksum and never
    // reach the flags.
    Bytes masterOnly = Hex(kControlHex);
    masterOnly[4] = 0x01;
    masterOnly.back() = 0x3D;
    ControlParameters_File off;
    ASSERT_TRUE(off.ToObject(masterOnly));
    EXPECT_FALSE(off.IsAnalyticsEnabled());
}

TEST(FormatControlFilesTest, ControlEncoderWritesTheGoldenFile) {
    ControlParameters_File control;
    ASSERT_TRUE(control.ToObject(Hex(kControlHex)));
    EXPECT_EQ(Formats::EncodeControlParameters(control), Hex(kControlHex));

    // Fills what the golden file leaves at zero or off: the other three flags, both snapshot
    // settings and a key list, plus a negative ID.
    ControlParameters_File full;
    full.ID = -3;
    full.IsAttachBalancesOnEachEvent = full.IsTrackUI = full.IsiOSAnalyticsEnabled = true;
    full.RegularSnapshotInterval = 300;
    full.RegularSnapshotEventID = 69;
    full.AllowedEvents_And_AttachedKeys.Add(58)->assign({1, 2});
    full.AllowedEvents_And_AttachedKeys.Add(51);
    // -3 is FD FF FF FF, the three flags give 16 (bits 1, 2 and 4), 300 is 2C 01 00 00 and 69 is
    // 45 00 00 00. Event 58 is written before 51, so events keep the order in which they were
    // added and are not sorted.
    const Bytes encoded = Formats::EncodeControlParameters(full);
    EXPECT_EQ(encoded, WithChecksum(Body("FD FF FF FF 16 2C 01 00 00 45 00 00 00 02 00 00 00 "
                                         "3A 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00 33 00 00 00 00 00 00 00")));
    ControlParameters_File back;
    ASSERT_TRUE(back.ToObject(encoded));
    EXPECT_EQ(back, full);
}

TEST(FormatControlFilesTest, ControlAnySingleByteChangedFailsTheChecksum) {
    const Bytes good = Hex(kControlHex);
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes changed = good;
        // Adding 1 moves either the sum of the body or the stored checksum by 1 modulo 256, so the
        // two can no longer agree, whichever byte it is.
        changed[i] = static_cast<std::uint8_t>(changed[i] + 1);
        ControlParameters_File control;
        EXPECT_FALSE(control.ToObject(changed)) << "byte " << i;
    }
}

TEST(FormatControlFilesTest, ControlMalformedBodiesFail) {
    // The bodies with a computed checksum must be refused by the parser itself. The single zero
    // byte also passes the checksum, since the sum of no bytes is 0, and then fails for want of an
    // ID. The two count cases promise one more event or key than the bytes hold.
    const struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one zero byte", {0x00}},
        {"duplicate event", WithChecksum(Body("01 00 00 00 09 00 00 00 00 00 00 00 00 02 00 00 00 "
                                              "3A 00 00 00 00 00 00 00 3A 00 00 00 00 00 00 00"))},
        {"event count promises more", WithChecksum(Body("01 00 00 00 09 00 00 00 00 00 00 00 00 02 00 00 00 "
                                                        "3A 00 00 00 00 00 00 00"))},
        {"key count promises more", WithChecksum(Body("01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 "
                                                      "3A 00 00 00 01 00 00 00"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControlParameters_File control;
        EXPECT_FALSE(control.ToObject(c.data));
    }
}

TEST(FormatControlFilesTest, ControlFailureKeepsFieldsReadBeforeIt) {
    ControlParameters_File control;
    auto status = control.Parse(WithChecksum(Body("07 00 00 00 09 00 00 00 00 00 00 00 00 02 00 00 00")));
    ASSERT_FALSE(status);
    // 4 bytes of ID, 1 of flags, 4 + 4 of snapshot settings and 4 of event count make 17, where
    // the first promised event should start. The checksum byte that sits there is not taken as
    // event data.
    EXPECT_EQ(status.error().offset, 17u);
    // Fields are assigned as they are read and not rolled back, so an object whose parse failed
    // must not be taken for an untouched one.
    EXPECT_EQ(control.ID, 7);
    EXPECT_TRUE(control.IsAnalyticsEnabled());
}

TEST(FormatControlFilesTest, ControlIgnoresBytesBeforeTheChecksumAndNonPositiveCounts) {
    ControlParameters_File control;
    // The key count FF FF FF FF is -1 and reads as no keys. The three EE bytes count towards the
    // checksum but lie after the last promised event, so the parser passes over them.
    ASSERT_TRUE(
        control.ToObject(WithChecksum(Body("01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 "
                                           "3A 00 00 00 FF FF FF FF EE EE EE"))));
    ASSERT_TRUE(control.AllowedEvents_And_AttachedKeys.Find(58));
    EXPECT_TRUE(control.AllowedEvents_And_AttachedKeys.Find(58)->empty());

    // F0 FF FF FF is -16, read as no events. The same object is parsed a second time, so the empty
    // result also shows that event 58 from the first parse was dropped.
    ASSERT_TRUE(control.ToObject(WithChecksum(Body("01 00 00 00 09 00 00 00 00 00 00 00 00 F0 FF FF FF"))));
    EXPECT_TRUE(control.AllowedEvents_And_AttachedKeys.empty());
}

// Keys and IsKeysLoaded are static and outlive a test, so keys loaded by one test would show up in
// the next. GoogleTest builds a new fixture object for each test, which gives each one an empty
// list, a cleared flag and its own log.
class FormatKeysFileTest : public ::testing::Test {
protected:
    FormatKeysFileTest() {
        KeysIndices_File::Keys.clear();
        KeysIndices_File::IsKeysLoaded = false;
    }
    Platform::Log log;
};

TEST_F(FormatKeysFileTest, GoldenFileParses) {
    KeysIndices_File file;
    ASSERT_TRUE(file.ToObject(Hex(kKeysHex), log));
    EXPECT_EQ(file.TimeStampTicks(), 0x0102030405060708);
    EXPECT_TRUE(KeysIndices_File::IsKeysLoaded);
    ASSERT_EQ(KeysIndices_File::Keys.size(), 1u);
    const KeyInfo expected{.ID = 5,
                           .Name = "Score",
                           .EventID = 58,
                           .ValueTypeID = 5,
                           .IsAutoKey = true,
                           .SceneName = "",
                           .ObjectName = "Hud",
                           .ComponentTypeName = "Ui",
                           .PropertyName = "S"};
    EXPECT_EQ(*KeysIndices_File::Keys[0], expected);
    EXPECT_EQ(KeysIndices_File::Keys[0]->ToString(), "Score");
    EXPECT_EQ(log.Count(), 0u);
    // Encoding the parsed object gives back the input bytes, with the checksum computed anew.
    EXPECT_EQ(Formats::EncodeKeysIndices(file), Hex(kKeysHex));
}

TEST_F(FormatKeysFileTest, NoKeysIsAccepted) {
    // This earlier key shows that a load replaces the shared list and does not add to it.
    KeysIndices_File::Keys.push_back(std::make_shared<const KeyInfo>());
    KeysIndices_File file;
    // Eight bytes of time stamp, four of count and the checksum, all zero. IsKeysLoaded still
    // turns true, so the flag means that a load succeeded, not that there are keys.
    ASSERT_TRUE(file.ToObject(Hex("00 00 00 00 00 00 00 00 00 00 00 00 00"), log));
    EXPECT_TRUE(KeysIndices_File::Keys.empty());
    EXPECT_TRUE(KeysIndices_File::IsKeysLoaded);
}

TEST_F(FormatKeysFileTest, ChecksumFailureLogsAndLeavesKeys) {
    auto kept = std::make_shared<const KeyInfo>(KeyInfo{.ID = 9});
    KeysIndices_File::Keys.push_back(kept);
    Bytes bad = Hex(kKeysHex);
    // Turns A3 into A2 and leaves the body intact, so nothing but the checksum can fail.
    bad.back() ^= 0x01;
    KeysIndices_File file;
    EXPECT_FALSE(file.ToObject(bad, log));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].level, Platform::LogLevel::Error);
    EXPECT_EQ(log.Entries()[0].message, "Keys File Checksum Failure");
    ASSERT_EQ(KeysIndices_File::Keys.size(), 1u);
    // Compares the pointers: the very same object must still be in the list, not an equal copy.
    EXPECT_EQ(KeysIndices_File::Keys[0], kept);
    EXPECT_FALSE(KeysIndices_File::IsKeysLoaded);
}

TEST_F(FormatKeysFileTest, ParseFailureLogsAndKeepsEntriesReadSoFar) {
    const Bytes one = Hex(kKeysHex);
    // Cuts off the 8-byte time stamp, the 4-byte count and the final checksum, which leaves the
    // bytes of the "Score" entry.
    const Bytes entry(one.begin() + 12, one.end() - 1);
    // Builds a file whose count field says promised, followed by the good entry and then tail.
    // With 2 promised, the first entry reads well and the second one fails.
    auto withEntries = [&](std::int32_t promised, const Bytes& tail) {
        Bytes body = Hex("08 07 06 05 04 03 02 01");
        // Writes the count lowest byte first, so 2 becomes 02 00 00 00.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>((promised >> (8 * i)) & 0xFF));
        body.insert(body.end(), entry.begin(), entry.end());
        body.insert(body.end(), tail.begin(), tail.end());
        return WithChecksum(body);
    };
    // Both tails start with ID 6 and a zero automatic byte, so the bad number is the count of the
    // scene text. FF FF FF FF is -1, and 10 00 00 00 asks for 16 UTF-16 units where one follows.
    const struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"N promises more", withEntries(2, {})},
        {"negative text count", withEntries(2, Hex("06 00 00 00 00 FF FF FF FF"))},
        {"text count past the end", withEntries(2, Hex("06 00 00 00 00 10 00 00 00 41 00"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        KeysIndices_File file;
        EXPECT_FALSE(file.ToObject(c.data, log));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].level, Platform::LogLevel::Error);
        EXPECT_EQ(log.Entries()[0].message.rfind("Loading Keys Failure::", 0), 0u) << log.Entries()[0].message;
        EXPECT_NE(log.Entries()[0].message.find(" :: at offset "), std::string::npos);
        // The fixture empties the shared list once per test, not per case, so a size of 1 each
        // time shows that a failed parse also replaces the earlier list. A checksum failure, in
        // contrast, leaves the old keys in place.
        ASSERT_EQ(KeysIndices_File::Keys.size(), 1u);
        EXPECT_EQ(KeysIndices_File::Keys[0]->Name, "Score");
        EXPECT_FALSE(KeysIndices_File::IsKeysLoaded);
        EXPECT_FALSE(KeysIndices_File::Parse(c.data));
    }
}

TEST_F(FormatKeysFileTest, OneByteFilePassesChecksumOnlyWhenZeroThenFails) {
    KeysIndices_File file;
    // With no body the sum is 0, so 00 passes the checksum and fails at the time stamp, while 01
    // stops at the checksum. The two messages tell these stages apart.
    EXPECT_FALSE(file.ToObject(Hex("00"), log));
    EXPECT_TRUE(log.Contains("Loading Keys Failure::"));
    log.Clear();
    EXPECT_FALSE(file.ToObject(Hex("01"), log));
    EXPECT_TRUE(log.Contains("Keys File Checksum Failure"));
}

TEST_F(FormatKeysFileTest, UnpairedSurrogateBecomesReplacementCharacter) {
    // The name has two UTF-16 units, D800 and 0041. D800 needs a low surrogate after it and "A" is
    // none, so it becomes U+FFFD, which is EF BF BD in UTF-8, and the "A" is kept.
    const Bytes data =
        WithChecksum(Body("00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 "
                          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 3A 00 00 00 "
                          "02 00 00 00 00 D8 41 00"));
    auto file = KeysIndices_File::Parse(data);
    ASSERT_TRUE(file) << file.error().Describe();
    // The literal is split because a hex escape takes in every hex digit after it, and A is one.
    EXPECT_EQ(file->ParsedKeys()[0]->Name,
              "\xEF\xBF\xBD"
              "A");
    EXPECT_TRUE(KeysIndices_File::Keys.empty());  // Parse leaves the shared list alone
}

TEST_F(FormatKeysFileTest, FindKeyPrefersTheSnapshotsEvent) {
    using T = Formats::KeyValueTypes;
    const KeysIndices_File file(0, {Key(4, T::Bool, 51), Key(4, T::Integer, 58), Key(6, T::String, 58)});
    EXPECT_EQ(file.FindKey(4, 58)->ValueTypeID, 5);
    EXPECT_EQ(file.FindKey(4, 51)->ValueTypeID, 1);
    // Event 0 matches neither entry, so the first entry with ID 4 answers, the Bool one. An
    // unknown ID gives null, which a caller has to check for.
    EXPECT_EQ(file.FindKey(4, 0)->ValueTypeID, 1);
    EXPECT_EQ(file.FindKey(7, 58), nullptr);
}

// FindKey's answer from the file's entries one by one: the first with the id and event, else
// the first with the id.
const KeyInfo* FirstMatch(const std::vector<Formats::KeyInfoPtr>& keys, std::int32_t id, std::int32_t eventId) {
    for (const auto& key : keys) {
        if (key->ID == id && key->EventID == eventId) return key.get();
    }
    // This needs a pass of its own: an exact match may stand behind an entry that shares just the
    // id, so the fallback cannot be chosen until the first pass has ended.
    for (const auto& key : keys) {
        if (key->ID == id) return key.get();
    }
    return nullptr;
}

TEST_F(FormatKeysFileTest, FindKeyInALargeFileGivesTheFirstEntryOfTheIdAndEvent) {
    // Ids and events repeat, some entries come twice, and some numbers are negative or at the
    // ends of their range.
    std::vector<Formats::KeyInfoPtr> keys;
    const std::int32_t events[] = {0, 51, 58, 80, -1, std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t i = 0; i < 1500; ++i) {
        // 7919 and 1400 share no factor, so the first 1400 ids all differ, from -700 to 699, and
        // the last 100 entries repeat the first 100. Entry 0 has id -700 and event 0; entry 1400
        // has id -700 again but event 58, as 1400 % 6 is 2.
        const std::int32_t id = (i * 7919) % 1400 - 700;
        keys.push_back(Key(id, Formats::KeyValueTypes::Integer, events[i % 6], std::to_string(i)));
    }
    for (std::size_t i = 0; i < 100; ++i) {
        // Same id and event as an earlier entry, but another type and name. FindKey must still
        // return the earlier one.
        keys.push_back(Key(keys[i]->ID, Formats::KeyValueTypes::String, keys[i]->EventID, "again"));
    }
    keys.push_back(Key(std::numeric_limits<std::int32_t>::min(), Formats::KeyValueTypes::Bool, 58));
    const KeysIndices_File file(0, keys);
    // Ids below -700 or above 699 are in no entry within this range and must give null. Event 59
    // is in no entry either, so it goes through the fallback by id.
    for (std::int32_t id = -720; id <= 720; ++id) {
        for (std::int32_t eventId : {0, 51, 58, 59, 80, -1, std::numeric_limits<std::int32_t>::max()}) {
            ASSERT_EQ(file.FindKey(id, eventId), FirstMatch(keys, id, eventId)) << id << " " << eventId;
        }
    }
    // The smallest int32 lies outside the loop above. Its entry is for event 58, so asking for
    // event 0 finds it by id alone.
    EXPECT_EQ(file.FindKey(std::numeric_limits<std::int32_t>::min(), 0), keys.back().get());
    EXPECT_EQ(KeysIndices_File().FindKey(1, 58), nullptr);
    EXPECT_EQ(KeysIndices_File(0, {}).FindKey(0, 0), nullptr);
}

}  // namespace
}  // namespace Orvane::Testing
