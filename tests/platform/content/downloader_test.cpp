/*
 * Runs real transfers from local files and in-process HTTP servers, then checks the result, the
 * file left on disk and the progress counters. A fetch passes its completion to the poster, which
 * only queues it, so nothing reaches a test until its own thread pumps the queue. The fixture
 * serves the tests that can use the default options; the last two build their own downloader, one
 * for its options and one to control when it is destroyed. Raw servers stand in where a test needs
 * exact response bytes, a false length or the request heads.
 */
#include "platform/content/downloader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>

#include "http_server.h"
#include "raw_http_server.h"
#include "platform/content/sha256.h"
#include "test_util.h"

namespace rh::content {
namespace {

using test::PostQueue;
using test::TempDir;

class DownloaderTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the folder and the queue outlast the downloader,
    // whose poster refers to the queue.
    TempDir dir;
    PostQueue queue;
    // Declared before the downloader so that it outlives it: closing curl's kept-alive connections first
    // lets the server stop at once.
    test::HttpServer http;
    std::thread::id testThread = std::this_thread::get_id();
    // The poster only stores the function. Running it here would complete on whichever thread
    // called the poster and break the thread check in fetchAndWait.
    Downloader downloader{[this](std::function<void()> f) { queue.post(std::move(f)); }};

    // Starts one transfer and pumps the queue until its completion has filled the local result. If
    // runUntil gives up, the expectation records a failure and the caller gets a default
    // DownloadResult, so no empty optional is read.
    DownloadResult fetchAndWait(DownloadRequest req, std::shared_ptr<Transfer>* transferOut = nullptr) {
        std::optional<DownloadResult> result;
        auto t = downloader.fetch(std::move(req), [&](DownloadResult r) {
            EXPECT_EQ(std::this_thread::get_id(), testThread);  // completions run where the poster runs them
            result = std::move(r);
        });
        if (transferOut) *transferOut = t;
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }));
        return result.value_or(DownloadResult{});
    }
};

// The third member of the request is a byte limit: 0 lets all 300000 bytes through, while the /big
// request further down sets 1000 and must fail.
TEST_F(DownloaderTest, FileUrlToFileWithDigest) {
    const std::string body(300000, 'q');
    test::writeFile(dir / "src.bin", body);
    std::shared_ptr<Transfer> t;
    auto r = fetchAndWait({test::fileUrl(dir / "src.bin"), dir / "out.bin", 0}, &t);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, body.size());
    EXPECT_EQ(r.sha256, sha256Hex(body));
    EXPECT_EQ(test::readFile(dir / "out.bin"), body);
    EXPECT_EQ(t->received(), body.size());
    EXPECT_TRUE(t->finished());
}

// An output path is given on purpose: a source that cannot be opened must not leave even an empty
// out.bin.
TEST_F(DownloaderTest, MissingFileFailsAndLeavesNoOutput) {
    auto r = fetchAndWait({test::fileUrl(dir / "absent"), dir / "out.bin", 0});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

TEST_F(DownloaderTest, HttpAnswersErrorsAndEarlyCloses) {
    auto& s = http.server();
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/short", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes, sends 10, then closes.
        res.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("0123456789", 10);
            // Returning false makes httplib give up the response, so the other 990 announced bytes
            // never come.
            return false;
        });
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'b'), "application/octet-stream");
    });

    // With an empty output path the body is collected in memory and returned in body. The failing
    // requests below name a file instead, so that its absence can be checked.
    auto ok = fetchAndWait({http.url("/ok"), {}, 0});
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.httpStatus, 200);

    // The server did answer, so the status is reported although the transfer counts as failed, and
    // the error page must not end up in the file.
    auto missing = fetchAndWait({http.url("/missing"), dir / "m", 0});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));

    auto shortBody = fetchAndWait({http.url("/short"), dir / "s", 0});
    EXPECT_FALSE(shortBody.ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));

    // The server sends 5000 bytes with status 200; the limit of 1000 alone makes this fail.
    auto tooBig = fetchAndWait({http.url("/big"), dir / "b", 1000});
    EXPECT_FALSE(tooBig.ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

TEST_F(DownloaderTest, ProgressIsVisibleWhileTheTransferRuns) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    const std::size_t half = 64 * 1024;
    http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(2 * half, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::string chunk(half, 'x');
                                     // The first call has offset 0 and sends 65536 bytes at once.
                                     // The second has offset 65536 and waits for release, which
                                     // holds the transfer at exactly half while the test looks at
                                     // it.
                                     if (offset >= half) {
                                         std::unique_lock lock(m);
                                         cv.wait(lock, [&] { return release; });
                                     }
                                     sink.write(chunk.data(), chunk.size());
                                     return true;
                                 });
    });
    std::optional<DownloadResult> result;
    auto t =
        downloader.fetch({http.url("/slow"), dir / "slow.bin", 0}, [&](DownloadResult r) { result = std::move(r); });
    // The deadline turns a counter that never moves into a failed expectation below instead of an
    // endless loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (t->received() < half && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Use only EXPECT from here until release is set: an ASSERT would return early and leave the
    // handler waiting on locals that are gone.
    EXPECT_EQ(t->received(), half);
    EXPECT_EQ(t->announced(), 2 * half);
    EXPECT_FALSE(t->finished());
    // Runs whatever has been posted so far, which shows that no completion was queued ahead of the
    // end of the body.
    queue.drain();
    EXPECT_FALSE(result);
    {
        // The flag changes under the mutex; otherwise the handler could test it, miss the
        // notification and then sleep for good.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok) << result->error;
    EXPECT_EQ(t->received(), 2 * half);
}

