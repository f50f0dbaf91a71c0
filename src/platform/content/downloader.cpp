#include "platform/content/downloader.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/content/problems.h"
#include "platform/content/sha256.h"

namespace rh::content {

namespace {

// libcurl's global setup has to be done before threads use it, so the constructor calls this
// before starting workers; call_once covers downloaders built at the same time.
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
    std::string callbackError;  // an exception caught in a callback
    // Resuming: the offset asked for, and whether the first body bytes have settled append or restart.
    std::uint64_t resumeFrom = 0;
    bool decided = false;
    bool restarted = false;
    bool badRange = false;
    std::filesystem::path validatorFile;  // empty: the request does not resume
    // Of the last response seen (redirects reset them).
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::int64_t rangeStart = -1;  // from Content-Range
};

bool isHttpUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

std::filesystem::path validatorPath(const std::filesystem::path& file) {
    std::filesystem::path p = file;
    p += ".validator";
    return p;
}

// The If-Range value for a partial file: its first line (an ETag, or else a Last-Modified date).
std::string readValidator(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A header value as a request may carry it: no line breaks, which would start another header.
bool headerSafe(const std::string& v) { return v.find_first_of("\r\n") == std::string::npos; }

}  // namespace

// Transfer's counters are private; the callbacks reach them through this friend-side helper.
struct TransferAccess {
    // Declared outside the unnamed namespace because Transfer befriends
    // rh::content::TransferAccess; a struct inside it would be a different type without access.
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
        // Notifying after the unlock spares a woken waiter from blocking on the mutex; waiters
        // check for zero themselves.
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
    // Only grows. A fetch that reads 4 here gets epoch 4 and is held while this is 4 or less, so
    // the step to 5 lets it go.
    std::uint64_t released = 0;
};

Gate& gate() {
    static Gate g;
    return g;
}

// libcurl says "Couldn't open file /x" for a missing file:// path; the reason is more use to a person.
constexpr const char* kNoSuchFile = "No such file";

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
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
int onProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t);

}  // namespace

Downloader::Downloader(Poster post, DownloaderOptions options) : m_post(std::move(post)), m_options(options) {
    globalInit();
    // With no workers a fetched job would stay queued and in flight until destruction.
    if (m_options.workers == 0) m_options.workers = 1;
    for (unsigned i = 0; i < m_options.workers; ++i) m_workers.emplace_back([this] { workerLoop(); });
}

Downloader::~Downloader() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a worker cannot check the condition, miss the change and
        // then sleep through the notify.
        m_stop = true;
        // Jobs still queued will reach no worker, so their counts are given back here; otherwise
        // waitSettled could not see zero again.
        for (size_t i = 0; i < m_queue.size(); ++i) inFlightCount().end();
        m_queue.clear();
    }
    m_abort.store(true);
    m_wake.notify_all();
    for (auto& t : m_workers) t.join();
}

