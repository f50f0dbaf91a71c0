#pragma once
// Downloads over libcurl (http, https, file) on a small pool of worker threads.
//
// Each transfer streams to a file (hashing the bytes as they arrive) or into memory, and counts its bytes
// in atomics that the main thread may read at any time. The completion is handed to the `Poster` given at
// construction (the engine's main-thread dispatcher), never called on a worker thread. Destroying the
// downloader aborts running transfers and drops completions not yet posted; a file left by an aborted
// transfer is deleted by the worker, unless the request asked to resume (then it is what a later transfer
// continues from).
//
// Resuming (http and https files only): the bytes already in the file are hashed, and the rest is asked
// for with "Range: bytes=N-" and, when the response that began the file named one, "If-Range" with its
// ETag or Last-Modified (kept beside the file in "<file>.validator"). A 206 from byte N appends; a 200
// (the server ignores ranges, or the file changed) starts the file over; a 416 starts over with a plain
// request. The transfer's received count starts at N, so progress counts resumed bytes once.
//
// Conditional requests: validators from an earlier answer go out as If-None-Match / If-Modified-Since; a
// 304 answer succeeds with notModified set and no body.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rh::content {

struct DownloadRequest {
    std::string url;
    std::filesystem::path file;  // empty: keep the body in memory (DownloadResult::body)
    std::uint64_t maxBytes = 0;  // 0: no limit; more bytes than this fail the transfer
    bool resume = false;         // file requests: continue what an interrupted transfer left in `file`
    std::string ifNoneMatch{};   // an ETag from an earlier answer
    std::string ifModifiedSince{};  // a Last-Modified from an earlier answer
    // false: a file the site does not have (DownloadResult::missing) is left to the caller to report.
    bool reportMissing = true;
};

struct DownloadResult {
    bool ok = false;
    long httpStatus = 0;  // 0 for file:// and for transfers that never got an answer
    std::string error;    // libcurl's text (or ours) when !ok
    std::uint64_t bytes = 0;
    std::string sha256;  // hex digest of the bytes received
    std::string body;    // memory transfers only
    bool missing = false;  // the site answered that it has no such file (HTTP 404 or 410, a file URL's path absent)
    bool notModified = false;       // a 304 answer to a conditional request (ok, no body)
    std::uint64_t resumedFrom = 0;  // bytes kept from an earlier transfer (0: the file was started over)
    std::string etag{};             // validators of the answer, when it had them
    std::string lastModified{};
};

// Progress of one transfer, safe to read from any thread.
class Transfer {
public:
    std::uint64_t received() const { return m_received.load(std::memory_order_relaxed); }
    // Content length announced by the server, 0 while unknown.
    std::uint64_t announced() const { return m_announced.load(std::memory_order_relaxed); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }

private:
    friend class Downloader;
    friend struct TransferAccess;
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_announced{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancel{false};
};

struct DownloaderOptions {
    unsigned workers = 4;
    std::string caFile{};  // PEM bundle of trusted certificate authorities for https (empty: the system's)
    long connectTimeoutSeconds = 15;
    long stallSeconds = 30;  // a transfer that receives nothing for this long fails
    // A transfer that has not finished after this long fails, however steadily bytes trickle in (0: no
    // limit; content bundles may legitimately take long, a web image may not).
    long totalSeconds = 0;
};

class Downloader {
public:
    using Poster = std::function<void(std::function<void()>)>;
    using Completion = std::function<void(DownloadResult)>;

    explicit Downloader(Poster post, DownloaderOptions options = {});
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    std::shared_ptr<Transfer> fetch(DownloadRequest request, Completion done);

    // Transfers of every downloader, from fetch until their completion has been handed to the poster (or
    // dropped by a destroyed downloader).
    static int inFlight();
    // Waits until inFlight() is zero or `seconds` of wall time have passed; true when zero.
    static bool waitSettled(double seconds);

    // Lockstep, for repeatable runs: while it is on, a transfer does not start when it is fetched but at the
    // next releaseAndSettle, which a runner calls between frames. Within a frame no transfer moves, and at
    // the next frame's start every one of them has finished and posted its completion, so the same frames
    // see the same progress and completions on any machine. Process-wide; off by default.
    static void setLockstep(bool on);
    // Starts every transfer fetched so far and waits (at most `seconds`) until none is in flight.
    static bool releaseAndSettle(double seconds);

private:
    struct Job {
        DownloadRequest request;
        Completion done;
        std::shared_ptr<Transfer> transfer;
        std::uint64_t epoch = 0;  // the lockstep release this job waits for
    };
    void workerLoop();
    DownloadResult run(void* curl, Job& job);

    Poster m_post;
    DownloaderOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stop = false;
    std::atomic<bool> m_abort{false};
    std::vector<std::thread> m_workers;
};

}  // namespace rh::content
