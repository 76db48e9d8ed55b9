// Reads a multipart/form-data request body (RFC 7578 over RFC 2046) from its raw bytes and the
// request's Content-Type. We parse it ourselves: the HTTP library's parser loses the file name of
// a part that has a filename and no name, which is exactly the form the devices send.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

struct MultipartPart {
    // Header names in lower case; values as sent, surrounding blanks trimmed.
    std::map<std::string, std::string> headers;
    // The parameters of Content-Disposition ("form-data" must be its type); names in lower case.
    std::map<std::string, std::string> dispositionParameters;
    // A view into the body the part was parsed from.
    std::string_view content;

    // The "filename" parameter, or "" when absent. It is a label only, never a path.
    std::string FileName() const;
};

class MultipartParser {
public:
    // The boundary of a "multipart/form-data; boundary=..." Content-Type, or an error when the
    // type is another one or the boundary is missing or not a valid boundary.
    static Platform::Result<std::string> BoundaryOf(std::string_view contentType);

    // Every part of body. Fails on a missing first boundary, a part without its header block or
    // without Content-Disposition form-data, and a body that ends before the closing boundary.
    static Platform::Result<std::vector<MultipartPart>> Parse(std::string_view contentType, std::string_view body);
};

}  // namespace Orvane::Server
