/*
 * Builds a page in two steps: Document joins the title, the inline style sheet and the caller's
 * body into one string, and Answer wraps such a string in a response with its headers. The two are
 * tied by the content policy: a linked style sheet or a script added to the markup would be
 * blocked by the browser.
 */
#include "server/read/HtmlPage.h"

#include "server/read/HtmlText.h"

namespace Orvane::Server {
namespace {

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}"
    "h1{font-size:1.5em}h2{font-size:1.15em;margin-top:1.6em;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:.5em 0}th,td{border:1px solid #ccc;padding:.2em .6em}"
    "td{text-align:right}td.text,th{text-align:left}thead th{background:#eef}"
    "p.note{color:#555}p.error{color:#a00;font-weight:bold}svg{display:block;margin:.5em 0}"
    "ul.keys{margin:0;padding-left:1.2em}code{font-size:.95em}";

}  // namespace

std::string HtmlPage::Document(std::string_view title, std::string_view bodyHtml) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
    html += HtmlText::Escape(title);
    html += "</title><style>";
    html += kStyle;
    html += "</style></head><body>\n";
    // Inserted as it stands, since escaping here would show the caller's own tags as text.
    html += bodyHtml;
    html += "</body></html>\n";
    return html;
}

HttpResponse HtmlPage::Answer(int status, std::string document) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(document);
    response.headers = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; frame-ancestors 'none'"},
    };
    return response;
}

}  // namespace Orvane::Server