// A 10000-byte body whose halves differ, so a wrong offset shows in the digest.
std::string patterned(std::size_t n, char seed = 'a') {
    std::string s(n, ' ');
    // Steps of 7 alone would repeat every 26 bytes, so i / 97 shifts the pattern: index 97 gives
    // (679 + 1) % 26 = 4, an 'e' where the plain step would give 'd'. The seed 'A' yields capitals
    // only, so the changed body shares no byte with the first.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 97) % 26);
    return s;
}

// Builds a complete raw response. By default the announced length is that of the body; a larger
// value makes the closing connection look like a drop. Each entry in headers must bring its own
// line ending, since the next header follows directly.
std::string answer(const std::string& status, const std::string& headers, const std::string& body,
                   std::size_t announced = std::string::npos) {
    if (announced == std::string::npos) announced = body.size();
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(announced) + "\r\n" + headers +
           "Connection: close\r\n\r\n" + body;
}

TEST_F(DownloaderTest, ResumedTransfersAppendOnlyWhatTheServerResumes) {
    const std::string body = patterned(10000);
    const std::string changed = patterned(10000, 'A');
    const std::string kept = body.substr(0, 5000);
    struct Case {
        const char* what;
        // Gets the request head and the number of the request within its row, counted from 0, and
        // returns the whole response.
        std::function<std::string(const std::string& head, int n)> serve;
        bool ok;
        std::string file;          // the file afterwards
        // Compared only when ok is true. The last row keeps 5000 bytes and still says 0 here,
        // because its transfer fails.
        std::uint64_t resumedFrom;
        int requests;
    };
    const std::vector<Case> cases = {
        {"the server resumes at the asked offset",
         [&](const std::string&, int) {
             return answer("206 Partial Content", "Content-Range: bytes 5000-9999/10000\r\n", body.substr(5000));
         },
         true, body, 5000, 1},
        {"the server ignores ranges: the file starts over",
         [&](const std::string&, int) { return answer("200 OK", "ETag: \"v2\"\r\n", body); }, true, body, 0, 1},
        {"the file changed: If-Range brings the whole new file",
         [&](const std::string&, int) { return answer("200 OK", "ETag: \"v3\"\r\n", changed); }, true, changed, 0, 1},
        {"the kept part is longer than the server's file: once more from zero",
         [&](const std::string&, int n) {
             // The server has 4000 bytes and 5000 are kept, so the range cannot be met. The
             // downloader must ask again within the same fetch, and request 1 then gets the full
             // file.
             return n == 0 ? answer("416 Range Not Satisfiable", "Content-Range: bytes */4000\r\n", "")
                           : answer("200 OK", "", body.substr(0, 4000));
         },
         true, body.substr(0, 4000), 0, 2},
        {"the server resumes at another offset: the partial is dropped",
         [&](const std::string&, int) {
             // Appending this to the 5000 kept bytes would store bytes 4000 to 4999 twice, so the
             // transfer must fail and leave no file.
             return answer("206 Partial Content", "Content-Range: bytes 4000-9999/10000\r\n", body.substr(4000));
         },
         false, "", 0, 1},
        {"the connection drops again: what arrived is kept",
         [&](const std::string&, int) {
             // Announces 5000 bytes and sends 2500: the file must then hold 5000 + 2500 = 7500
             // bytes, ready for another resume.
             return answer("206 Partial Content", "Content-Range: bytes 5000-9999/10000\r\n",
                           body.substr(5000, 2500), 5000);
         },
         false, body.substr(0, 7500), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row writes the partial file and its validator anew at the same paths, so no row
        // builds on what the previous one left.
        const auto file = dir / "bundle.part";
        test::writeFile(file, kept);
        // The validator lies beside the partial file under the same name plus a suffix. Its line
        // break must not reach the If-Range header checked below.
        test::writeFile(file.string() + ".validator", "\"v1\"\n");
        int n = 0;
        test::RawHttpServer raw([&](const std::string& head) { return c.serve(head, n++); });
        std::shared_ptr<Transfer> t;
        auto r = fetchAndWait({raw.url("/b"), file, 10000, /*resume=*/true}, &t);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        const auto heads = raw.heads();
        // Must be fatal, as heads is indexed right after it.
        ASSERT_EQ(static_cast<int>(heads.size()), c.requests);
        EXPECT_EQ(test::RawHttpServer::header(heads[0], "Range"), "bytes=5000-");
        EXPECT_EQ(test::RawHttpServer::header(heads[0], "If-Range"), "\"v1\"");
        // The second request must not carry a range, or the server would have to refuse it again.
        if (c.requests > 1) {
            EXPECT_EQ(test::RawHttpServer::header(heads[1], "Range"), "");
        }
        // An empty expected content stands for no file at all.
        EXPECT_EQ(std::filesystem::exists(file), !c.file.empty());
        EXPECT_EQ(test::readFile(file), c.file);
        // Progress counts the kept bytes once: what the file holds, never more.
        EXPECT_EQ(t->received(), c.file.size());
        if (c.ok) {
            EXPECT_EQ(r.sha256, sha256Hex(c.file));
            EXPECT_EQ(r.bytes, c.file.size());
            EXPECT_EQ(r.resumedFrom, c.resumedFrom);
        }
    }
}

// The first answer offers both an ETag and a date, and the second request has to return the ETag
// in If-Range.
TEST_F(DownloaderTest, ADroppedTransferResumesWithTheValidatorOfItsFirstAnswer) {
    const std::string body = patterned(10000);
    int n = 0;
    test::RawHttpServer raw([&](const std::string& head) {
        if (n++ == 0)  // announces everything, sends half, closes
            return answer("200 OK", "ETag: \"abc\"\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n",
                          body.substr(0, 5000), 10000);
        // Without the right validator the server sends the whole body, which would still succeed.
        // The check that resumedFrom is 5000 is what tells the two apart.
        if (test::RawHttpServer::header(head, "If-Range") != "\"abc\"") return answer("200 OK", "", body);
        return answer("206 Partial Content", "Content-Range: bytes 5000-9999/10000\r\n", body.substr(5000));
    });
    const auto file = dir / "b.part";
    auto first = fetchAndWait({raw.url("/b"), file, 10000, true});
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(test::readFile(file), body.substr(0, 5000));
    auto second = fetchAndWait({raw.url("/b"), file, 10000, true});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.resumedFrom, 5000u);
    EXPECT_EQ(second.sha256, sha256Hex(body));
    EXPECT_EQ(test::readFile(file), body);

    // Without asking to resume, a transfer that fails leaves no file.
    n = 0;
    // The counter is back at 0, so the server cuts this body at 5000 bytes too; now the resume
    // flag is left at its default.
    auto plain = fetchAndWait({raw.url("/b"), dir / "plain.bin", 10000});
    EXPECT_FALSE(plain.ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "plain.bin"));
}

