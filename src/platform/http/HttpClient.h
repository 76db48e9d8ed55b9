// The HTTP client the services reach the analytics server through: a GET and a POST of a
// one-part multipart form, each answered later on the main loop and awaited by a routine.
// Start requests on the main loop only; completions are delivered there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/platform/engine/Routine.h"

namespace Orvane::Platform {

struct HttpResponse {
    // The server's status code; 0 when no response arrived (no connection, time-out).
    long statusCode = 0;
    // The response body; empty or partial when the request failed.
    std::vector<std::uint8_t> body;
    // Why the request failed, empty when a response arrived.
    std::string failure;

    bool IsFailedRequest() const { return statusCode == 0; }
};

// The single part of an upload form: Content-Disposition form-data with this file name and no
// field name, and the given content type.
struct MultipartFilePart {
    std::string fileName;
    std::string contentType = "application/octet-stream";
    std::vector<std::uint8_t> content;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    virtual Completion<HttpResponse> Get(const std::string& url) = 0;
    // POST of a multipart/form-data body (boundary chosen by the client) holding one part.
    virtual Completion<HttpResponse> PostMultipart(const std::string& url, MultipartFilePart part) = 0;
};

}  // namespace Orvane::Platform
