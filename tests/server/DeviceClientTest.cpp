// The upload exactly as a device's libcurl sends it: a mime part with a filename and no name,
// and for a body over 1 KiB the "Expect: 100-continue" handshake first.
#include <curl/curl.h>

#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

TEST_P(EachStoreTest, LibcurlMimeUploadWithoutPartNameIsStored) {
    StartServer();
    const Bytes file = Encrypt(PlainUpload(PlayerId(7), 1, 120));  // well over 1 KiB
    ASSERT_GT(file.size(), 2048u);

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_data(part, reinterpret_cast<const char*>(file.data()), file.size());
    curl_mime_filename(part, PlayerId(7).c_str());
    curl_mime_type(part, "application/octet-stream");
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + kUploadPath;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);

    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "stored 120 new of 120 snapshots\n");
    EXPECT_EQ(StoredTotal(), 120);
}

}  // namespace
}  // namespace Orvane::Testing
