#include "platform/content/downloader.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/content/problems.h"
#include "platform/content/sha256.h"

namespace rh::content {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::FILE* file = nullptr;
    std::string* body = nullptr;
    Sha256 sha;
    Transfer* transfer = nullptr;
    const std::atomic<bool>* abort = nullptr;
    std::atomic<bool>* cancel = nullptr;
    std::uint64_t maxBytes = 0;
    std::uint64_t bytes = 0;
    bool tooLarge = false;
    bool writeFailed = false;
};

}  // namespace

// Transfer's counters are private; the callbacks reach them through this friend-side helper.
struct TransferAccess {
    static std::atomic<std::uint64_t>& received(Transfer& t);
    static std::atomic<std::uint64_t>& announced(Transfer& t);
    static std::atomic<bool>& cancel(Transfer& t);
};

namespace {

// The process-wide count behind Downloader::inFlight.
struct InFlight {
    std::mutex mutex;
    std::condition_variable settled;
    int count = 0;

    void begin() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            --count;
        }
        settled.notify_all();
    }
};

InFlight& inFlightCount() {
    static InFlight f;
    return f;
}

// The lockstep gate: jobs fetched in epoch E start once `released` has passed E.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool on = false;
    std::uint64_t released = 0;
};

Gate& gate() {
    static Gate g;
    return g;
}

constexpr const char* kNoSuchFile = "No such file";

// libcurl says "Couldn't open file /x" for a missing file:// path; the reason is more use to a person.
std::string fileUrlReason(const std::string& url) {
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0) return {};
    std::error_code ec;
    const std::filesystem::path path = url.substr(scheme.size());
    if (!std::filesystem::exists(path, ec)) return kNoSuchFile;
    if (std::filesystem::is_directory(path, ec)) return "is a folder, not a file";
    return {};
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user);
int onProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t);

}  // namespace

Downloader::Downloader(Poster post, DownloaderOptions options) : m_post(std::move(post)), m_options(options) {
    globalInit();
    if (m_options.workers == 0) m_options.workers = 1;
    for (unsigned i = 0; i < m_options.workers; ++i) m_workers.emplace_back([this] { workerLoop(); });
}

Downloader::~Downloader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (size_t i = 0; i < m_queue.size(); ++i) inFlightCount().end();
        m_queue.clear();
    }
    m_abort.store(true);
    m_wake.notify_all();
    for (auto& t : m_workers) t.join();
}

std::shared_ptr<Transfer> Downloader::fetch(DownloadRequest request, Completion done) {
    auto transfer = std::make_shared<Transfer>();
    inFlightCount().begin();
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(gate().mutex);
        epoch = gate().released;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Job{std::move(request), std::move(done), transfer, epoch});
    }
    m_wake.notify_one();
    return transfer;
}

void Downloader::workerLoop() {
    // One easy handle per worker, reused so that connections to the same host stay open.
    CURL* curl = curl_easy_init();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        {
            // In lockstep a job waits for the release that follows its fetch; a short wait step lets the
            // destructor's abort through.
            std::unique_lock lock(gate().mutex);
            while (gate().on && gate().released <= job.epoch && !m_abort.load())
                gate().opened.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (m_abort.load()) {
            inFlightCount().end();
            break;
        }
        DownloadResult result = curl ? run(curl, job) : DownloadResult{false, 0, "cannot create a transfer", 0, {}, {}};
        job.transfer->m_finished.store(true, std::memory_order_release);
        if (m_abort.load()) {
            inFlightCount().end();
            break;
        }
        auto done = std::move(job.done);
        const bool quiet = job.transfer->m_cancel.load() || (!job.request.reportMissing && result.missing);
        m_post([done = std::move(done), result = std::move(result), url = std::move(job.request.url), quiet]() mutable {
            if (!result.ok && !quiet) reportProblem(ProblemKind::Fetch, url, result.error);
            if (done) done(std::move(result));
        });
        inFlightCount().end();
    }
    if (curl) curl_easy_cleanup(curl);
}

DownloadResult Downloader::run(void* handle, Job& job) {
    CURL* curl = static_cast<CURL*>(handle);
    DownloadResult result;
    Sink sink;
    sink.transfer = job.transfer.get();
    sink.abort = &m_abort;
    sink.maxBytes = job.request.maxBytes;
    const bool toFile = !job.request.file.empty();
    if (toFile) {
        sink.file = std::fopen(job.request.file.c_str(), "wb");
        if (!sink.file) {
            result.error = "cannot write " + job.request.file.string();
            return result;
        }
    } else {
        sink.body = &result.body;
    }

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, job.request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");  // a server never redirects us to a file
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_options.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    if (job.request.maxBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.request.maxBytes));

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    if (sink.file && std::fclose(sink.file) != 0) sink.writeFailed = true;
    result.bytes = sink.bytes;
    result.sha256 = sink.sha.finishHex();
    if (rc == CURLE_OK && !sink.writeFailed) {
        result.ok = true;
    } else {
        if (sink.tooLarge)
            result.error = "more bytes than expected";
        else if (sink.writeFailed)
            result.error = "cannot write " + job.request.file.string();
        else if (job.transfer->m_cancel.load())
            result.error = "cancelled";
        else if (std::string reason = fileUrlReason(job.request.url); !reason.empty()) {
            result.error = reason;
            result.missing = reason == kNoSuchFile;
        }
        else
            result.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        if (result.httpStatus == 404 || result.httpStatus == 410) result.missing = true;
        if (toFile) {
            std::error_code ec;
            std::filesystem::remove(job.request.file, ec);
        }
        result.body.clear();
    }
    return result;
}

int Downloader::inFlight() {
    auto& f = inFlightCount();
    std::lock_guard lock(f.mutex);
    return f.count;
}

bool Downloader::waitSettled(double seconds) {
    auto& f = inFlightCount();
    std::unique_lock lock(f.mutex);
    return f.settled.wait_for(lock, std::chrono::duration<double>(seconds), [&f] { return f.count == 0; });
}

void Downloader::setLockstep(bool on) {
    {
        std::lock_guard lock(gate().mutex);
        gate().on = on;
        ++gate().released;  // whatever waited is free to go
    }
    gate().opened.notify_all();
}

bool Downloader::releaseAndSettle(double seconds) {
    {
        std::lock_guard lock(gate().mutex);
        ++gate().released;
    }
    gate().opened.notify_all();
    return waitSettled(seconds);
}

std::atomic<std::uint64_t>& TransferAccess::received(Transfer& t) { return t.m_received; }
std::atomic<std::uint64_t>& TransferAccess::announced(Transfer& t) { return t.m_announced; }
std::atomic<bool>& TransferAccess::cancel(Transfer& t) { return t.m_cancel; }

namespace {

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->abort->load(std::memory_order_relaxed) || TransferAccess::cancel(*sink->transfer).load()) return 0;
    if (sink->maxBytes > 0 && sink->bytes + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    if (sink->file) {
        if (std::fwrite(data, 1, n, sink->file) != n) {
            sink->writeFailed = true;
            return 0;
        }
    } else {
        sink->body->append(data, n);
    }
    sink->sha.update(data, n);
    sink->bytes += n;
    TransferAccess::received(*sink->transfer).store(sink->bytes, std::memory_order_relaxed);
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    if (dltotal > 0) TransferAccess::announced(*sink->transfer).store(static_cast<std::uint64_t>(dltotal));
    return (sink->abort->load(std::memory_order_relaxed) || TransferAccess::cancel(*sink->transfer).load()) ? 1 : 0;
}

}  // namespace

}  // namespace rh::content
