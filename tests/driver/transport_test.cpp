// The control's transfers against canned servers on loopback addresses: replies judged by
// their status, redirects kept to the server they were sent to, an idle transfer ended, the
// operator's input ignored while a GET waits, progress notices, and credentials that reach
// the server and nothing else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "control/context.h"
#include "support/canned_server.h"
#include "support/control_fixture.h"
#include "support/driver_session.h"

namespace eft::test {
namespace {

namespace fs = std::filesystem;

const std::string kSweepUs = "EFTMember.asp?countryID=1&Load=1";
const std::string kBatchList = "EFTMemberBatch.asp?TSQL=BatchList";
const std::string kExport = "EFTMemberBatch.asp?ProcessExport=True&PersonID=7&PersonTypeID=2";

Row batchItem(int batch, int center, int member) {
    return {{"BatchControl", std::to_string(batch)}, {"CenterID", std::to_string(center)},
            {"Name", "Center " + std::to_string(center)}, {"MemberID", std::to_string(member)},
            {"ExportedDate", "2011-03-05"}, {"Source", "1"}, {"Amount", "10"}};
}

bool contains(const nlohmann::json& text, const std::string& part) {
    return text.get<std::string>().find(part) != std::string::npos;
}

// All a box tells: its text and what is behind "Show Details…".
nlohmann::json everything(const nlohmann::json& box) {
    return box["text"].get<std::string>() + "\n" + box["details"].get<std::string>();
}

// Refusals that carry a page which would read as data, and ones that carry nothing.
const struct Refusal {
    int status;
    bool withBody;
} kRefusals[] = {{500, false}, {500, true}, {404, false}, {404, true}};

std::string describe(const Refusal& r) { return std::to_string(r.status) + (r.withBody ? " with a body" : " empty"); }

TEST(GetRefusal, TheSweepLoadNamesAddressAndStatusAndLoadsNothing) {
    for (const Refusal& r : kRefusals) {
        CannedServer server;
        server.on(kSweepUs, {r.withBody ? sweepReply({sweepRow(1, 7, 10, 0)}) : "", r.status});
        DriverSession s;
        s.define("SERVER", server.base());
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\ndump\n"), 0);
        const auto boxes = s.all("msgbox");
        ASSERT_EQ(boxes.size(), 1u) << describe(r);
        // The operator reads what failed and why; the address is in the details.
        EXPECT_TRUE(contains(boxes[0]["text"], "The United States sweep could not be loaded: the server"))
            << boxes[0]["text"];
        EXPECT_FALSE(contains(boxes[0]["text"], ".asp")) << boxes[0]["text"];
        EXPECT_TRUE(contains(boxes[0]["details"], server.base() + kSweepUs)) << boxes[0]["details"];
        EXPECT_TRUE(contains(boxes[0]["text"], "HTTP " + std::to_string(r.status))) << boxes[0]["text"];
        EXPECT_EQ(boxes[0]["icon"], "none");
        EXPECT_EQ(boxes[0]["buttons"], "ok");
        EXPECT_EQ(boxes[0]["title"], "");
        const auto dump = s.last("dump");
        EXPECT_TRUE(dump["lists"]["lstEFTCenter"]["lines"].empty()) << describe(r);
        EXPECT_EQ(dump["mousePointer"], "normal");
        EXPECT_EQ(dump["buttons"]["cmdLoadData"]["enabled"], false) << "a failed load keeps it disabled";
    }
}

// Every way the export can end: any XML document but a plain web page is the server's report,
// shown as its text; anything else shows one failure box, with the address behind "Show
// Details…". Either way the control moves on to "Update Batch Status".
TEST(ExportReport, AnyXmlButAWebPageIsTheReportAndEveryFailureShowsOneBox) {
    const std::string unread = "The batch export failed: the server's report could not be read.";
    using Reply = CannedServer::Reply;
    const struct {
        const char* name;
        std::optional<Reply> reply;  // nothing: nothing listens
        std::string says;            // the report's whole text, or part of the failure box's
        const char* details;         // behind "Show Details…" of the failure box; null: a report
    } cases[] = {
        {"exportRoot", Reply{"<Export>Batch 3 exported</Export>"}, "Batch 3 exported", nullptr},
        {"anotherRootOneLine", Reply{"<?xml version=\"1.0\"?><Message>USA: 2 rows, Canada: 0 rows</Message>"},
         "USA: 2 rows, Canada: 0 rows", nullptr},
        {"anotherRootWithAttributes", Reply{"<result status=\"ok\"><text>Done</text></result>"}, "Done", nullptr},
        {"down", std::nullopt, "The batch export failed: the server could not be reached.", "the page could not be fetched"},
        {"empty", Reply{""}, unread, "the reply is empty"},
        {"notXml", Reply{"Export done, 3 files"}, unread, "the reply is not XML"},
        {"loginPage", Reply{"<html><body><p>Please log in</p></body></html>"}, unread, "its document element is <html>"},
        {"htmlUpperCase", Reply{"<HTML><BODY>Sign in</BODY></HTML>"}, unread, "a web page"},
        {"htmlPrefixed", Reply{"<h:html xmlns:h=\"urn:x\"><h:p>Sign in</h:p></h:html>"}, unread, "a web page"},
        {"xhtmlNamespace", Reply{"<page xmlns=\"http://www.w3.org/1999/xhtml\"><p>Sign in</p></page>"}, unread, "XHTML"},
        {"refusedWithAReport", Reply{"<Export>Batch 3 exported</Export>", 500}, "HTTP 500", kExport.c_str()},
        {"refusedEmpty", Reply{"", 404}, "HTTP 404", kExport.c_str()},
        // The whole reason goes behind "Show Details…", the first line into the box.
        {"refusedByTheServer",
         Reply{"<Export><Refused>The export failed, nothing was exported: no originator\n"
               "start it with --originator FILE</Refused></Export>"},
         "The server refused the export: The export failed, nothing was exported: no originator",
         "start it with --originator FILE"},
    };
    for (const auto& c : cases) {
        CannedServer server;
        server.on(kBatchList, {"<rows/>"});
        if (c.reply) server.on(kExport, *c.reply);
        DriverSession s;
        s.define("SERVER", c.reply ? server.base() : "http://127.0.0.1:9/eft/");
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\nanswer yes\ntab 2\ndump\n"), 0);
        const auto boxes = s.all("msgbox");
        // With the server down, the batch list read on "Update Batch Status" fails too, but
        // the operator is told once.
        ASSERT_EQ(boxes.size(), 2u) << c.name;
        EXPECT_EQ(s.last("dump")["selectedTab"], 3) << c.name;
        if (!c.details) {
            EXPECT_EQ(boxes[1]["text"], c.says) << c.name;
            EXPECT_EQ(boxes[1]["title"], "EFT Batch Generation") << c.name;
            continue;
        }
        // The failure box every failure of the control shows.
        EXPECT_EQ(boxes[1]["title"], "ERROR") << c.name;
        EXPECT_EQ(boxes[1]["icon"], "exclamation") << c.name;
        EXPECT_EQ(boxes[1]["text"].get<std::string>().rfind(" Error !  \r\n", 0), 0u) << boxes[1]["text"];
        EXPECT_TRUE(contains(boxes[1]["text"], c.says)) << boxes[1]["text"];
        EXPECT_FALSE(contains(boxes[1]["text"], ".asp")) << boxes[1]["text"];
        EXPECT_TRUE(contains(boxes[1]["details"], c.details)) << c.name << ": " << boxes[1]["details"];
    }
}

// Each way the batch list can fail: one failure box of the control's own style, whose line
// says what failed, why and what to do, with the technical side behind "Show Details…".
TEST(BatchListFailure, EachKindSaysWhatToDoAndKeepsTheDetailsBehind) {
    const struct {
        const char* name;
        std::optional<CannedServer::Reply> reply;  // nothing: nothing listens
        const char* says;                          // in the box's plain line
    } cases[] = {
        {"loginRefused", CannedServer::Reply{"", 401}, "the server refused the login (HTTP 401). Sign in with"},
        {"forbidden", CannedServer::Reply{"", 403}, "the server refused the request (HTTP 403). Wait a minute"},
        {"noSuchPage", CannedServer::Reply{"", 404}, "the server has no such page (HTTP 404). Check the server address."},
        {"serverFailed", CannedServer::Reply{"database /var/lib/eft/eft.sqlite is locked", 503},
         "the server failed (HTTP 503). Try again later"},
        {"unreachable", std::nullopt, "the server could not be reached. Check that it is running"},
        {"notXml", CannedServer::Reply{"SQL error in /srv/eft/db.sqlite"}, "the server's reply could not be read. Tell"},
    };
    for (const auto& c : cases) {
        CannedServer server;
        if (c.reply) server.on(kBatchList, *c.reply);
        DriverSession s;
        const std::string base = c.reply ? server.base() : "http://127.0.0.1:9/eft/";
        s.define("SERVER", base);
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\ntab 3\n"), 0) << c.name;
        const auto boxes = s.all("msgbox");
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        const auto& box = boxes[0];
        EXPECT_EQ(box["title"], "ERROR") << c.name;
        EXPECT_EQ(box["icon"], "exclamation") << c.name;
        EXPECT_EQ(box["text"].get<std::string>().rfind(" Error !  \r\nThe batch list could not be read: ", 0), 0u)
            << c.name << ": " << box["text"];
        EXPECT_TRUE(contains(box["text"], c.says)) << c.name << ": " << box["text"];
        for (const char* technical : {".asp", "/var/lib", "/srv/", "Reading "})
            EXPECT_FALSE(contains(box["text"], technical)) << c.name << ": " << box["text"];
        EXPECT_EQ(box["details"].get<std::string>().rfind("GET " + base + kBatchList, 0), 0u) << c.name << ": " << box["details"];
    }
}

TEST(PostRefusal, ARefusedCommitKeepsTheTicksAndReloadsNothing) {
    struct Case {
        CannedServer::Reply reply;
        std::string shown;
    };
    std::vector<Case> cases{{{"Batch 57: member 2001 is not in the batch"}, "Batch 57: member 2001 is not in the batch"}};
    for (const Refusal& r : kRefusals)
        cases.push_back({{r.withBody ? "Internal error" : "", r.status},
                         r.withBody ? " Error !  \r\nThe server refused the commit (HTTP " + std::to_string(r.status) +
                                          "): Internal error"
                                    : " Error !  \r\nThe commit was not taken: the server "});
    for (const Case& c : cases) {
        CannedServer server;
        server.on(kBatchList, {sweepReply({batchItem(57, 12, 1001), batchItem(57, 34, 2001)})});
        server.on("EFTMemberBatch.asp", c.reply);
        DriverSession s;
        s.define("SERVER", server.base());
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\ntab 3\nchoose cmbBatches 1\ntick lstBatchDetails 0\n"
                        "answer yes\nclick cmdPassedFailed\ndump\n"),
                  0);
        const auto boxes = s.all("msgbox");
        ASSERT_EQ(boxes.size(), 2u) << c.shown;
        EXPECT_EQ(boxes[1]["title"], "ERROR");
        EXPECT_EQ(boxes[1]["icon"], "exclamation");
        EXPECT_EQ(boxes[1]["text"].get<std::string>().rfind(c.shown, 0), 0u) << boxes[1]["text"];
        const auto dump = s.last("dump");
        EXPECT_EQ(dump["lists"]["lstBatchDetails"]["lines"].size(), 2u);
        EXPECT_EQ(dump["lists"]["lstBatchDetails"]["lines"][0]["checked"], true);
        EXPECT_EQ(dump["buttons"]["cmdPassedFailed"]["enabled"], true);
        EXPECT_EQ(dump["combo"]["selected"], 1);
        EXPECT_EQ(server.countOf("GET"), 1u) << c.shown;  // no reload after a refusal
    }
}

