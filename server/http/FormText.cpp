/*
 * Decodes in a single left-to-right pass, so decoded output is never decoded again: "%252B"
 * becomes "%2B", not "+".
 */
#include "server/http/FormText.h"

#include "orvane/platform/common/HexDigit.h"

namespace Orvane::Server {

std::string DecodeFormText(std::string_view text) {
    using Platform::HexDigitValue;
    std::string out;
    // Decoding never lengthens the text.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // The bound needs both digits present: a trailing "%4" is copied through.
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace Orvane::Server
