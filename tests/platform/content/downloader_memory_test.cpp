// A downloader that runs out of memory while a body grows: the failure ends that transfer, its worker
// lives on, and the next transfers work. This binary replaces the global allocation functions so that
// one test can make large allocations fail, as they do when memory runs out; the rest of the suite never
// sees them (they live only here).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform/content/downloader.h"
#include "test_util.h"

namespace {
// Allocations above this many bytes fail while it is not 0.
std::atomic<std::size_t> g_failAbove{0};

void* allocate(std::size_t n) {
    const std::size_t limit = g_failAbove.load(std::memory_order_relaxed);
    if (limit != 0 && n > limit) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}
// Out of line, so that the compiler does not see operator new's memory reach free() and take it for a
// mismatched pair.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace rh::content {
namespace {

TEST(DownloaderMemory, RunningOutOfMemoryFailsTheTransferAndTheNextOnesWork) {
    test::TempDir dir;
    test::PostQueue queue;
    const std::string big(4 << 20, 'b');
    const std::string small(200 << 10, 's');
    test::writeFile(dir / "big.bin", big);
    test::writeFile(dir / "small.bin", small);
    Downloader downloader([&](std::function<void()> f) { queue.post(std::move(f)); }, DownloaderOptions{1});
    auto fetch = [&](const std::string& name) {
        std::optional<DownloadResult> result;
        downloader.fetch({test::fileUrl(dir / name), {}, 0}, [&](DownloadResult r) { result = std::move(r); });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); })) << name;
        return result.value_or(DownloadResult{});
    };

    g_failAbove = 1 << 20;  // the 4 MB body into memory needs more at once; the small one never does
    const DownloadResult failed = fetch("big.bin");
    const DownloadResult next = fetch("small.bin");
    g_failAbove = 0;
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("bad_alloc"), std::string::npos) << failed.error;
    EXPECT_TRUE(failed.body.empty());
    ASSERT_TRUE(next.ok) << "the same worker goes on: " << next.error;
    EXPECT_EQ(next.body, small);

    const DownloadResult again = fetch("big.bin");
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.body.size(), big.size());
    EXPECT_EQ(again.body, big);
}

}  // namespace
}  // namespace rh::content
