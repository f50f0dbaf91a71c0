#pragma once
// A bundle opened for reading: a zip archive (libzip) held in memory, whose entries are named by the
// internal ids of the assets it carries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;  // libzip's archive handle

namespace rh::content {

class BundleArchive {
public:
    // Largest entry we inflate: a guard against archives that claim or expand to absurd sizes.
    static constexpr std::uint64_t kMaxEntrySize = 512ull << 20;

    // Opens verified bundle bytes; nullptr (and `error`) when they are not a readable zip archive.
    static std::shared_ptr<BundleArchive> open(std::vector<std::uint8_t> bytes, std::string* error = nullptr);
    ~BundleArchive();
    BundleArchive(const BundleArchive&) = delete;
    BundleArchive& operator=(const BundleArchive&) = delete;

    std::vector<std::string> entries() const;
    bool has(std::string_view entry) const;
    std::optional<std::vector<std::uint8_t>> read(std::string_view entry, std::string* error = nullptr) const;

private:
    BundleArchive() = default;
    std::vector<std::uint8_t> m_bytes;
    ::zip* m_zip = nullptr;
};

}  // namespace rh::content
