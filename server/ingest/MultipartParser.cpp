/*
 * Cuts a multipart body into parts by searching for the boundary, without copying any content.
 * Parse takes the boundary from the Content-Type through BoundaryOf, then steps from one delimiter
 * to the next, and ParsePartHeaders reads the header block between them. ParseHeaderValue serves
 * both the Content-Type and each part's Content-Disposition. The first error ends the parse, and
 * no parts are returned. Each part's content is a view, so the body must outlive the returned
 * parts.
 */
#include "server/ingest/MultipartParser.h"

#include <algorithm>
#include <cctype>

namespace Orvane::Server {
namespace {

using Platform::MakeError;

constexpr std::string_view kCrlf = "\r\n";

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is defined only for EOF and values that fit unsigned char, so a negative char must
    // not reach it.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// "type; a=b; c="d;e"" -> the type and the parameters (names in lower case). A quoted value
// may hold ';' and backslash escapes.
struct HeaderValue {
    std::string type;
    std::map<std::string, std::string> parameters;
};

Platform::Result<HeaderValue> ParseHeaderValue(std::string_view text) {
    HeaderValue out;
    std::size_t pos = text.find(';');
    out.type = Lower(Trim(text.substr(0, pos)));
    // Each turn starts with pos on a ';' and ends on the next one or at npos, which stops the
    // loop. Of two parameters with the same name the first is kept, as emplace does not overwrite.
    while (pos != std::string_view::npos && pos < text.size()) {
        ++pos;  // past ';'
        std::size_t equals = text.find('=', pos);
        std::size_t nextSemicolon = text.find(';', pos);
        // A ';' before the next '=' means this piece has no '=' of its own: "a; b; c=d" fails on
        // b, while a blank piece is skipped.
        if (equals == std::string_view::npos || (nextSemicolon != std::string_view::npos && nextSemicolon < equals)) {
            if (Trim(text.substr(pos, nextSemicolon - pos)).empty()) {  // tolerate "a; ; b=c" and a trailing ';'
                pos = nextSemicolon;
                continue;
            }
            return MakeError("header parameter without a value");
        }
        std::string name = Lower(Trim(text.substr(pos, equals - pos)));
        if (name.empty()) return MakeError("header parameter without a name");
        pos = equals + 1;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                char c = text[pos++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it stands, so \" puts a quote into
                // the value without closing it.
                if (c == '\\' && pos < text.size()) c = text[pos++];
                value.push_back(c);
            }
            if (!closed) return MakeError("unterminated quoted header parameter");
            // The search starts after the closing quote, so a ';' inside the quotes does not end
            // the parameter.
            pos = text.find(';', pos);
        } else {
            std::size_t end = text.find(';', pos);
            value = std::string(Trim(text.substr(pos, end - pos)));
            pos = end;
        }
        out.parameters.emplace(std::move(name), std::move(value));
    }
    return out;
}

bool IsBoundaryChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

Platform::Result<MultipartPart> ParsePartHeaders(std::string_view block, std::string_view content) {
    MultipartPart part;
    part.content = content;
    while (!block.empty()) {
        std::size_t end = block.find(kCrlf);
        std::string_view line = block.substr(0, end);
        // The block comes without its final line break, so its last line finds no CRLF and leaves
        // the block empty, which ends the loop.
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + kCrlf.size());
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)).empty()) {
            return MakeError("malformed part header line");
        }
        part.headers.emplace(Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    // A part without headers gets here with an empty block and fails on this lookup.
    auto disposition = part.headers.find("content-disposition");
    if (disposition == part.headers.end()) return MakeError("a part has no Content-Disposition header");
    auto parsed = ParseHeaderValue(disposition->second);
    if (!parsed) return MakeError("a part has a malformed Content-Disposition: " + parsed.error().message);
    if (parsed->type != "form-data") return MakeError("a part's Content-Disposition is not form-data");
    part.dispositionParameters = std::move(parsed->parameters);
    return part;
}

}  // namespace

