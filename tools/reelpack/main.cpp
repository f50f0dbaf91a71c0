// reelpack SRC OUT: packs the content folder SRC (with its reelpack.json) into the remote location OUT.
#include <cstdio>

#include "pack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reelpack SRC OUT\n");
        return 2;
    }
    try {
        auto s = rh::reelpack::pack(argv[1], argv[2]);
        std::printf("reelpack: %zu bundle(s), %zu asset(s), %zu site file(s) -> %s (catalog %s)\n",
                    s.bundleFiles.size(), s.assetCount, s.siteFileCount, argv[2], s.catalogHash.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reelpack: %s\n", e.what());
        return 1;
    }
}
