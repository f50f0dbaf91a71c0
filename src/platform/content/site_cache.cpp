/*
 * Maps a site's URL to a cache folder without touching the network. normalisedSiteUrl first
 * reduces the URL to one spelling, and siteCacheDir then builds the folder name from that text and
 * its digest. A change to the normalising rules therefore moves existing sites to new folders, and
 * their old caches are no longer found.
 */
#include "platform/content/site_cache.h"

#include <cctype>

#include "platform/content/sha256.h"

namespace rh::content {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Never shortens s below keep characters: 1 preserves the root path "/", 0 lets a lone "/" vanish.
std::string withoutTrailingSlashes(std::string s, std::size_t keep) {
    while (s.size() > keep && s.back() == '/') s.pop_back();
    return s;
}

// A relative path is resolved against the current directory. Each step falls back to a purely
// textual form when the file system reports an error, so a path always comes back.
std::string normalPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    fs::path resolved = fs::weakly_canonical(p, ec);
    if (ec) resolved = p.lexically_normal();
    return withoutTrailingSlashes(resolved.string(), 1);
}

}  // namespace

std::string normalisedSiteUrl(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    // Returns before the fragment is cut, so a '#' in a plain path stays part of the file name.
    if (schemeEnd == std::string_view::npos) return "file://" + normalPath(std::string(url));
    const std::string scheme = lower(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (scheme == "file") {
        // file://localhost/x and file:///x name the same file.
        std::string_view path = rest;
        if (lower(path.substr(0, 9)) == "localhost") path = path.substr(9);
        return "file://" + normalPath(std::string(path.empty() ? "/" : path));
    }
    // Splits before the first '/' or '?', as a query may follow the host directly.
    const std::size_t pathStart = rest.find_first_of("/?");
    std::string authority(rest.substr(0, pathStart));
    std::string path(pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart));
    std::string user;
    // The last '@' ends the user part. That part keeps its case, since names and passwords may
    // depend on it; only the host and port after it are lowered.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        user = authority.substr(0, at + 1);
        authority = authority.substr(at + 1);
    }
    authority = lower(authority);
    // Other schemes get an empty string, which skips the port removal. For http, "HOST:80" ends up
    // as "host", while "HOST:8080" keeps its port.
    const std::string defaultPort = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    if (!defaultPort.empty() && authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.resize(authority.size() - defaultPort.size());
    const std::size_t query = path.find('?');
    std::string tail = query == std::string::npos ? std::string() : path.substr(query);
    // Slashes are trimmed before the query only: "/a/?q=/" becomes "/a?q=/".
    path = withoutTrailingSlashes(query == std::string::npos ? path : path.substr(0, query), 0);
    return scheme + "://" + user + authority + path + tail;
}

fs::path siteCacheDir(const fs::path& contentRoot, std::string_view url) {
    const std::string normal = normalisedSiteUrl(url);
    // Host and path only: the part after the scheme, without a user or password.
    std::string_view shown = normal;
    shown.remove_prefix(normal.find("://") + 3);
    // The search stops at the first '/', so an '@' inside the path is kept.
    if (const std::size_t at = shown.substr(0, shown.find('/')).rfind('@'); at != std::string_view::npos)
        shown.remove_prefix(at + 1);
    std::string readable;
    for (char c : shown) {
        // Each run of other characters becomes one '-', and none is put at the start:
        // "host:8080/a/b" reads "host-8080-a-b".
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
        if (plain)
            readable += c;
        else if (!readable.empty() && readable.back() != '-')
            readable += '-';
    }
    while (!readable.empty() && (readable.back() == '-' || readable.back() == '.')) readable.pop_back();
    // The cut may land on a separator, so leading '-' and '.' are stripped once more after it.
    constexpr std::size_t kReadable = 48;
    if (readable.size() > kReadable) readable = readable.substr(readable.size() - kReadable);  // the end says most
    while (!readable.empty() && (readable.front() == '-' || readable.front() == '.')) readable.erase(0, 1);
    if (readable.empty()) readable = "site";
    // The digest covers the whole normalised URL, user and query included, so sites that differ
    // only there get separate folders.
    return contentRoot / "sites" / (readable + "-" + sha256Hex(normal).substr(0, 16));
}

}  // namespace rh::content
