// libFuzzer target for the multipart reader, the first code to see an upload's untrusted bytes.
// The input is a Content-Type line, a newline, then the body. Any input must give a clean error
// or parts whose contents lie inside the body, in order and apart from each other.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/ingest/MultipartParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string_view contentType = input.substr(0, newline);
    const std::string_view body = input.substr(newline + 1);
    auto parts = Orvane::Server::MultipartParser::Parse(contentType, body);
    if (!parts) return 0;
    const char* previousEnd = body.data();
    for (const auto& part : *parts) {
        const char* begin = part.content.data();
        const char* end = begin + part.content.size();
        if (begin < previousEnd || end > body.data() + body.size()) std::abort();
        previousEnd = end;
        static_cast<void>(part.FileName());
    }
    return 0;
}
