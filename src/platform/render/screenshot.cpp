/*
 * Encodes frame buffers as PNG and puts them on disk, either in the calling thread or through a
 * queue drained by one background thread. Both routes end in writePng, which throws on failure;
 * the background loop turns that into a log line and a count. The queue, the busy and stop flags
 * and the count are shared under one mutex, with m_wake signalling the worker and m_done the
 * callers that wait.
 */
#include "platform/render/screenshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/engine/player.h"
#include "platform/engine/texture.h"
#include "platform/render/frame_renderer.h"

namespace rh::render {

void writePng(const FrameBuffer& frame, const std::string& path, bool withAlpha) {
    const auto bytes =
        engine::encodePngRgba(frame.pixels.data(), frame.width, frame.height, frame.width * 4, withAlpha);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what the stream still buffers, so a full disk shows in the check below
        // and not after the rename.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            throw std::runtime_error("cannot write " + path);
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path + ": " + ec.message());
    }
}

void CaptureScreen(const std::string& path) {
    FrameRenderer* current = FrameRenderer::current();
    // A renderer that has not drawn yet has no picture to save, so it is passed over and the scene
    // is rendered here.
    if (current && current->frameCount() > 0) {
        writePng(current->frame(), path, false);
        return;
    }
    engine::Player* player = engine::Player::current();
    if (!player) throw std::runtime_error("no screen to capture");
    FrameRenderer now;
    now.render(*player);
    writePng(now.frame(), path, false);
}

// ---- background writer

ScreenshotWriter::ScreenshotWriter() : m_thread([this] { run(); }) {}

ScreenshotWriter::~ScreenshotWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ScreenshotWriter::submit(const FrameBuffer& frame, std::string path) {
    constexpr std::size_t kMaxQueued = 4;
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_done is signalled after a write, not when a job leaves the queue, so a caller that finds
    // four waiting sleeps until the job in hand is finished.
    m_done.wait(lock, [&] { return m_queue.size() < kMaxQueued; });
    m_queue.push_back({frame, std::move(path)});
    m_wake.notify_one();
}

void ScreenshotWriter::flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_queue.empty() && !m_busy; });
}

int ScreenshotWriter::failures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

void ScreenshotWriter::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) return;  // stopping with nothing left
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Encoding and writing run unlocked so submit can queue meanwhile. m_busy makes flush wait
        // for this job although it has already left the queue.
        lock.unlock();
        bool ok = true;
        try {
            writePng(job.frame, job.path, true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "screenshot: %s\n", e.what());
            ok = false;
        }
        lock.lock();
        m_busy = false;
        if (!ok) ++m_failures;
        m_done.notify_all();
    }
}

}  // namespace rh::render
