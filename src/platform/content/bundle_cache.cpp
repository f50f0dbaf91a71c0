/*
 * Maps catalog entries to paths under a root directory and moves bundle files through them. A
 * download gathers in the partial folder, install checks it and renames it into its version
 * directory, and readVerified hashes it again before handing out its bytes. No index is held in
 * memory: the directory tree is the state, and each query looks at the disk. Names and hashes
 * become path components, so they are checked before a path is built from them.
 */
#include "platform/content/bundle_cache.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/content/sha256.h"

namespace fs = std::filesystem;

namespace rh::content {

namespace {

bool safeInfo(const BundleInfo& info) {
    return isSafeFileName(info.name) && isSafeFileName(info.file) && isSha256Hex(info.sha256);
}

}  // namespace

// m_partial is built from m_root, not from root, which has been moved from by then; this relies on
// m_root being declared first.
BundleCache::BundleCache(fs::path root) : m_root(std::move(root)), m_partial(m_root / ".partial") {
    std::error_code ec;
    fs::create_directories(m_root, ec);
    fs::create_directories(m_partial, ec);
}

fs::path BundleCache::pathFor(const BundleInfo& info) const {
    if (!safeInfo(info)) return {};
    return m_root / info.name / info.sha256 / info.file;
}

bool BundleCache::contains(const BundleInfo& info) const {
    if (!safeInfo(info)) return false;
    std::error_code ec;
    auto size = fs::file_size(pathFor(info), ec);
    // On failure file_size returns the largest value of its type, so ec decides before the sizes
    // are compared.
    return !ec && size == info.size;
}

std::vector<std::string> BundleCache::versions(std::string_view name) const {
    std::vector<std::string> out;
    if (!isSafeFileName(name)) return out;
    std::error_code ec;
    // A missing directory sets ec, so the loop body never runs and the result is empty.
    for (fs::directory_iterator it(m_root / std::string(name), ec), end; !ec && it != end; it.increment(ec)) {
        std::string hash = it->path().filename().string();
        if (it->is_directory() && isSha256Hex(hash)) out.push_back(std::move(hash));
    }
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end());
    return out;
}

bool BundleCache::removeVersion(std::string_view name, std::string_view hash) {
    if (!isSafeFileName(name) || !isSha256Hex(hash)) return false;
    std::error_code ec;
    auto dir = m_root / std::string(name) / std::string(hash);
    if (!fs::exists(dir, ec)) return false;
    fs::remove_all(dir, ec);
    // Drop the name's directory once its last version is gone.
    fs::remove(m_root / std::string(name), ec);
    return true;
}

fs::path BundleCache::partialPath(const BundleInfo& info) const {
    if (!safeInfo(info)) return {};
    // The hash is part of the file name, so a new version of a bundle starts its own partial file
    // instead of continuing the bytes of the old one.
    return m_partial / (info.name + "." + info.sha256 + ".part");
}

std::uint64_t BundleCache::partialBytes(const BundleInfo& info) const {
    const fs::path p = partialPath(info);
    if (p.empty()) return 0;
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

void BundleCache::dropPartialsExcept(const std::vector<BundleInfo>& listed) {
    std::set<std::string> keep;
    for (const auto& info : listed) {
        const fs::path p = partialPath(info);
        // An unsafe entry has no partial path, so it keeps nothing.
        if (p.empty()) continue;
        keep.insert(p.filename().string());
        keep.insert(p.filename().string() + ".validator");
    }
    std::error_code ec;
    // Paths are collected first and deleted after the walk, because whether an open iterator
    // notices removed entries is unspecified.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(m_partial, ec), end; !ec && it != end; it.increment(ec))
        if (!keep.count(it->path().filename().string())) doomed.push_back(it->path());
    for (const auto& p : doomed) fs::remove_all(p, ec);
}

std::string BundleCache::install(const BundleInfo& info, const fs::path& tempFile,
                                 const std::optional<std::string>& knownSha256) {
    std::error_code ec;
    // Overwrites the shared ec, but callers build their message first, so the ec.message() of a
    // failed rename survives.
    auto discard = [&](std::string why) {
        fs::remove(tempFile, ec);
        fs::path validator = tempFile;
        validator += ".validator";
        fs::remove(validator, ec);
        return why;
    };
    if (!safeInfo(info)) return discard("bundle '" + info.name + "': unsafe name, file or hash in the catalog");
    auto size = fs::file_size(tempFile, ec);
    if (ec) return discard("bundle '" + info.name + "': downloaded file missing");
    // The cheap size test comes first and spares hashing a file of the wrong length.
    if (size != info.size)
        return discard("bundle '" + info.name + "': size " + std::to_string(size) + " instead of " +
                       std::to_string(info.size));
    std::optional<std::string> sha = knownSha256 ? knownSha256 : sha256FileHex(tempFile);
    if (!sha || *sha != info.sha256) return discard("bundle '" + info.name + "': SHA-256 does not match the catalog");
    auto dest = pathFor(info);
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return discard("bundle '" + info.name + "': cannot create " + dest.parent_path().string());
    // The rename comes after the checks, so the final path only receives a file that passed them.
    fs::rename(tempFile, dest, ec);
    if (ec) return discard("bundle '" + info.name + "': cannot move into place: " + ec.message());
    fs::path validator = tempFile;
    validator += ".validator";
    fs::remove(validator, ec);
    return {};
}

std::optional<std::vector<std::uint8_t>> BundleCache::readVerified(const BundleInfo& info, std::string* error) {
    auto setError = [&](std::string why) {
        if (error) *error = std::move(why);
    };
    if (!safeInfo(info)) {
        setError("bundle '" + info.name + "': unsafe name, file or hash in the catalog");
        return std::nullopt;
    }
    auto file = pathFor(info);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        setError("bundle '" + info.name + "' is not in the cache");
        return std::nullopt;
    }
    // Opening at the end makes tellg the file size; a failure gives -1, which the cast turns into
    // a huge number that fails the comparison below.
    auto size = static_cast<std::uint64_t>(in.tellg());
    std::vector<std::uint8_t> bytes;
    bool ok = size == info.size;
    if (ok) {
        // The buffer is allocated only once the size equals the catalog's.
        bytes.resize(size);
        in.seekg(0);
        ok = static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
    }
    // Hashes the buffer that is returned, so later changes on disk do not affect the result.
    if (ok) ok = sha256Hex(bytes.data(), bytes.size()) == info.sha256;
    if (!ok) {
        // Closed before the deletion, since Windows normally refuses to delete an open file.
        in.close();
        removeVersion(info.name, info.sha256);
        setError("bundle '" + info.name + "': cached file failed verification and was deleted");
        return std::nullopt;
    }
    return bytes;
}

}  // namespace rh::content