std::shared_ptr<Transfer> Downloader::fetch(DownloadRequest request, Completion done) {
    auto transfer = std::make_shared<Transfer>();
    // Counted before it is queued, so a fast worker cannot call end first and a caller cannot see
    // zero right after fetching.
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
        DownloadResult result;
        try {
            if (curl)
                result = run(curl, job);
            else
                result.error = "cannot create a transfer";
        } catch (const std::exception& e) {  // a worker thread must not end with an exception
            result = DownloadResult{};
            result.error = e.what();
        }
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
    const DownloadRequest& request = job.request;
    const bool toFile = !request.file.empty();
    const bool resumable = toFile && request.resume && isHttpUrl(request.url);
    std::error_code ec;
    std::uint64_t offset = 0;
    if (resumable) {
        const auto size = std::filesystem::file_size(request.file, ec);
        offset = ec ? 0 : size;
        if (request.maxBytes > 0 && offset >= request.maxBytes) offset = 0;  // nothing sensible to continue
    }
    for (int attempt = 0;; ++attempt) {
        DownloadResult result;
        Sink sink;
        sink.transfer = job.transfer.get();
        sink.abort = &m_abort;
        sink.maxBytes = request.maxBytes;
        if (resumable) sink.validatorFile = validatorPath(request.file);
        if (toFile) {
            sink.file = std::fopen(request.file.c_str(), offset > 0 ? "ab" : "wb");
            if (!sink.file) {
                result.error = "cannot write " + request.file.string();
                return result;
            }
            if (offset > 0) {
                // The kept bytes count towards the digest and the progress, once.
                std::ifstream kept(request.file, std::ios::binary);
                char buf[1 << 16];
                std::uint64_t left = offset;
                while (left > 0 && kept.read(buf, static_cast<std::streamsize>(std::min<std::uint64_t>(left, sizeof buf)))) {
                    sink.sha.update(buf, static_cast<std::size_t>(kept.gcount()));
                    left -= static_cast<std::uint64_t>(kept.gcount());
                }
                if (left > 0) {
                    std::fclose(sink.file);
                    offset = 0;
                    continue;  // could not read back what is there: start over
                }
                sink.bytes = offset;
                sink.resumeFrom = offset;
                TransferAccess::received(*sink.transfer).store(offset, std::memory_order_relaxed);
            } else if (resumable) {
                std::filesystem::remove(sink.validatorFile, ec);
            }
        } else {
            sink.body = &result.body;
        }

        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");  // a server never redirects us to a file
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_options.stallSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_options.totalSeconds);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever this libcurl decodes (gzip at least)
        if (!m_options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.caFile.c_str());
        // The size limit is checked as bytes arrive (onWrite): a resumed answer announces only the rest.
        const std::string range = std::to_string(offset) + "-";
        struct curl_slist* headers = nullptr;
        if (offset > 0) {
            curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
            // A plain body on a resume, so that the kept bytes and the rest are the same encoding.
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
            const std::string validator = readValidator(sink.validatorFile);
            if (!validator.empty() && headerSafe(validator))
                headers = curl_slist_append(headers, ("If-Range: " + validator).c_str());
        }
        if (!request.ifNoneMatch.empty() && headerSafe(request.ifNoneMatch))
            headers = curl_slist_append(headers, ("If-None-Match: " + request.ifNoneMatch).c_str());
        if (!request.ifModifiedSince.empty() && headerSafe(request.ifModifiedSince))
            headers = curl_slist_append(headers, ("If-Modified-Since: " + request.ifModifiedSince).c_str());
        if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
        curl_slist_free_all(headers);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        if (sink.file && std::fclose(sink.file) != 0) sink.writeFailed = true;
        // A resume the server cannot serve (the kept part is longer than its file): once more from zero.
        if (offset > 0 && result.httpStatus == 416 && attempt == 0 && !job.transfer->m_cancel.load() &&
            !m_abort.load()) {
            offset = 0;
            TransferAccess::received(*sink.transfer).store(0, std::memory_order_relaxed);
            continue;
        }
        result.bytes = sink.bytes;
        result.sha256 = sink.sha.finishHex();
        result.etag = sink.etag;
        result.lastModified = sink.lastModified;
        result.resumedFrom = (offset > 0 && !sink.restarted) ? offset : 0;
        if (rc == CURLE_OK && !sink.writeFailed && !sink.badRange && sink.callbackError.empty()) {
            result.ok = true;
            result.notModified = result.httpStatus == 304;
            if (offset > 0 && !sink.decided && result.httpStatus != 206) {
                // No body came, so nothing was appended and nothing verified: not a resumed file.
                result.ok = false;
                result.error = "the server answered a resume with status " + std::to_string(result.httpStatus);
            }
        } else {
            if (!sink.callbackError.empty())
                result.error = sink.callbackError;
            else if (sink.tooLarge)
                result.error = "more bytes than expected";
            else if (sink.badRange)
                result.error = "the server resumed at another offset than asked";
            else if (sink.writeFailed)
                result.error = "cannot write " + request.file.string();
            else if (job.transfer->m_cancel.load())
                result.error = "cancelled";
            else if (std::string reason = fileUrlReason(request.url); !reason.empty()) {
                result.error = reason;
                result.missing = reason == kNoSuchFile;
            } else {
                result.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
            }
            if (result.httpStatus == 404 || result.httpStatus == 410) result.missing = true;
        }
        if (!result.ok) {
            // What arrived is kept for a later resume, unless it cannot be a prefix of the right file.
            const bool keep = resumable && !sink.tooLarge && !sink.badRange && !sink.writeFailed;
            if (toFile && !keep) {
                TransferAccess::received(*sink.transfer).store(0, std::memory_order_relaxed);
                std::filesystem::remove(request.file, ec);
                if (resumable) std::filesystem::remove(sink.validatorFile, ec);
            }
            result.body.clear();
        }
        return result;
    }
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
        // Jobs fetched so far have a lower epoch and may start. One fetched during the wait below
        // gets the new number, so in lockstep it is held but still counted.
        ++gate().released;
    }
    gate().opened.notify_all();
    return waitSettled(seconds);
}