std::string MultipartPart::FileName() const {
    auto it = dispositionParameters.find("filename");
    return it == dispositionParameters.end() ? std::string{} : it->second;
}

Platform::Result<std::string> MultipartParser::BoundaryOf(std::string_view contentType) {
    auto parsed = ParseHeaderValue(contentType);
    if (!parsed) return MakeError("malformed Content-Type: " + parsed.error().message);
    if (parsed->type != "multipart/form-data") return MakeError("the body is not multipart/form-data");
    auto it = parsed->parameters.find("boundary");
    if (it == parsed->parameters.end() || it->second.empty())
        return MakeError("the multipart Content-Type has no boundary");
    const std::string& boundary = it->second;
    // A space is allowed inside but not at the end, and only a quoted boundary can end with one,
    // since unquoted values are trimmed. The empty boundary was refused above, so back() has a
    // character to read.
    if (boundary.size() > 70 || boundary.back() == ' ' ||
        !std::all_of(boundary.begin(), boundary.end(), IsBoundaryChar)) {
        return MakeError("the multipart boundary is not a valid boundary");
    }
    return boundary;
}

Platform::Result<std::vector<MultipartPart>> MultipartParser::Parse(std::string_view contentType,
                                                                    std::string_view body) {
    ORVANE_ASSIGN_OR_RETURN(auto boundary, BoundaryOf(contentType));
    const std::string delimiter = "--" + boundary;
    // The line break before a delimiter belongs to the delimiter, not to the content: "hi\r\n--b"
    // holds just "hi".
    const std::string innerDelimiter = std::string(kCrlf) + delimiter;

    // The first delimiter opens the body, or follows a preamble and its line break.
    std::size_t pos;
    if (body.substr(0, delimiter.size()) == delimiter) {
        pos = delimiter.size();
    } else {
        std::size_t found = body.find(innerDelimiter);
        if (found == std::string_view::npos) return MakeError("the multipart body has no boundary line", 0);
        pos = found + innerDelimiter.size();
    }

    std::vector<MultipartPart> parts;
    while (true) {
        std::string_view rest = body.substr(pos);
        // pos stands just after a delimiter here. With boundary "b", a body of "--b--" alone
        // returns an empty list, not an error.
        if (rest.substr(0, 2) == "--") return parts;  // closing delimiter; an epilogue is ignored
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;  // transport padding
        if (body.substr(pos, kCrlf.size()) != kCrlf) {
            if (pos >= body.size()) return MakeError("the multipart body ends before its closing boundary", pos);
            return MakeError("malformed multipart boundary line", pos);
        }
        pos += kCrlf.size();

        std::size_t headersEnd;
        std::size_t contentStart;
        if (body.substr(pos, kCrlf.size()) == kCrlf) {  // a part without headers
            headersEnd = pos;
            contentStart = pos + kCrlf.size();
        } else {
            headersEnd = body.find("\r\n\r\n", pos);
            if (headersEnd == std::string_view::npos) return MakeError("a part's header block is not terminated", pos);
            contentStart = headersEnd + 4;
        }
        // The search matches the delimiter alone; what follows it is checked on the next turn,
        // where "\r\n--bx" for boundary "b" ends as a malformed line.
        std::size_t contentEnd = body.find(innerDelimiter, contentStart);
        if (contentEnd == std::string_view::npos) {
            return MakeError("the multipart body ends before its closing boundary", body.size());
        }
        auto part =
            ParsePartHeaders(body.substr(pos, headersEnd - pos), body.substr(contentStart, contentEnd - contentStart));
        // pos still marks the start of this part's header block, so the error carries that offset.
        if (!part) return MakeError(part.error().message, pos);
        parts.push_back(std::move(*part));
        // With boundary "b" the inner delimiter has 5 characters: content "hi" starting at 50
        // gives contentEnd 52, and the next turn starts at 57.
        pos = contentEnd + innerDelimiter.size();
    }
}

}  // namespace Orvane::Server
