#pragma once
// Where a content site's cache lives inside a data folder.
//
// One data folder serves any number of sites side by side: each site (its content URL, normalised) has
// its own cache folder, holding the catalog in use and the bundles of that site only. The folder is found
// from the URL alone, before any catalog is fetched, so an offline start still finds its cache.
//
//   <content root>/sites/<readable part>-<16 hex digits of the normalised URL's SHA-256>/

#include <filesystem>
#include <string>
#include <string_view>

namespace rh::content {

// The one spelling of a site's URL: the scheme and host in lower case, a default port (80 for http, 443 for
// https) and a fragment dropped, a file URL's path made absolute and normal (symbolic links resolved as far
// as the path exists), trailing slashes dropped. A plain path (no scheme) is taken as a file path.
std::string normalisedSiteUrl(std::string_view url);

// The cache folder of the site at `url` under `contentRoot`. The readable part names host and path (never
// the user or password of a URL); the digest keeps sites with the same readable part apart.
std::filesystem::path siteCacheDir(const std::filesystem::path& contentRoot, std::string_view url);

}  // namespace rh::content