// What the operator does to reach each request, and what a refused redirect shows.
struct Road {
    const char* name;
    std::string target;  // the request redirected
    std::string script;
    const char* shows;   // part of the last box
};

const Road kRoads[] = {
    {"load", kSweepUs, "set-variables $SERVER 7 2\nclick cmdLoadData\n", "redirected to http://127.0.0.2:"},
    {"export", kExport, "set-variables $SERVER 7 2\nanswer yes\ntab 2\n", "redirected to http://127.0.0.2:"},
    {"save", "EFTMember.asp",
     "set-variables $SERVER 7 2\nclick cmdLoadData\ntick lstEFTCenter 0\nclick cmdViewCenterDetails\n"
     "click cmdSelectAllMerchandise\nanswer yes\nclick cmdSaveMerchandise\n",
     "the server sent the request elsewhere (HTTP 30"},
};

TEST(Redirect, NoRequestLeavesTheServerItWasSentTo) {
    for (int status : {302, 307}) {
        for (const Road& road : kRoads) {
            CannedServer server;
            CannedServer elsewhere("127.0.0.2");
            if (road.target != kSweepUs) server.on(kSweepUs, {sweepReply({sweepRow(1, 7, 10, 0)})});
            server.on(kBatchList, {"<rows/>"});
            server.on(road.target, {"", status, {}, false, elsewhere.base() + road.target});
            elsewhere.on(road.target, {"<Export>elsewhere</Export>"});
            DriverSession s;
            s.define("SERVER", server.base());
            ASSERT_EQ(s.run(road.script + "dump\n"), 0) << road.name;
            EXPECT_TRUE(elsewhere.requests().empty()) << road.name << " " << status;
            ASSERT_FALSE(s.last("msgbox").is_null()) << road.name;
            EXPECT_TRUE(contains(everything(s.last("msgbox")), road.shows)) << everything(s.last("msgbox"));
        }
    }
}

