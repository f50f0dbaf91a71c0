/*
 * Runs real transfers from file URLs and a local HTTP server through Downloader and checks the
 * results, the byte counts and the files left on disk. The downloader hands its completions to a
 * PostQueue, which the test thread pumps with runUntil or drain, so a test decides when a result
 * may appear. fetchAndWait wraps that loop for the simple cases. The progress and destruction
 * tests call fetch themselves, because they need the Transfer while it is still running.
 */
#include "platform/content/downloader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <optional>

#include "http_server.h"
#include "platform/content/sha256.h"
#include "test_util.h"

namespace rh::content {
namespace {

using test::PostQueue;
using test::TempDir;

// Members are destroyed in reverse order: the downloader goes first, while the queue its poster
// uses and the folder it writes to still exist.
class DownloaderTest : public ::testing::Test {
protected:
    TempDir dir;
    PostQueue queue;
    // Declared before the downloader so that it outlives it: closing curl's kept-alive connections first
    // lets the server stop at once.
    test::HttpServer http;
    std::thread::id testThread = std::this_thread::get_id();
    Downloader downloader{[this](std::function<void()> f) { queue.post(std::move(f)); }};

    // Starts one transfer and pumps the queue until its completion has stored a result. If
    // runUntil gives up, the expectation fails and a default DownloadResult comes back, so callers
    // never read an empty optional.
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

TEST_F(DownloaderTest, FileUrlToFileWithDigest) {
    // 300,000 bytes is well above curl's default 16 KB receive buffer, so the digest and the
    // counter have to add up over several pieces.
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

TEST_F(DownloaderTest, MissingFileFailsAndLeavesNoOutput) {
    auto r = fetchAndWait({test::fileUrl(dir / "absent"), dir / "out.bin", 0});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

TEST_F(DownloaderTest, HttpAnswersErrorsAndEarlyCloses) {
    auto& s = http.server();
    // The routes are all added before the first fetch, so no request is matched while the route
    // table is changing.
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/short", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes, sends 10, then closes.
        res.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("0123456789", 10);
            return false;
        });
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'b'), "application/octet-stream");
    });

    // With an empty target path the content is returned in body instead of a file.
    auto ok = fetchAndWait({http.url("/ok"), {}, 0});
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.httpStatus, 200);

    // The exchange itself succeeds here, yet a 404 counts as failure; the status stays readable
    // and the error page is not saved.
    auto missing = fetchAndWait({http.url("/missing"), dir / "m", 0});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));

    auto shortBody = fetchAndWait({http.url("/short"), dir / "s", 0});
    EXPECT_FALSE(shortBody.ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "s"));

    // The last request member caps the size: 5000 bytes against 1000 must fail, while the 0 used
    // elsewhere lets 300,000 bytes through.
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
                                     // The first call has offset 0 and sends 65,536 bytes at once.
                                     // The second has offset 65,536 and blocks until the test sets
                                     // release, which holds the transfer exactly half way.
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
    // The deadline turns a stalled transfer into a failed expectation below instead of an endless
    // loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (t->received() < half && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(t->received(), half);
    EXPECT_EQ(t->announced(), 2 * half);
    EXPECT_FALSE(t->finished());
    // Runs whatever has been posted so far, so an early completion would show up in result.
    queue.drain();
    EXPECT_FALSE(result);
    {
        // Changing the flag under the mutex keeps the server thread from missing the notification
        // between testing the flag and going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok) << result->error;
    EXPECT_EQ(t->received(), 2 * half);
}

TEST(Downloader, DestructionAbortsRunningTransfers) {
    test::HttpServer http;
    std::atomic<bool> stop{false};
    http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // At 4096 bytes per millisecond or slower, 1,073,741,824 bytes take at least 262 seconds,
        // so a destructor that waited for the end would be obvious.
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
