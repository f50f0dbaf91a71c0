// libFuzzer target for catalog parsing (content/catalog.h): catalog.json comes from the remote location.
// A catalog either parses or fails with CatalogError naming the file; a parsed one must be consistent:
// every key locates something, every asset depends on a bundle location of the same catalog, and every
// bundle name is one the cache may use as a directory name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/content/catalog.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "BUG: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rh::content;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const Catalog cat = Catalog::parse(json, "https://cdn.example/site/", "catalog.json");
        for (const auto& b : cat.bundles()) {
            check(isSafeFileName(b.name) && isSafeFileName(b.file), "unsafe bundle name or file accepted");
            check(cat.bundle(b.name) == &b, "bundle lookup does not find the listed bundle");
        }
        for (const auto& key : cat.keys()) check(!cat.locate(key).empty(), "a key locates nothing");
        for (const auto& loc : cat.assetLocations()) {
            check(!loc->isBundle() && loc->dependencies.size() == 1, "asset without exactly one bundle");
            const auto& dep = loc->dependencies.front();
            check(dep->isBundle() && dep->bundleRequest && cat.bundle(dep->bundleRequest->bundleName),
                  "asset depends on a bundle the catalog does not list");
            check(cat.byInternalId(loc->internalId) != nullptr, "internal id not found");
        }
    } catch (const CatalogError& e) {
        check(std::string_view(e.what()).rfind("catalog.json: ", 0) == 0, "error does not name the file");
    }
    return 0;
}