// A GET follows its own server at most five times; each hop comes within the time limit, all
// of them together do not, and the operator waits no longer than the limit.
TEST(Redirect, AGetFollowsItsOwnServerAtMostFiveTimesWithinOneTimeLimit) {
    using namespace std::chrono_literals;
    const struct {
        int hops;
        std::chrono::milliseconds hopDelay, getTimeout;
        const char* says;  // the failure box's text holds this; null: the rows load
    } cases[] = {
        {1, 0ms, 60000ms, nullptr},
        {kMaxRedirects, 0ms, 60000ms, nullptr},
        {kMaxRedirects + 1, 0ms, 60000ms, "more than 5"},
        {kMaxRedirects, 700ms, 1500ms, "did not answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hops) + " hops of " + std::to_string(c.hopDelay.count()) + " ms");
        CannedServer server;
        for (int i = 0; i < c.hops; ++i)
            server.on(i == 0 ? kSweepUs : "r" + std::to_string(i), {"", 302, c.hopDelay, false, "/eft/r" + std::to_string(i + 1)});
        server.on("r" + std::to_string(c.hops), {sweepReply({sweepRow(1, 7, 10, 0)}), 200, c.hopDelay});
        ControlOptions options;
        options.limits.getTimeout = c.getTimeout;
        DriverSession s(Date{2026, 12, 6}, options);
        s.define("SERVER", server.base());
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\ndump\n"), 0);
        EXPECT_EQ(s.last("dump")["lists"]["lstEFTCenter"]["lines"].size(), c.says ? 0u : 1u);
        ASSERT_EQ(s.all("msgbox").size(), c.says ? 1u : 0u);
        if (c.says) {
            EXPECT_TRUE(contains(everything(s.last("msgbox")), c.says)) << everything(s.last("msgbox"));
        }
    }
}

// However the server sends, the host's events run while a load waits: a window that froze for
// the length of a transfer would look hung. The longest wait between two turns is bounded
// with a wide margin over the 100 ms the host is promised.
TEST(EventGaps, TheHostsEventsRunThroughoutAnyLoad) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        CannedServer::Reply reply;
        std::size_t boxes;  // a failure box, or none when the rows load
    } cases[] = {
        // A comment that never ends, each 32 bytes in a chunk of its own.
        {"endlessCommentIn32BytePieces", {"<rows><!--" + std::string(std::size_t{1} << 20, 'x'), 200, 0ms, false, "", 32,
                                          false, false, true}, 1},
        {"drip", {sweepReply({sweepRow(1, 7, 10, 0), sweepRow(2, 8, 10, 0)}), 200, 15ms, false, "", 8, false, false, true}, 0},
        {"redirectLoop", {"", 302, 150ms, false, "/eft/" + kSweepUs}, 1},
    };
    for (const auto& c : cases) {
        CannedServer server;
        server.on(kSweepUs, c.reply);
        DriverSession s;
        s.define("SERVER", server.base());
        std::vector<Clock::time_point> marks;
        s.host().onBusyChanged = [&](bool) { marks.push_back(Clock::now()); };
        s.host().onProcessEvents = [&] { marks.push_back(Clock::now()); };
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\n"), 0);
        ASSERT_GE(marks.size(), 2u) << c.name;
        Clock::duration longest{};
        for (std::size_t i = 1; i < marks.size(); ++i) longest = std::max(longest, marks[i] - marks[i - 1]);
        EXPECT_LT(longest, 500ms) << c.name << ": "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
        EXPECT_EQ(s.all("msgbox").size(), c.boxes) << c.name;
    }
}