// The server answers 304 when either validator matches and otherwise 200 with the full body. Both
// must count as ok, and only notModified tells them apart.
TEST_F(DownloaderTest, ConditionalRequestsSendTheValidatorsAndTake304AsUnchanged) {
    http.server().Get("/version.txt", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("If-None-Match") == "\"v7\"" ||
            req.get_header_value("If-Modified-Since") == "Sat, 02 Jan 2027 10:00:00 GMT") {
            res.status = 304;
            return;
        }
        res.set_header("ETag", "\"v7\"");
        res.set_header("Last-Modified", "Sat, 02 Jan 2027 10:00:00 GMT");
        res.set_content("1.0.0*https://store", "text/plain");
    });
    struct Case {
        const char* what;
        std::string etag, lastModified;
        bool notModified;
    };
    // In the last row the server would read the part before the line break as "v7" and answer 304.
    // Expecting a 200 therefore proves that the whole value was held back, not just cut.
    const std::vector<Case> cases = {
        {"no validators", "", "", false},
        {"the ETag of last time", "\"v7\"", "", true},
        {"the Last-Modified of last time", "", "Sat, 02 Jan 2027 10:00:00 GMT", true},
        {"a stale ETag", "\"v6\"", "", false},
        {"a validator that would start another header is not sent", "\"v7\"\r\nX-Evil: 1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadRequest req;
        req.url = http.url("/version.txt");
        req.ifNoneMatch = c.etag;
        req.ifModifiedSince = c.lastModified;
        auto r = fetchAndWait(req);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.notModified, c.notModified);
        EXPECT_EQ(r.httpStatus, c.notModified ? 304 : 200);
        EXPECT_EQ(r.body, c.notModified ? "" : "1.0.0*https://store");
        // A full answer hands back both validators for the caller to send next time.
        if (!c.notModified) {
            EXPECT_EQ(r.etag, "\"v7\"");
            EXPECT_EQ(r.lastModified, "Sat, 02 Jan 2027 10:00:00 GMT");
        }
    }
}

