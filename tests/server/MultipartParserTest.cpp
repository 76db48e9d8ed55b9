// The server's own multipart/form-data reader: the device's form (a filename and no name, which
// the HTTP library's parser mishandles), binary content kept exactly, and each way a body can
// be malformed.
#include <gtest/gtest.h>

#include "server/ingest/MultipartParser.h"

namespace Orvane::Server {
namespace {

// Feeds hand-built bodies to MultipartParser::Parse along with a Content-Type value, which
// supplies the boundary to look for. Part builds one section without the closing boundary, so a
// test can join several sections, end the body properly or leave it open. One test looks closely
// at a device-style part, and two tables then cover the accepted variations and the refusals with
// their reasons. The boundary here must stay the same as the one written into Part.
const std::string kType = "multipart/form-data; boundary=XyZ";

// The CRLF after the content belongs to the boundary line that follows, so the parser must not
// count it as content.
std::string Part(const std::string& disposition, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
           content + "\r\n";
}

TEST(MultipartParserTest, DeviceFormGivesOnePartWithItsLabelAndExactBytes) {
    // Holds what could mislead a scanner: a NUL, a line starting with "--Xy", one character short
    // of the real boundary, and the blank line that elsewhere ends the headers. The length, 19, is
    // given because the NUL would otherwise end the string at once.
    const std::string content("\0\r\n--Xy\r\n\r\n\xff binary", 19);
    const std::string body = Part(R"(form-data; filename="abc-123")", content) + "--XyZ--\r\n";
    auto parts = MultipartParser::Parse(kType, body);  // the parts view into body
    ASSERT_TRUE(parts.ok()) << parts.error().Describe();
    ASSERT_EQ(parts->size(), 1u);
    EXPECT_EQ(parts->front().FileName(), "abc-123");
    // A missing name must stay absent from the map rather than appear as an empty value.
    EXPECT_EQ(parts->front().dispositionParameters.count("name"), 0u);
    // Header names are looked up in lower case, although Part writes "Content-Type".
    EXPECT_EQ(parts->front().headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(parts->front().content, content);
}

TEST(MultipartParserTest, AcceptedForms) {
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::size_t parts;
        std::string firstContent;
    };
    // The closing boundary may end the body without a CRLF, and a part needs no Content-Type of
    // its own. Type, parameter and header names match in any letter case. A body holding just the
    // closing boundary is a success with zero parts, not an error.
    const std::vector<Case> cases = {
        {"preamble and epilogue", kType, "ignored\r\n" + Part("form-data; filename=f", "A") + "--XyZ--\r\nafter", 1,
         "A"},
        {"quoted boundary", "multipart/form-data; boundary=\"a b:c\"",
         "--a b:c\r\nContent-Disposition: form-data; filename=f\r\n\r\nB\r\n--a b:c--", 1, "B"},
        {"upper-case type and names", "Multipart/Form-Data; BOUNDARY=XyZ",
         "--XyZ\r\ncontent-disposition: FORM-DATA; FileName=\"f\"\r\n\r\nC\r\n--XyZ--", 1, "C"},
        {"empty content", kType, Part("form-data; filename=f", "") + "--XyZ--", 1, ""},
        {"two parts", kType, Part("form-data; filename=a", "1") + Part("form-data; filename=b", "2") + "--XyZ--", 2,
         "1"},
        {"no parts", kType, "--XyZ--\r\n", 0, ""},
        {"escaped quote in a label", kType, Part(R"(form-data; filename="a\"b")", "D") + "--XyZ--", 1, "D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = MultipartParser::Parse(c.contentType, c.body);
        ASSERT_TRUE(parts.ok()) << parts.error().Describe();
        ASSERT_EQ(parts->size(), c.parts);
        // The "no parts" case leaves the vector empty, and front() on an empty vector is undefined
        // behaviour.
        if (c.parts > 0) {
            EXPECT_EQ(parts->front().content, c.firstContent);
        }
    }
}

TEST(MultipartParserTest, RefusedForms) {
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        const char* reasonPart;
    };
    // Each row names a fragment of its own reason, so a body refused for the wrong cause still
    // fails the test. The 71 characters are one more than the 70 that multipart boundaries may
    // have. The first three rows have "x" as body, so their reasons must come from the
    // Content-Type value before the body is searched for a boundary.
    const std::vector<Case> cases = {
        {"another type", "application/octet-stream", "x", "not multipart/form-data"},
        {"no boundary", "multipart/form-data", "x", "no boundary"},
        {"boundary too long", "multipart/form-data; boundary=" + std::string(71, 'a'), "x", "not a valid boundary"},
        {"boundary not in body", kType, "just bytes", "no boundary line"},
        {"no closing boundary", kType, Part("form-data; filename=f", "A"), "closing boundary"},
        {"cut inside the headers", kType, "--XyZ\r\nContent-Disposition: form-data", "not terminated"},
        {"no Content-Disposition", kType, "--XyZ\r\nContent-Type: a/b\r\n\r\nA\r\n--XyZ--", "no Content-Disposition"},
        {"not form-data", kType, Part("attachment; filename=f", "A") + "--XyZ--", "not form-data"},
        {"header line without colon", kType, "--XyZ\r\nContent-Disposition form-data\r\n\r\nA\r\n--XyZ--",
         "malformed part header"},
        {"unterminated quoted label", kType, Part(R"(form-data; filename="abc)", "A") + "--XyZ--", "unterminated"},
        {"garbage after a boundary", kType, "--XyZ!!\r\n", "malformed multipart boundary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = MultipartParser::Parse(c.contentType, c.body);
        // Must stop the test here, since the next line reads error(), which is meaningful only
        // after a failed parse.
        ASSERT_FALSE(parts.ok());
        EXPECT_NE(parts.error().message.find(c.reasonPart), std::string::npos) << parts.error().message;
    }
}

}  // namespace
}  // namespace Orvane::Server