// Every request asks for its reply as it is, and a reply encoded all the same is refused in
// plain words: its bytes are neither read as rows nor shown as the server's reason.
TEST(Encoding, IdentityIsAskedForAndAnUnaskedEncodingIsRefused) {
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xf3\x48\xcd\xc9\xc9\x07\x00\x82\x89\xd1", 20);
    const std::string save = "set-variables $SERVER 7 2\nclick cmdLoadData\ntick lstEFTCenter 0\nclick cmdViewCenterDetails\n"
                             "click cmdSelectAllMerchandise\nanswer yes\nclick cmdSaveMerchandise\n";
    const struct {
        const char* name;
        std::string target;
        CannedServer::Reply reply;
        std::string script;
        const char* says;  // in the last box
    } cases[] = {
        {"sweepGzip", kSweepUs, {gzipped, 200, {}, false, "", 0, false, false, false, "gzip"},
         "set-variables $SERVER 7 2\nclick cmdLoadData\n", "came encoded (gzip), which was not asked for"},
        {"saveGzip", "EFTMember.asp", {gzipped, 200, {}, false, "", 0, false, false, false, "gzip"}, save,
         "its answer came encoded (gzip), which was not asked for"},
        {"saveRefusedBr", "EFTMember.asp", {gzipped, 500, {}, false, "", 0, false, false, false, " BR "}, save,
         "came encoded (br), which was not asked for"},
        {"saveIdentity", "EFTMember.asp", {"Record SQL1: not in the sweep", 200, {}, false, "", 0, false, false, false,
                                           "identity"}, save, "Record SQL1: not in the sweep"},
    };
    for (const auto& c : cases) {
        CannedServer server;
        server.on(kSweepUs, {sweepReply({sweepRow(1, 7, 10, 0)})});
        server.on(c.target, c.reply);
        DriverSession s;
        s.define("SERVER", server.base());
        ASSERT_EQ(s.run(c.script + "dump\n"), 0) << c.name;
        ASSERT_FALSE(s.last("msgbox").is_null()) << c.name;
        const std::string text = s.last("msgbox")["text"];
        EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find('\x1f'), std::string::npos) << c.name;
        EXPECT_EQ(s.last("msgbox")["details"].get<std::string>().find('\x1f'), std::string::npos) << c.name;
        for (const auto& r : server.requests()) EXPECT_EQ(r.acceptEncoding, "identity") << c.name << " " << r.method;
    }
}

