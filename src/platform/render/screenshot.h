// Screenshots: the frame buffer as a PNG file, written at once (CaptureScreen, writePng) or on a
// background thread (ScreenshotWriter, for the command line's periodic screenshots).
//
// Files are written to "<path>.tmp" and renamed over `path`, so a reader never sees half a file and a
// failed write leaves any older file of that name as it was.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/render/raster.h"

namespace rh::render {

// Throws std::runtime_error naming the path when the file cannot be written.
void writePng(const FrameBuffer& frame, const std::string& path, bool withAlpha);

// The whole screen as a 24-bit RGB PNG at `path`, written before the call returns: the last frame the
// current FrameRenderer drew, or, when none has drawn yet, the current scene rendered now. Throws
// std::runtime_error when there is nothing to draw (no Player) or the file cannot be written.
void CaptureScreen(const std::string& path);

class ScreenshotWriter {
public:
    ScreenshotWriter();
    ~ScreenshotWriter();  // writes what is queued, then stops
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Queues a copy of `frame` for `path` (RGBA). At most a few frames wait; past that the oldest is
    // written first and submit waits, so a slow disk slows the game instead of filling memory.
    void submit(const FrameBuffer& frame, std::string path);
    // Waits until everything queued is written.
    void flush();
    // Writes that failed (each is also logged to stderr).
    int failures() const;

private:
    void run();
    struct Job {
        FrameBuffer frame;
        std::string path;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Job> m_queue;
    bool m_busy = false, m_stop = false;
    int m_failures = 0;
    std::thread m_thread;
};

}  // namespace rh::render