std::atomic<std::uint64_t>& TransferAccess::received(Transfer& t) { return t.m_received; }
std::atomic<std::uint64_t>& TransferAccess::announced(Transfer& t) { return t.m_announced; }
std::atomic<bool>& TransferAccess::cancel(Transfer& t) { return t.m_cancel; }

namespace {

// The first body bytes of a resumed request settle it: a 206 from the asked offset appends, a 200 (the
// server ignores ranges, or If-Range found the file changed) starts the file over.
bool settleResume(Sink* sink) {
    if (sink->decided) return true;
    sink->decided = true;
    if (sink->resumeFrom == 0) return true;
    if (sink->status == 206) {
        if (sink->rangeStart != static_cast<std::int64_t>(sink->resumeFrom)) {
            sink->badRange = true;
            return false;
        }
        return true;
    }
    std::fflush(sink->file);
    if (::ftruncate(::fileno(sink->file), 0) != 0) {
        sink->writeFailed = true;
        return false;
    }
    std::rewind(sink->file);
    (void)sink->sha.finishHex();  // starts the digest over
    sink->bytes = 0;
    sink->restarted = true;
    TransferAccess::received(*sink->transfer).store(0, std::memory_order_relaxed);
    return true;
}

// Records the validator of a response that begins a resumable file, for the If-Range of a later resume.
void keepValidator(const Sink* sink) {
    if (sink->validatorFile.empty() || (sink->resumeFrom > 0 && !sink->restarted)) return;
    const std::string& v = !sink->etag.empty() && sink->etag.rfind("W/", 0) != 0 ? sink->etag : sink->lastModified;
    std::error_code ec;
    if (v.empty()) {
        std::filesystem::remove(sink->validatorFile, ec);
        return;
    }
    std::ofstream(sink->validatorFile, std::ios::trunc) << v << "\n";
}

std::string trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return std::string(v);
}

bool headerIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::size_t onHeaderUnguarded(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or a 100 Continue): forget the last one's headers.
        sink->etag.clear();
        sink->lastModified.clear();
        sink->rangeStart = -1;
        const std::size_t sp = line.find(' ');
        sink->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (headerIs(line, "etag")) {
        sink->etag = trimmed(line.substr(5));
    } else if (headerIs(line, "last-modified")) {
        sink->lastModified = trimmed(line.substr(14));
    } else if (headerIs(line, "content-range")) {
        // "bytes 100-199/200"
        const std::string v = trimmed(line.substr(14));
        if (v.rfind("bytes ", 0) == 0) {
            char* end = nullptr;
            const long long start = std::strtoll(v.c_str() + 6, &end, 10);
            if (end && *end == '-' && start >= 0) sink->rangeStart = start;
        }
    }
    return n;
}

std::size_t onWriteUnguarded(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->abort->load(std::memory_order_relaxed) || TransferAccess::cancel(*sink->transfer).load()) return 0;
    if (sink->file && !sink->decided) {
        if (!settleResume(sink)) return 0;
        keepValidator(sink);
    }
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
    return (sink->abort->load(std::memory_order_relaxed) || TransferAccess::cancel(*sink->transfer).load() ||
            !sink->callbackError.empty())
               ? 1
               : 0;
}

// libcurl calls these through C frames: no exception may leave them. One that would (memory running
// out, a file system error) fails the transfer with its text instead.
template <class F>
std::size_t guarded(void* user, F&& body) noexcept {
    auto* sink = static_cast<Sink*>(user);
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            sink->callbackError = e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    if (sink->callbackError.empty()) sink->callbackError.assign("the transfer failed in a callback");
    return 0;  // a count other than the one given: libcurl ends the transfer
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    return guarded(user, [&] { return onHeaderUnguarded(data, size, count, user); });
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    return guarded(user, [&] { return onWriteUnguarded(data, size, count, user); });
}

}  // namespace

}  // namespace rh::content