// eft-driver, the program, with its transfer options.
std::pair<int, std::string> runDriver(const std::string& options, const std::string& script) {
    FILE* pipe = popen(("printf '" + script + "' | " + EFT_DRIVER_PATH + " " + options + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), output};
}

TEST(DriverOptions, ALoweredIdleLimitEndsAStalledLoad) {
    std::vector<Row> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(sweepRow(i + 1, 7, 10, 0));
    CannedServer server;
    server.on(kSweepUs, {sweepReply(rows), 200, {}, false, "", 0, true});
    // The whole-transfer limit is far off: only the idle limit can end this.
    const auto [rc, output] = runDriver("--low-speed-seconds=1 --get-timeout-ms 120000",
                                        "set-variables " + server.base() + " 7 2\\nclick cmdLoadData\\n");
    EXPECT_EQ(rc, 3) << output;  // the script ran, but a failure box was shown
    EXPECT_NE(output.find("the server stopped sending"), std::string::npos) << output;
    EXPECT_NE(output.find("nothing was received for 1 s"), std::string::npos) << output;
}

TEST(DriverProgram, ExitStatusTellsHowTheScriptEnded) {
    const std::string down = "set-variables http://127.0.0.1:9/eft/ 7 2\\nclick cmdLoadData\\n";
    const fs::path db = fs::temp_directory_path() / ("eft-driver-db-" + std::to_string(::getpid()) + ".sqlite");
    // The operator's own data, not the demo's: the embedded server, with the demo originator,
    // refuses to export it.
    const fs::path own = fs::temp_directory_path() / ("eft-driver-own-" + std::to_string(::getpid()));
    fs::create_directories(own);
    const std::string ownDb = "--embedded-server --db=" + (own / "eft.sqlite").string();
    const std::string exportIt = "set-variables $SERVER 7 2\\nanswer yes\\ntab 2\\n";
    // Saves against canned servers: refused, accepted, and answered after the post's limit.
    CannedServer refusing, accepting, late;
    for (CannedServer* server : {&refusing, &accepting, &late})
        server->on(kSweepUs, {sweepReply({sweepRow(1, 7, 10, 0)})});
    refusing.on("EFTMember.asp", {"Record SQL1: not in the sweep"});
    accepting.on("EFTMember.asp", {""});
    late.on("EFTMember.asp", {"", 200, std::chrono::milliseconds(1500)});
    const auto save = [](const CannedServer& server) {
        return "set-variables " + server.base() +
               " 7 2\\nclick cmdLoadData\\ntick lstEFTCenter 0\\nclick cmdViewCenterDetails\\n"
               "click cmdSelectAllMerchandise\\nanswer yes\\nclick cmdSaveMerchandise\\n";
    };
    const struct {
        const char* name;
        std::string options, script;
        int rc;
        const char* prints;  // part of the output, or ""
    } cases[] = {
        {"ranToItsEnd", "", "dump\\n", 0, "\"columns\":[\"Center\",\"Name of Center\""},
        {"badLine", "", "frobnicate\\n", 2, "unknown action"},
        {"errorBoxShown", "", down, 3, "could not be reached"},
        {"errorBoxAllowed", "--no-fail-on-error", down, 0, "could not be reached"},
        {"exportRefused", ownDb, exportIt, 3, "not a demo one"},
        {"exportRefusedAllowed", "--no-fail-on-error " + ownDb, exportIt, 0, "not a demo one"},
        {"saveRefused", "", save(refusing), 3, "Record SQL1: not in the sweep"},
        {"saveAccepted", "", save(accepting), 0, "\"text\":\"Do you want to save ? \""},
        {"saveOutcomeUnknown", "--post-timeout-ms 300", save(late), 3, "\"event\":\"unknown-outcome\""},
        {"saveOutcomeUnknownAllowed", "--no-fail-on-error --post-timeout-ms 300", save(late), 0, "unknown-outcome"},
        {"help", "--help", "", 0, "--no-fail-on-error"},
        {"version", "--version", "", 0, "eft-driver 2."},
        {"todayWithEquals", "--today=2026-01-02", "dump\\n", 0, ""},
        {"badToday", "--today=yesterday", "dump\\n", 2, "eft-driver: --today: \"yesterday\" is not a date (YYYY-MM-DD)\nusage"},
        {"impossibleToday", "--today 2027-02-30", "dump\\n", 2, "eft-driver: --today: \"2027-02-30\" is not a date"},
        {"dbWithEquals", "--embedded-server --seed-demo --db=" + db.string(),
         "set-variables $SERVER 7 2\\nclick cmdLoadData\\n", 0, ""},
        {"switchWithAValue", "--no-fail-on-error=yes", "dump\\n", 2, "--no-fail-on-error: a switch, it takes no value"},
        {"idleLimitZero", "--low-speed-seconds 0", "dump\\n", 2,
         "--low-speed-seconds: \"0\" is not a whole number from 1 to 1099511627776"},
        {"negativeReplyCap", "--max-reply-bytes=-5", "dump\\n", 2, "--max-reply-bytes: \"-5\" is not a whole number"},
        {"missingValue", "--connect-timeout-ms", "dump\\n", 2, "--connect-timeout-ms: its value is missing"},
        {"emptyCaFile", "--ca-file=", "dump\\n", 2, "--ca-file: the file name is empty"},
        {"unknownOption", "--bogus", "dump\\n", 2, "eft-driver: --bogus: not an option of eft-driver\nusage"},
        {"secondScript", "a b", "dump\\n", 2, "\"b\": a second script"},
        {"dbWithoutServer", "--db=x.sqlite", "dump\\n", 2, "--db: goes with --embedded-server"},
        {"serverWithoutEmbedded", "", "dump\\nset-variables $SERVER 7 2\\n", 2,
         "{\"event\":\"error\",\"line\":2,\"message\":\"$SERVER is the embedded server's address: run eft-driver "
         "with --embedded-server\"}"},
    };
    for (const auto& c : cases) {
        const auto [rc, output] = runDriver(c.options, c.script);
        EXPECT_EQ(rc, c.rc) << c.name << ": " << output;
        EXPECT_NE(output.find(c.prints), std::string::npos) << c.name << ": " << output;
    }
    EXPECT_TRUE(fs::exists(db)) << "--db=FILE names the embedded server's database";
    fs::remove(db);
    fs::remove_all(own);
}

