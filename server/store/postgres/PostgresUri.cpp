#include "server/store/postgres/PostgresUri.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Orvane::Server {
namespace {

// Host and database read straight off the text, for the error about a URI libpq refused (its
// own message may quote any part of the URI, the password too, so it is not repeated).
std::string RoughWhere(const std::string& uri) {
    std::string rest = uri.substr(uri.find("://") + 3);
    rest = rest.substr(0, rest.find('?'));
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string database = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority.substr(0, authority.rfind(':') == std::string::npos || authority.back() == ']'
                                               ? authority.size()
                                               : authority.rfind(':'));
    auto shown = [](const std::string& text) { return text.empty() ? std::string("(none)") : text.substr(0, 100); };
    return "host " + shown(host) + ", database " + shown(database);
}

// "hosts h1:p1,h2:p2" for a multi-host URI: which host is which is in the ports. libpq pairs
// the lists item by item; one port serves every host.
std::string HostList(const std::string& hosts, const std::string& ports) {
    std::vector<std::string> portList;
    for (std::size_t start = 0;;) {
        const std::size_t comma = ports.find(',', start);
        portList.push_back(ports.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string list;
    std::size_t index = 0;
    for (std::size_t start = 0;; ++index) {
        const std::size_t comma = hosts.find(',', start);
        const std::string& hostPort = portList[std::min(index, portList.size() - 1)];
        list += (list.empty() ? "" : ",") + hosts.substr(start, comma - start);
        if (!hostPort.empty()) list += ":" + hostPort;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

}  // namespace

Platform::Result<PostgresUri> PostgresUri::Parse(const std::string& uri) {
    if (uri.find("://") == std::string::npos) {
        // Perhaps "key=value" connection settings, which may hold a password: none of it is shown.
        return Platform::MakeError("--store: not a postgresql:// URI");
    }
    if (uri.rfind("postgresql://", 0) != 0 && uri.rfind("postgres://", 0) != 0) {
        return Platform::MakeError("--store: not a postgresql:// URI (" + RoughWhere(uri) + ")");
    }
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(uri.c_str(), &error),
                                                                         PQconninfoFree);
    PQfreemem(error);
    if (!options) return Platform::MakeError("--store: the URI does not parse (" + RoughWhere(uri) + ")");
    std::string host;
    std::string port;
    std::string database;
    std::string user;
    bool password = false;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (!option->val) continue;
        const std::string keyword = option->keyword;
        if (keyword == "host" || (keyword == "hostaddr" && host.empty())) host = option->val;
        if (keyword == "port") port = option->val;
        if (keyword == "dbname") database = option->val;
        if (keyword == "user") user = option->val;
        if (keyword == "password") password = true;
    }
    // libpq's defaults, so the name in an error is the one it tried.
    if (host.empty()) host = "localhost";
    if (host.find(',') != std::string::npos) host = HostList(host, port);
    if (database.empty()) database = user.empty() ? "(the user's name)" : user;
    PostgresUri parsed(uri, host, database);
    if (password) {
        return Platform::MakeError("--store: the URI holds a password (" + parsed.Where() +
                                   "); give it in the password file (~/.pgpass) or PGPASSWORD instead");
    }
    return parsed;
}

}  // namespace Orvane::Server
