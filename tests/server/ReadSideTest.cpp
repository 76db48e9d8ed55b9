// The read side's gate and pages through its handlers: who is let in (token, cookie, loopback),
// the login form and the one-time link, and what hostile query text becomes: never markup on
// the page, never SQL (the store is asked with it bound, and finds nothing or exactly it).
#include <gtest/gtest.h>

#include <fstream>

#include "ReadSideFixture.h"
#include "server/read/ReadAccess.h"
#include "server/read/ReadSide.h"

namespace Orvane::Testing {
namespace {

using Server::HttpRequest;
using Server::HttpResponse;
using Server::ReadAccess;
using Server::ReadVerdict;

// Builds requests by hand, without a socket, and passes them to the gate (ReadAccess) or to the
// page handlers (ReadSide), then compares verdicts, status codes and page text. The ReadAccessTest
// cases ask the gate directly. The ReadSideTest cases go through handlers that work on the
// fixture's own gate objects, so a code allowed on the gate can be redeemed through a page. A gate
// keeps state between calls (failures per address, the one-time code, the secret behind its
// cookies), so the order of the checks within a test matters.
constexpr const char* kToken = "s3cret-read-token";

// The address text and the loopback flag are set together so that they agree. The path is stored
// as given and no query is split off it, so tests that need a query fill request.query themselves.
HttpRequest Get(std::string path, bool loopback = true) {
    HttpRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.remoteAddress = loopback ? "127.0.0.1" : "192.0.2.7";
    request.remoteIsLoopback = loopback;
    return request;
}

// Takes the request by value and returns it, so calls can be nested around Get and the caller's
// own request stays unchanged.
HttpRequest With(HttpRequest request, std::string header, std::string value) {
    request.headers.emplace(std::move(header), std::move(value));
    return request;
}

// Names are compared with exact case and the first match wins. A missing header gives the same
// empty string as an empty one, which the login test uses to show that no cookie was set.
std::string HeaderOf(const HttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return "";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ReadAccessTest, WhoIsLetIn) {
    const ReadAccess open;
    const ReadAccess closed(kToken);
    // Cuts the bare value out of "name=value; attributes" and puts the name back in front. With a
    // name of 4 characters and "name=abc; Path=/", the cut starts at 5 and is 8 - 4 - 1 = 3 long,
    // giving "abc".
    const std::string cookie = std::string(ReadAccess::kCookieName) + "=" +
                               closed.SessionCookie().substr(std::string(ReadAccess::kCookieName).size() + 1,
                                                             closed.SessionCookie().find(';') -
                                                                 std::string(ReadAccess::kCookieName).size() - 1);
    struct Case {
        const char* what;
        // A reference, so the gates must outlive the table. It also means that all rows for one
        // gate share its failure counts, and a row added with a wrong token brings its address
        // nearer to TooManyFailures.
        const ReadAccess& access;
        HttpRequest request;
        ReadVerdict verdict;
    };
    // Without a token only the address decides, and a bearer from elsewhere does not help. With a
    // token the address gives no right to read. The token must match whole: one character less or
    // more is WrongToken. A cookie of another name counts as nothing offered, not as a wrong
    // offer.
    const Case cases[] = {
        {"no token, loopback", open, Get("/"), ReadVerdict::Allowed},
        {"no token, another machine", open, Get("/", false), ReadVerdict::NotLoopback},
        {"no token, a bearer from another machine", open, With(Get("/", false), "authorization", "Bearer x"),
         ReadVerdict::NotLoopback},
        {"token, nothing offered", closed, Get("/"), ReadVerdict::NoCredentials},
        {"token, nothing offered from loopback or not", closed, Get("/", false), ReadVerdict::NoCredentials},
        {"bearer", closed, With(Get("/", false), "authorization", std::string("Bearer ") + kToken),
         ReadVerdict::Allowed},
        {"bearer, scheme in other case", closed, With(Get("/"), "authorization", std::string("bEARER ") + kToken),
         ReadVerdict::Allowed},
        {"wrong bearer", closed, With(Get("/"), "authorization", "Bearer s3cret-read-toke"), ReadVerdict::WrongToken},
        {"longer bearer", closed, With(Get("/"), "authorization", std::string("Bearer ") + kToken + "x"),
         ReadVerdict::WrongToken},
        {"basic scheme", closed, With(Get("/"), "authorization", std::string("Basic ") + kToken),
         ReadVerdict::WrongToken},
        {"session cookie", closed, With(Get("/", false), "cookie", "a=1; " + cookie + "; b=2"), ReadVerdict::Allowed},
        {"the token itself as the cookie", closed,
         With(Get("/"), "cookie", std::string(ReadAccess::kCookieName) + "=" + kToken), ReadVerdict::WrongToken},
        {"another site's cookie only", closed, With(Get("/"), "cookie", "theme=dark"), ReadVerdict::NoCredentials},
    };
    for (const Case& one : cases) EXPECT_EQ(one.access.Check(one.request), one.verdict) << one.what;
}

TEST(ReadAccessTest, TheCookieIsHttpOnlyStrictAndDoesNotHoldTheToken) {
    const ReadAccess closed(kToken);
    const std::string cookie = closed.SessionCookie();
    // HttpOnly keeps page scripts from reading the cookie, SameSite=Strict keeps browsers from
    // sending it with requests started by other sites, and Path=/ makes it valid for every page of
    // the server.
    EXPECT_TRUE(Has(cookie, "; HttpOnly")) << cookie;
    EXPECT_TRUE(Has(cookie, "; SameSite=Strict")) << cookie;
    EXPECT_TRUE(Has(cookie, "; Path=/")) << cookie;
    EXPECT_FALSE(Has(cookie, kToken)) << cookie;
}

TEST(ReadAccessTest, WrongOffersAreLimitedPerAddressAndLoggedWithoutTheGuess) {
    std::vector<std::string> log;
    // The callback writes into the vector by reference, so the vector is declared before the gate
    // and outlives it.
    const ReadAccess closed(kToken,
                            {.failuresPerMinute = 3, .log = [&](const std::string& line) { log.push_back(line); }});
    HttpRequest guess = With(Get("/", false), "authorization", "Bearer guess-number-one");
    guess.remoteAddress = "203.0.113.9";
    // The third failure still gets WrongToken; with a limit of 3 the refusal by count starts at
    // the next request.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(closed.Check(guess), ReadVerdict::WrongToken) << i;
    HttpRequest right = With(Get("/", false), "authorization", std::string("Bearer ") + kToken);
    right.remoteAddress = guess.remoteAddress;
    // The count is looked at before the token is accepted, so a correct token does not lift the
    // block.
    EXPECT_EQ(closed.Check(right), ReadVerdict::TooManyFailures) << "even the token, for a while";
    right.remoteAddress = "198.51.100.1";
    EXPECT_EQ(closed.Check(right), ReadVerdict::Allowed) << "another address";
    // Three wrong guesses and one blocked request leave a single line, so repeated guessing does
    // not fill the log. The line names the address but no part of what was offered.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(Has(log[0], "203.0.113.9")) << log[0];
    EXPECT_FALSE(Has(log[0], "guess")) << log[0];
}

TEST(ReadAccessTest, TheCookieIsAnHmacUnderThisServersSecretThatExpires) {
    const ReadAccess closed(kToken, {.secureCookie = true});
    const std::string setCookie = closed.SessionCookie();
    EXPECT_TRUE(Has(setCookie, "; Secure")) << setCookie;
    // Everything from the first semicolon on is attributes, which a browser keeps to itself; only
    // name=value comes back in a request.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const std::string value = cookie.substr(cookie.find('=') + 1);
    // Offers come from a non-loopback address with nothing but the cookie, so an Allowed can only
    // be due to the cookie's value.
    const auto offer = [](const std::string& cookieValue) {
        return With(Get("/", false), "cookie", std::string(ReadAccess::kCookieName) + "=" + cookieValue);
    };
    EXPECT_EQ(closed.Check(offer(value)), ReadVerdict::Allowed);

    // The same token in another server (or after a restart): another secret, so not its cookie.
    const ReadAccess restarted(kToken);
    EXPECT_EQ(restarted.Check(offer(value)), ReadVerdict::WrongToken);
    // A later expiry under the same mac.
    const std::string later =
        std::to_string(std::stoll(value.substr(0, value.find('.'))) + 3600) + value.substr(value.find('.'));
    // The value is an expiry number, a dot and the mac. Adding 3600 to the number alone turns
    // "1000.ab" into "4600.ab", which must fail because the mac covers the expiry.
    EXPECT_EQ(closed.Check(offer(later)), ReadVerdict::WrongToken);
    // A sign-in that has run out.
    const ReadAccess shortLived(kToken, {.cookieLifetime = std::chrono::seconds(-7200)});
    // The negative lifetime makes a cookie that ran out two hours before it was issued, so expiry
    // is tested without waiting. Its mac comes from the same gate, which leaves the expiry as the
    // reason for the refusal.
    const std::string expired = shortLived.SessionCookie();
    EXPECT_EQ(shortLived.Check(offer(expired.substr(expired.find('=') + 1, expired.find(';') - expired.find('=') - 1))),
              ReadVerdict::WrongToken);
    EXPECT_FALSE(Has(ReadAccess(kToken).SessionCookie(), "Secure"));
}

TEST(ReadAccessTest, AWrongCodeLeavesTheOneTimeCodeUsable) {
    // Not const, unlike the gates above, because allowing and redeeming a code change the gate.
    ReadAccess closed(kToken);
    closed.AllowOneTimeCode("c0de-of-the-tool");
    // Differs from the code only in the case of its last letter, so the comparison must be exact.
    // The order of the three calls is the test: a miss, then the hit that spends the code, then
    // the same code again.
    EXPECT_FALSE(closed.RedeemOneTimeCode("c0de-of-the-tooL"));
    EXPECT_TRUE(closed.RedeemOneTimeCode("c0de-of-the-tool"));
    EXPECT_FALSE(closed.RedeemOneTimeCode("c0de-of-the-tool")) << "spent once used";
}

TEST(ReadAccessTest, TokenFiles) {
    TempFolder folder;
    struct Case {
        const char* content;
        // Holds the expected token when ok is true, otherwise a part of the expected error
        // message.
        const char* tokenOrError;
        bool ok;
    };
    // Only the first line counts, and blanks around it are dropped. The literal with the control
    // character is split in two because a hex escape takes in every hex digit that follows, so
    // "def" would become part of it.
    const Case cases[] = {
        {"  abc123 \nsecond line\n", "abc123", true},
        {"abc123", "abc123", true},
        {"\n", "is empty", false},
        {"", "is empty", false},
        {"abc\x01"
         "def\n",
         "holds control characters", false},
    };
    for (const Case& one : cases) {
        const auto file = folder.path() / "token";
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before it is loaded. Truncating removes what the previous case wrote to the same file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << one.content;
        auto token = ReadAccess::LoadTokenFile(file);
        // Fatal on a mismatch, because the next lines read either the token or the error, and only
        // one of them is there.
        ASSERT_EQ(token.ok(), one.ok) << one.content;
        if (one.ok) {
            EXPECT_EQ(*token, one.tokenOrError);
        } else {
            EXPECT_TRUE(Has(token.error().message, one.tokenOrError)) << token.error().message;
            EXPECT_FALSE(Has(token.error().message, "abc")) << "the error repeats the content";
        }
    }
    auto missing = ReadAccess::LoadTokenFile(folder.path() / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(Has(missing.error().message, "cannot read the read-token file")) << missing.error().message;
}

class ReadSideTest : public ReadStoreTest {
protected:
    // The gates are declared before the sides built on them, since members are initialised in
    // declaration order and destroyed in reverse.
    ReadAccess closed{kToken};
    ReadAccess open;
    Server::ReadSide closedSide{&sqliteSource, nullptr, keys, closed};
    Server::ReadSide openSide{&sqliteSource, nullptr, keys, open};

    // Comes from a non-loopback address, so it is the bearer token that lets the request in.
    HttpRequest Authorized(std::string path) {
        return With(Get(std::move(path), false), "authorization", std::string("Bearer ") + kToken);
    }
    // The id goes into the query as it is, with no URL decoding between, so quotes and markup
    // reach the handler unchanged.
    HttpRequest PlayerQuery(const std::string& id) {
        HttpRequest request = Authorized("/player");
        request.query.emplace("id", id);
        return request;
    }
};

TEST_F(ReadSideTest, WithoutTheTokenTheLoginFormAndNoNumber) {
    // One stored row gives the page a number to show, and the authorised request below finds it.
    // Without it the checks for missing figures would prove little.
    Add("p1", ReadEvents::LevelStarted, {IntKey(ReadKeys::StartedLevel, 7)});
    struct Case {
        const char* what;
        HttpRequest request;
        int status;
        const char* shows;
    };
    const Case cases[] = {
        {"nothing offered", Get("/"), 401, "name=\"token\""},
        {"wrong bearer", With(Get("/"), "authorization", "Bearer nope"), 401, "is not the read token"},
        {"wrong cookie", With(Get("/"), "cookie", "orvane_read=00ff"), 401, "is not the read token"},
    };
    for (const Case& one : cases) {
        const HttpResponse page = closedSide.Dashboard(one.request);
        EXPECT_EQ(page.status, one.status) << one.what;
        EXPECT_TRUE(Has(page.body, one.shows)) << one.what << ": " << page.body;
        EXPECT_FALSE(Has(page.body, "total-snapshots")) << one.what;
        EXPECT_FALSE(Has(page.body, "funnel")) << one.what;
    }
    const HttpResponse allowed = closedSide.Dashboard(Authorized("/"));
    EXPECT_EQ(allowed.status, 200);
    EXPECT_TRUE(Has(allowed.body, "<td id=\"total-snapshots\">1</td>")) << allowed.body;
    EXPECT_TRUE(Has(allowed.body, "<tr data-level=\"7\"><td class=\"text\">7</td><td>1</td>")) << allowed.body;

    // The result holds a response when the request is refused and is empty when it may go on. API
    // callers get one line of plain text instead of the login form.
    auto api = closedSide.ApiRefusal(With(Get("/api/stats"), "authorization", "Bearer nope"));
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 401);
    EXPECT_EQ(api->body, "the read token is wrong\n");
    EXPECT_FALSE(closedSide.ApiRefusal(Authorized("/api/stats")));
}

TEST_F(ReadSideTest, WithoutATokenOnlyLoopbackReads) {
    EXPECT_EQ(openSide.Dashboard(Get("/")).status, 200);
    const HttpResponse far = openSide.Dashboard(Get("/", false));
    // 403 and not 401: this server has no token, so there are no credentials the caller could add
    // to get in.
    EXPECT_EQ(far.status, 403);
    EXPECT_FALSE(Has(far.body, "total-snapshots"));
    EXPECT_EQ(openSide.ApiRefusal(Get("/api/snapshots", false))->status, 403);
    EXPECT_FALSE(openSide.ApiRefusal(Get("/api/snapshots")));
}

TEST_F(ReadSideTest, LoginFormSetsTheCookieThatOpensThePages) {
    HttpRequest post = Get("/login", false);
    post.method = "POST";
    post.body = "token=wrong";
    EXPECT_EQ(closedSide.Login(post).status, 401);
    EXPECT_EQ(HeaderOf(closedSide.Login(post), "Set-Cookie"), "");

    post.body = "other=1&token=s3cret%2Dread+token";  // percent and plus decoded: not the token
    EXPECT_EQ(closedSide.Login(post).status, 401);
    // The %2D decodes to a hyphen, which gives exactly the token, and the field in front of it is
    // passed over. In the body before, the plus became a space, giving "s3cret-read token".
    post.body = "other=1&token=s3cret%2Dread-token";
    const HttpResponse in = closedSide.Login(post);
    // 303 makes the browser follow with a GET, so reloading the page does not post the token
    // again.
    EXPECT_EQ(in.status, 303);
    EXPECT_EQ(HeaderOf(in, "Location"), "/");
    const std::string setCookie = HeaderOf(in, "Set-Cookie");
    ASSERT_EQ(setCookie, closed.SessionCookie());
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    EXPECT_EQ(closedSide.Dashboard(With(Get("/", false), "cookie", cookie)).status, 200);
}

TEST_F(ReadSideTest, AOneTimeLinkOpensOnce) {
    closed.AllowOneTimeCode("c0de");
    HttpRequest link = Get("/login", false);
    link.query.emplace("code", "wrong");
    EXPECT_EQ(closedSide.LoginForm(link).status, 401);  // a wrong guess leaves the code as it was
    closed.AllowOneTimeCode("c0de");
    // Assigns the whole query instead of adding to it, so the wrong code is not left beside the
    // right one.
    link.query = {{"code", "c0de"}};
    const HttpResponse in = closedSide.LoginForm(link);
    EXPECT_EQ(in.status, 303);
    EXPECT_EQ(HeaderOf(in, "Set-Cookie"), closed.SessionCookie());
    const HttpResponse again = closedSide.LoginForm(link);
    EXPECT_EQ(again.status, 401);
    EXPECT_TRUE(Has(again.body, "used already")) << again.body;
}

TEST_F(ReadSideTest, OnePlayersSnapshotsWithTheirKeysNamed) {
    // Stored with the later time first (2000, then 1000), so the page must sort by time and cannot
    // rely on the order of arrival. Key 99 has no name and must appear by its number.
    Add("p1", ReadEvents::LevelFinished,
        {IntKey(ReadKeys::FinishedLevel, 3), BoolKey(ReadKeys::EndState, true), IntKey(99, 5)}, 2000);
    Add("p1", ReadEvents::NoAd, {TextKey(ReadKeys::RefusedType, "After_Level"), TextKey(ReadKeys::Reason, "Interval")},
        1000);
    const HttpResponse page = closedSide.Player(PlayerQuery("p1"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(Has(page.body, "<p id=\"player-count\">2 snapshots, in time order.</p>")) << page.body;
    const auto noAd = page.body.find("No_Ad (63)");
    const auto finished = page.body.find("Level_Finished (59)");
    // Both positions must be real before they are compared: npos is the largest value, so a
    // missing second heading would otherwise pass as coming later.
    ASSERT_NE(noAd, std::string::npos) << page.body;
    ASSERT_NE(finished, std::string::npos) << page.body;
    EXPECT_LT(noAd, finished) << "time order";
    EXPECT_TRUE(Has(page.body, "2018-11-20T00:00:01.000")) << page.body;
    for (const char* key : {"<b>LevelNumber</b> = 3", "<b>EndState</b> = true", "<b>key 99</b> = 5",
                            "<b>Type</b> = After_Level", "<b>Reason</b> = Interval"}) {
        EXPECT_TRUE(Has(page.body, key)) << key << ": " << page.body;
    }
}

TEST_F(ReadSideTest, HostileOrUnknownPlayerIdsAreBoundAndEscaped) {
    // Holds all five characters that HTML escaping has to replace: the apostrophe, both angle
    // brackets, the double quote and the ampersand.
    const std::string stored = "it's <b>\"p\"</b> & co";
    Add(stored, ReadEvents::LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)});
    struct Case {
        std::string id;
        int status;
        const char* says;
    };
    // "%" would match every id if the lookup used LIKE. The length limit is tested one past its
    // maximum, at 257 characters. The last row shows that an odd id which is really stored is
    // still found.
    const Case cases[] = {
        {"no-such-player", 404, "No snapshots are stored for this player id."},
        {"' OR '1'='1", 404, "No snapshots are stored for this player id."},
        {"x'); DROP TABLE snapshots; --", 404, "No snapshots are stored for this player id."},
        {"<script>alert(1)</script>", 404, "No snapshots are stored for this player id."},
        {"\"><img src=x onerror=alert(1)>", 404, "No snapshots are stored for this player id."},
        {"%", 404, "No snapshots are stored for this player id."},
        {std::string(Server::ReadSide::kMaxPlayerIdLength + 1, 'x'), 400, "a player id is at most 256 characters long"},
        {"", 400, "paste a player id"},
        {stored, 200, "1 snapshots"},
    };
    for (const Case& one : cases) {
        const HttpResponse page = closedSide.Player(PlayerQuery(one.id));
        EXPECT_EQ(page.status, one.status) << one.id;
        EXPECT_TRUE(Has(page.body, one.says)) << one.id << ": " << page.body;
        // The last piece is the injected id followed by a double quote, as it would stand
        // unescaped at the end of an attribute value.
        for (const char* raw : {"<script>", "<img", "<b>\"p\"", "' OR '1'='1\""}) {
            EXPECT_FALSE(Has(page.body, raw)) << one.id << " shows " << raw;
        }
    }
    EXPECT_TRUE(Has(closedSide.Player(PlayerQuery(stored)).body, "it&#39;s &lt;b&gt;&quot;p&quot;&lt;/b&gt; &amp; co"));
    // An id that is too long may not be echoed whole: no run of 257 x's may appear in the page.
    EXPECT_FALSE(Has(closedSide.Player(PlayerQuery(std::string(300, 'x'))).body, std::string(257, 'x')));
    // The table is still there and whole.
    auto figures = source->ReadFigures({});
    ASSERT_TRUE(figures) << figures.error().Describe();
    // Still the one row stored at the start, after the DROP TABLE text went through the lookup.
    EXPECT_EQ(figures->snapshots, 1);
}

TEST_F(ReadSideTest, DeviceTextOnTheDashboardIsEscaped) {
    Add("p1", ReadEvents::NoAd,
        {TextKey(ReadKeys::RefusedType, "<script>x</script>"), TextKey(ReadKeys::Reason, "\"><svg onload=1>")});
    const HttpResponse page = closedSide.Dashboard(Authorized("/"));
    EXPECT_EQ(page.status, 200);
    // Searches the whole page, so the dashboard itself may not use a plain script tag either.
    EXPECT_FALSE(Has(page.body, "<script>"));
    EXPECT_FALSE(Has(page.body, "<svg onload"));
    EXPECT_TRUE(Has(page.body,
                    "data-placement=\"&lt;script&gt;x&lt;/script&gt;\" data-reason=\"&quot;&gt;&lt;svg onload=1&gt;\""))
        << page.body;
    // rfind with position 0 gives 0 only when the header starts with this text. The policy thus
    // begins by forbidding every source, and later directives can only open single kinds.
    EXPECT_EQ(HeaderOf(page, "Content-Security-Policy").rfind("default-src 'none';", 0), 0u);
}

TEST_F(ReadSideTest, WithoutASourceThePagesSaySo) {
    // The gate without a token and a loopback request get past the access check, and the player
    // request carries a valid id, so 503 can only come from the absent source.
    const Server::ReadSide none(nullptr, nullptr, keys, open);
    EXPECT_EQ(none.Dashboard(Get("/")).status, 503);
    HttpRequest player = Get("/player");
    player.query.emplace("id", "p1");
    EXPECT_EQ(none.Player(player).status, 503);
}

}  // namespace
}  // namespace Orvane::Testing