// A host that trickles one byte at a time never stalls, but a total time-out ends its transfer, and the
// workers it held take the next requests.
TEST(Downloader, ATotalTimeOutEndsATricklingTransfer) {
    test::HttpServer http;
    std::atomic<bool> stop{false};
    http.server().Get("/slow.png", [&stop](const httplib::Request&, httplib::Response& res) {
        // One byte every 150 ms makes 40 bytes take at least 6 seconds, far beyond the total limit
        // of 1 second set below.
        res.set_chunked_content_provider("image/png", [&stop](size_t offset, httplib::DataSink& sink) {
            if (stop || offset >= 40) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return sink.write("x", 1);
        });
    });
    http.server().Get("/fast.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "image/png"); });
    PostQueue queue;
    DownloaderOptions options;
    // Two workers and two slow transfers: the fast request, queued last, can finish only once a
    // time-out has freed a worker.
    options.workers = 2;
    options.totalSeconds = 1;
    std::vector<DownloadResult> slow, fast;
    {
        Downloader d([&queue](std::function<void()> f) { queue.post(std::move(f)); }, options);
        for (int i = 0; i < 2; ++i) d.fetch({http.url("/slow.png"), {}, 0}, [&](DownloadResult r) { slow.push_back(r); });
        d.fetch({http.url("/fast.png"), {}, 0}, [&](DownloadResult r) { fast.push_back(r); });
        EXPECT_TRUE(queue.runUntil([&] { return slow.size() == 2 && fast.size() == 1; }));
        // Lets a handler that is still sleeping end after its current wait rather than go on to 40
        // bytes.
        stop = true;
    }
    ASSERT_EQ(slow.size(), 2u);
    for (const auto& r : slow) {
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.bytes, 40u) << "ended by the time-out, not by the end of the body";
    }
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_TRUE(fast[0].ok) << fast[0].error;
    EXPECT_EQ(fast[0].body, "ok");
}

TEST(Downloader, DestructionAbortsRunningTransfers) {
    test::HttpServer http;
    std::atomic<bool> stop{false};
    http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // One gibibyte in 4096-byte pieces with a 1 ms pause each is 262144 pieces, over four
        // minutes, so a destructor that waited for the end would be plain to see.
        res.set_content_provider(1 << 30, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
            std::string chunk(4096, 'e');
            sink.write(chunk.data(), chunk.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !stop.load();
        });
    });
    TempDir dir;
    int completions = 0;
    {
        // Declared before the downloader so that posting during shutdown still finds it. Nothing
        // pumps it, so a count of 0 below means that shutdown ran no completion directly.
        PostQueue queue;
        Downloader d([&](std::function<void()> f) { queue.post(std::move(f)); });
        auto t = d.fetch({http.url("/endless"), dir / "e", 0}, [&](DownloadResult) { ++completions; });
        while (t->received() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Leaving the scope must not wait for a gigabyte.
    }
    stop = true;
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "e"));
}

}  // namespace
}  // namespace rh::content