// A run's bank files go where eft-server, on the same database, would put them; a scratch run
// keeps them only in a folder it is given.
TEST(DriverProgram, BankFilesGoWhereTheServerPutsThemOrWhereTheyAreSent) {
    const fs::path dir = fs::temp_directory_path() / ("eft-driver-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string exportDemo =
        "set-variables $SERVER 7 2\\nclick cmdLoadData\\ntick lstEFTCenter 0\\nclick cmdViewCenterDetails\\n"
        "click cmdSelectAllMerchandise\\nanswer yes\\nclick cmdSaveMerchandise\\nanswer yes\\ntab 2\\n";
    const struct {
        const char* name;
        std::string options;
        fs::path folder;  // where the bank files must be after the run
    } cases[] = {
        {"besideTheDatabase", "--db " + (dir / "run.sqlite").string(), dir / "run-export"},
        {"givenFolderOfAScratchRun", "--export-dir=" + (dir / "kept").string(), dir / "kept"},
        {"givenFolderBesideADatabase", "--db " + (dir / "other.sqlite").string() + " --export-dir " + (dir / "sent").string(),
         dir / "sent"},
    };
    for (const auto& c : cases) {
        const auto [rc, output] = runDriver("--embedded-server --seed-demo " + c.options, exportDemo);
        EXPECT_EQ(rc, 0) << c.name << ": " << output;
        std::size_t bankFiles = 0;
        if (fs::is_directory(c.folder))
            for (const auto& e : fs::recursive_directory_iterator(c.folder))
                bankFiles += e.is_regular_file() && e.path().filename().string().starts_with("EFT_");
        EXPECT_GT(bankFiles, 0u) << c.name << ": " << output;
    }
    EXPECT_FALSE(fs::exists(dir / "export")) << "the driver's own folder is gone";
    fs::remove_all(dir);
}

TEST(Progress, NoticesRiseToTheTotalAndBusyBracketsEachWait) {
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(sweepRow(i + 1, 7 + i % 3, 10, 0));
    const std::string body = sweepReply(rows);
    CannedServer server;
    server.on(kSweepUs, {body, 200, std::chrono::milliseconds(5), false, "", 16384});
    server.on("EFTMember.asp", {""});
    DriverSession s;
    s.define("SERVER", server.base());
    std::vector<std::pair<long long, long long>> progress;
    std::vector<bool> busy;
    s.host().onTransferProgress = [&](long long received, long long total) { progress.emplace_back(received, total); };
    s.host().onBusyChanged = [&](bool b) { busy.push_back(b); };
    ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\n"), 0);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    ASSERT_GE(progress.size(), 2u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, static_cast<long long>(body.size()));
        if (i > 0) {
            EXPECT_GT(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_EQ(progress.back().first, static_cast<long long>(body.size()));

    busy.clear();
    ASSERT_EQ(s.run("tick lstEFTCenter 0\nclick cmdViewCenterDetails\nclick cmdSelectAllMerchandise\n"
                    "answer yes\nclick cmdSaveMerchandise\n"),
              0);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST(Credentials, ReachTheServerOnEveryRequestAndNoOutput) {
    CannedServer server;
    server.on(kSweepUs, {sweepReply({sweepRow(1, 7, 10, 0)})});
    server.on("EFTMember.asp", {""});
    server.on(kBatchList, {sweepReply({batchItem(57, 12, 1001)})});
    server.on("EFTMemberBatch.asp", {""});
    server.on(kExport, {"<Export>done</Export>"});
    const std::string secretBase =
        "http://eft%20user:s3cr%3At%40x@127.0.0.1:" + std::to_string(server.port()) + "/eft/";
    DriverSession s;
    s.define("SERVER", secretBase);
    ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\ntick lstEFTCenter 0\nclick cmdViewCenterDetails\n"
                    "click cmdSelectAllMerchandise\nanswer yes\nclick cmdSaveMerchandise\n"
                    "tab 3\nchoose cmbBatches 1\nanswer yes\nclick cmdPassedFailed\nanswer yes\ntab 2\n"),
              0);
    const auto requests = server.requests();
    std::map<std::string, int> seen;
    for (const auto& r : requests) {
        ++seen[r.method + " " + r.target.substr(0, r.target.find('?'))];
        EXPECT_EQ(r.authorization, "Basic ZWZ0IHVzZXI6czNjcjp0QHg=") << r.method << " " << r.target;
        // The header no other site's page can make a browser send, which the server asks of a change.
        EXPECT_EQ(r.requestHeader, "1") << r.method << " " << r.target;
    }
    EXPECT_EQ(seen.size(), 4u);  // each page by GET and by POST
    EXPECT_EQ(server.countOf("POST"), 2u);

    // Failures that name the address, in boxes and in the driver's own errors.
    server.on(kSweepUs, {"", 500});
    server.on(kExport, {"", 503});
    ASSERT_EQ(s.run("tab 0\nclick optCountry 1\nanswer yes\ntab 2\n"), 0);
    ASSERT_EQ(s.run("click $SERVER\n"), 2);
    ASSERT_EQ(s.all("error").size(), 1u);
    std::string printed;
    for (const auto& e : s.events) printed += e.dump();
    EXPECT_EQ(printed.find("s3cr"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("eft%20user"), std::string::npos) << printed;
    EXPECT_NE(printed.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << printed;
}

// A self-signed certificate made now, for the names in `san` ("IP:127.0.0.1").
CannedServer::Tls makeCertificate(const std::filesystem::path& dir, const std::string& stem, const std::string& san) {
    const CannedServer::Tls files{(dir / (stem + ".pem")).string(), (dir / (stem + ".key")).string()};
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                "-subj /CN=eft-test -addext subjectAltName=" + san + " -keyout " + files.keyFile +
                                " -out " + files.certFile + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return files;
}

TEST(Tls, TheServerCertificateIsCheckedAgainstTheGivenCa) {
    const auto dir = std::filesystem::temp_directory_path() / ("eft-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto good = makeCertificate(dir, "good", "IP:127.0.0.1");
    const auto other = makeCertificate(dir, "other", "IP:127.0.0.1");
    const auto misnamed = makeCertificate(dir, "misnamed", "DNS:elsewhere.test");
    const struct {
        const char* name;
        const CannedServer::Tls* served;
        std::string caFile;
        bool loads;
    } cases[] = {
        {"the system's CAs only", &good, "", false},
        {"its private CA", &good, good.certFile, true},
        {"another CA", &good, other.certFile, false},
        {"another host name", &misnamed, misnamed.certFile, false},
    };
    for (const auto& c : cases) {
        CannedServer server("127.0.0.1", c.served);
        server.on(kSweepUs, {sweepReply({sweepRow(1, 7, 10, 0)})});
        ControlOptions options;
        options.limits.caFile = c.caFile;
        DriverSession s(Date{2026, 12, 6}, options);
        s.define("SERVER", server.base());
        ASSERT_EQ(s.run("set-variables $SERVER 7 2\nclick cmdLoadData\ndump\n"), 0);
        EXPECT_EQ(s.last("dump")["lists"]["lstEFTCenter"]["lines"].size(), c.loads ? 1u : 0u) << c.name;
        EXPECT_EQ(s.all("msgbox").size(), c.loads ? 0u : 1u) << c.name;
        EXPECT_EQ(server.countOf("GET"), c.loads ? 1u : 0u) << c.name;
    }
    std::filesystem::remove_all(dir);
}

// The operator's input while a GET waits (the core's wait, with a host whose events try it).
class LiveWait : public ControlTest {
protected:
    std::map<std::string, bool> enabledFlags() {
        ui::Screen& s = screen();
        std::map<std::string, bool> flags;
        for (auto* b : s.buttons()) flags[b->name()] = b->enabled();
        for (auto* l : s.lists()) flags[l->name()] = l->enabled();
        for (int i = 0; i < s.tabEFT.count(); ++i) flags["tab" + std::to_string(i)] = s.tabEFT.tab(i).enabled;
        flags["cmbBatches"] = s.cmbBatches.enabled();
        flags["optCountry"] = s.optCountry.enabled();
        return flags;
    }
};

TEST_F(LiveWait, InputIsIgnoredDuringEveryGetAndTheControlsComeBackAsTheyWere) {
    const CannedServer::Reply slowRows{sweepReply({sweepRow(1, 7, 10, 0), sweepRow(2, 9, 5, 0)}),
                                       200, std::chrono::milliseconds(40), false, "", 256};
    const CannedServer::Reply slowBatches{sweepReply({batchItem(12, 7, 1)}), 200, std::chrono::milliseconds(40),
                                          false, "", 128};
    load({sweepRow(1, 7, 10, 0), sweepRow(2, 9, 5, 0)});
    server.on(kBatchList, slowBatches);
    server.on(kExport, {"<Export>done</Export>", 200, std::chrono::milliseconds(40), false, "", 8});
    // An uneven starting point, which must come back exactly.
    screen().cmdSelectAllCenters.setEnabled(false);
    screen().lstBatchDetails.setEnabled(false);

    const struct {
        const char* name;
        std::function<void()> start;
    } waits[] = {
        {"reload", [&] {
             server.on(kSweepUs, slowRows);
             screen().optCountry.operatorChoose(1);
         }},
        {"batch list", [&] { screen().tabEFT.operatorSelect(kTabBatchStatus); }},
        {"export", [&] {
             host.queueAnswer(MsgAnswer::Yes);
             screen().tabEFT.operatorSelect(kTabExport);
         }},
    };
    for (const auto& wait : waits) {
        const auto before = enabledFlags();
        const std::size_t requestsBefore = server.requests().size();
        int turns = 0;
        host.onProcessEvents = [&] {
            ++turns;
            for (const auto& [name, enabled] : enabledFlags()) EXPECT_FALSE(enabled) << name << " in " << wait.name;
            EXPECT_FALSE(screen().optCountry.operatorChoose(2));                    // a click on "Canada"
            EXPECT_FALSE(screen().lstEFTCenter.operatorSetChecked(0, true));        // a tick
            EXPECT_FALSE(screen().tabEFT.operatorSelect(kTabCenters));               // a tab choice
            EXPECT_FALSE(screen().cmdLoadData.operatorClick());
        };
        wait.start();
        host.onProcessEvents = nullptr;
        EXPECT_GT(turns, 1) << wait.name;
        auto after = enabledFlags();
        if (std::string(wait.name) == "export") {
            // The export goes on to "Update Batch Status", whose own list read is the second wait.
            EXPECT_EQ(server.requests().size(), requestsBefore + 2) << wait.name;
        } else {
            EXPECT_EQ(server.requests().size(), requestsBefore + 1) << wait.name;
        }
        EXPECT_EQ(after, before) << wait.name;
        EXPECT_EQ(state().CountryID, 1);
        for (const auto& line : screen().lstEFTCenter.lines()) EXPECT_FALSE(line.checked);
    }
    for (const auto& r : server.requests()) EXPECT_EQ(r.target.find("countryID=2"), std::string::npos);
}

}  // namespace
}  // namespace eft::test
