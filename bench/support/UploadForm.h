// The multipart/form-data body a device posts: one part, a filename, no name, the encrypted
// upload file as its content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Bench {

inline std::string UploadForm(const std::vector<std::uint8_t>& file, std::string& contentType) {
    const std::string boundary = "------------------------b3nchb0undary";
    contentType = "multipart/form-data; boundary=" + boundary;
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; filename=\"bench\"\r\nContent-Type: "
                       "application/octet-stream\r\n\r\n";
    body.append(file.begin(), file.end());
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

}  // namespace Orvane::Bench
