/*
 * Reads entries from a zip archive held in memory, using libzip. The static factory takes over the
 * bundle's bytes and opens one handle on them. Listing, lookup and reading all go through that
 * handle until the destructor drops it. An archive or entry that cannot be read gives a null or
 * empty result with an optional error text.
 */
#include "platform/content/bundle_archive.h"

#include <zip.h>

namespace rh::content {

std::shared_ptr<BundleArchive> BundleArchive::open(std::vector<std::uint8_t> bytes, std::string* error) {
    std::shared_ptr<BundleArchive> archive(new BundleArchive());
    archive->m_bytes = std::move(bytes);
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The buffer stays owned by the archive object (freep = 0) and outlives the zip handle.
    zip_source_t* src = zip_source_buffer_create(archive->m_bytes.data(), archive->m_bytes.size(), 0, &zerr);
    // A successful open hands src to the zip handle, so it is freed by hand only when the open
    // fails.
    if (src) {
        archive->m_zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
        if (!archive->m_zip) zip_source_free(src);
    }
    if (!archive->m_zip) {
        if (error) *error = std::string("not a readable bundle: ") + zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return nullptr;
    }
    zip_error_fini(&zerr);
    return archive;
}

BundleArchive::~BundleArchive() {
    // The destructor body runs before the members are destroyed, so m_bytes still exists while
    // libzip lets go of it.
    if (m_zip) zip_discard(m_zip);
}

std::vector<std::string> BundleArchive::entries() const {
    std::vector<std::string> out;
    zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
    return out;
}

bool BundleArchive::has(std::string_view entry) const {
    return zip_name_locate(m_zip, std::string(entry).c_str(), 0) >= 0;
}

std::optional<std::vector<std::uint8_t>> BundleArchive::read(std::string_view entry, std::string* error) const {
    auto setError = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::string name(entry);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_zip, name.c_str(), 0, &st) != 0) return setError("no entry '" + name + "' in the bundle");
    // Checked before the buffer is allocated, so a record that claims more than 512 MiB costs no
    // memory.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize) return setError("entry '" + name + "' is too large");
    zip_file_t* f = zip_fopen(m_zip, name.c_str(), 0);
    if (!f) return setError("cannot open entry '" + name + "': " + zip_strerror(m_zip));
    std::vector<std::uint8_t> out(st.size);
    zip_int64_t got = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
    // One extra read must hit the end: an entry larger than its directory record is corrupt.
    std::uint8_t extra = 0;
    zip_int64_t more = zip_fread(f, &extra, 1);
    bool ok = got == static_cast<zip_int64_t>(out.size()) && more == 0;
    // The text is copied while f is open, because zip_fclose frees the string.
    std::string why = ok ? std::string() : std::string(zip_file_strerror(f));
    zip_fclose(f);
    if (!ok) return setError("cannot read entry '" + name + "': " + why);
    return out;
}

}  // namespace rh::content
