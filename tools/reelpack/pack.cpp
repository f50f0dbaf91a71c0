// Sections: manifest reading; file collection and typing; bundle writing; catalog writing; site copy.
#include "pack.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <fnmatch.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/content/catalog.h"
#include "platform/content/sha256.h"
#include "platform/content/signature.h"

namespace fs = std::filesystem;
using rh::content::ResourceType;

namespace rh::reelpack {

namespace {

constexpr const char* kManifest = "reelpack.json";
// Compared with asset ids as it stands, so it is relative to SRC, uses '/' and is case-sensitive.
// Its absence gives a warning in pack, not a failure.
constexpr const char* kEntryScript = "Assets/Games/SuperRes/Lua/EntryPoint.lua";

// One element of the manifest's "bundles" array. readManifest has already checked that the name is
// unique and that each path stays inside SRC, so later steps use both without testing them again.
struct BundleEntry {
    std::string name;
    std::vector<std::string> labels;
    std::vector<std::string> paths;
};

// The order of bundles is kept from the JSON. pack pairs each entry with its collected assets by
// index, and error messages use the same index, so the vector must not be sorted or filtered after
// reading. An empty site means there is nothing to copy.
struct Manifest {
    std::vector<BundleEntry> bundles;
    std::string site;
    std::vector<std::string> exclude;  // glob patterns of paths (relative to SRC) left out
};

// The id serves as the file's path below SRC, its entry name in the zip, and both "id" and "key"
// in the catalog, so changing how it is formed changes what hosts look up.
struct Asset {
    std::string id;  // path relative to SRC, '/' separated
    ResourceType type;
};

// Marked noreturn so that callers can go on after a failed test as if it held, with no return
// statement of their own.
[[noreturn]] void fail(const std::string& what) { throw PackError(what); }

// Reads the whole file in binary mode, so line endings and zero bytes arrive unchanged; hashes and
// parse offsets depend on that. An empty file gives an empty string, and a file that cannot be
// opened throws PackError.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        fail("cannot write " + file.string());
}

// ---- manifest reading

std::vector<std::string> stringList(const rapidjson::Value& obj, const char* name, const std::string& place,
                                    bool required) {
    std::vector<std::string> out;
    auto it = obj.FindMember(name);
    // An absent optional list and an empty array give the same result, an empty vector. The
    // required flag asks for the key to be present, not for the list to have elements.
    if (it == obj.MemberEnd()) {
        if (required) fail(std::string(kManifest) + ": " + place + ": missing \"" + name + "\"");
        return out;
    }
    if (!it->value.IsArray())
        fail(std::string(kManifest) + ": " + place + "." + name + ": expected an array of strings");
    for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
        if (!it->value[i].IsString())
            fail(std::string(kManifest) + ": " + place + "." + name + "[" + std::to_string(i) + "]: expected a string");
        // The length is passed along because a JSON string may contain a zero character, at which
        // a plain C string would end.
        out.emplace_back(it->value[i].GetString(), it->value[i].GetStringLength());
    }
    return out;
}

// A manifest path must stay inside SRC: relative, without "..".
bool insideSource(const std::string& path) {
    // An empty path is refused because joining it to SRC would name SRC itself.
    if (path.empty()) return false;
    fs::path p(path);
    if (p.is_absolute() || p.has_root_name()) return false;
    // Compares whole path parts, so "a/../b" is refused even though it would end up inside SRC,
    // while a file called "..notes" is accepted.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// 1-based line and column (in bytes) of a byte offset.
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// A misspelt key would silently do nothing: every key must be one the manifest knows.
void checkKeys(const rapidjson::Value& obj, std::initializer_list<const char*> known, const std::string& file,
               const std::string& place) {
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        bool ok = false;
        std::string list;
        // Goes through all known keys even after a match, because the same loop builds the list
        // for the message. A key "label" in a bundle is reported with (known: "name", "labels",
        // "paths").
        for (const char* k : known) {
            ok = ok || key == k;
            list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
        }
        if (!ok) fail(file + ": " + place + ": unknown key \"" + key + "\" (known: " + list + ")");
    }
}

// Turns the JSON into a Manifest, or throws PackError at the first fault. Each level has its keys
// checked before its values are read, so a misspelt "paths" is reported as an unknown key and not
// as a missing one. Paths are checked here for their form; whether they exist is found out by
// collect and pack.
Manifest readManifest(const fs::path& src) {
    const fs::path file = src / kManifest;
    if (!fs::is_regular_file(file)) fail("missing manifest " + file.string());
    std::string text = readFile(file);
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    const std::string name = file.string();
    if (doc.HasParseError()) {
        // The parser reports a byte offset into text, so the position must be computed from that
        // same unmodified string.
        const auto [line, column] = lineAndColumn(text, doc.GetErrorOffset());
        fail(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
             rapidjson::GetParseError_En(doc.GetParseError()));
    }
    if (!doc.IsObject()) fail(name + ": expected an object at the top level");
    checkKeys(doc, {"bundles", "site", "exclude"}, name, "the top level");
    Manifest m;
    auto bundles = doc.FindMember("bundles");
    if (bundles == doc.MemberEnd() || !bundles->value.IsArray()) fail(name + ": \"bundles\" must be an array");
    std::set<std::string> names;
    for (rapidjson::SizeType i = 0; i < bundles->value.Size(); ++i) {
        const auto& b = bundles->value[i];
        const std::string place = "bundles[" + std::to_string(i) + "]";
        if (!b.IsObject()) fail(name + ": " + place + ": expected an object");
        checkKeys(b, {"name", "labels", "paths"}, name, place);
        BundleEntry entry;
        auto n = b.FindMember("name");
        if (n == b.MemberEnd() || !n->value.IsString()) fail(name + ": " + place + ".name: expected a string");
        entry.name = n->value.GetString();
        if (!content::isSafeFileName(entry.name))
            fail(name + ": " + place + ".name: invalid bundle name '" + entry.name +
                 "' (letters, digits, '_', '-', '.')");
        // Names must be unique because the catalog's locations refer to their bundle by name, and
        // the temporary file in pack is named after it too.
        if (!names.insert(entry.name).second)
            fail(name + ": " + place + ".name: duplicate bundle '" + entry.name + "'");
        try {
            entry.labels = stringList(b, "labels", place, false);
            entry.paths = stringList(b, "paths", place, true);
        } catch (const PackError& e) {
            // stringList begins its messages with the bare manifest name. Putting the source
            // folder in front makes them read like the others here: "content/reelpack.json:
            // bundles[0].paths: expected an array of strings".
            fail(src.string() + "/" + e.what());
        }
        for (std::size_t j = 0; j < entry.paths.size(); ++j)
            if (!insideSource(entry.paths[j]))
                fail(name + ": " + place + ".paths[" + std::to_string(j) + "]: path '" + entry.paths[j] +
                     "' must be relative and stay inside the source folder");
        m.bundles.push_back(std::move(entry));
    }
    try {
        m.exclude = stringList(doc, "exclude", "top level", false);
    } catch (const PackError& e) {
        fail(src.string() + "/" + e.what());
    }
    if (auto site = doc.FindMember("site"); site != doc.MemberEnd()) {
        if (!site->value.IsString()) fail(name + ": \"site\" must be a string");
        m.site = site->value.GetString();
        if (!insideSource(m.site))
            fail(name + ": site '" + m.site + "' must be relative and stay inside the source folder");
    }
    return m;
}

// ---- file collection and typing

std::optional<ResourceType> typeOfExtension(std::string ext) {
    // The copy is lowered so that "Logo.PNG" is typed like "logo.png"; the asset id keeps its
    // original case. The lambda takes unsigned char because std::tolower is undefined for negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, ResourceType> kTypes = {
        {".lua", ResourceType::DataAsset},           {".txt", ResourceType::DataAsset},
        {".json", ResourceType::DataAsset},          {".bytes", ResourceType::DataAsset},
        {".proto", ResourceType::DataAsset},         {".pb", ResourceType::DataAsset},
        {".prefab", ResourceType::Template},         {".png", ResourceType::Texture},
        {".jpg", ResourceType::Texture},             {".jpeg", ResourceType::Texture},
        {".wav", ResourceType::AudioClip},           {".mat", ResourceType::Material},
        {".spriteatlas", ResourceType::SpriteAtlas}, {".spriteasset", ResourceType::SpriteAsset},
        {".controller", ResourceType::AnimatorController}, {".skeleton", ResourceType::SkeletonData},
        {".mesh", ResourceType::Mesh},               {".ttf", ResourceType::Font},
        {".otf", ResourceType::Font},                {".ttc", ResourceType::Font}};
    auto it = kTypes.find(ext);
    // A file without an extension arrives here as an empty string, finds no row and gives nullopt,
    // which collect turns into an error instead of dropping the file.
    if (it == kTypes.end()) return std::nullopt;
    return it->second;
}

// Files left out of bundles and the site: any whose path has a part starting with '.', and any that an
// exclude pattern matches (a pattern with a '/' is matched against the whole path, '*' crossing folders;
// one without is matched against the file name).
bool excluded(const std::string& relative, const std::vector<std::string>& patterns) {
    // Every part is looked at, not just the last, so "Art/.cache/a.png" is left out because of its
    // folder. The parts "." and ".." are path syntax, not hidden names.
    for (const auto& part : fs::path(relative))
        if (!part.empty() && part.native()[0] == '.' && part != "." && part != "..") return true;
    const std::string base = fs::path(relative).filename().string();
    for (const auto& p : patterns) {
        const std::string& subject = p.find('/') == std::string::npos ? base : relative;
        if (fnmatch(p.c_str(), subject.c_str(), 0) == 0) return true;
    }
    return false;
}

// Expands one bundle's paths into typed assets. The index is there for error messages, so that
// they point at the right element of the manifest.
std::vector<Asset> collect(const fs::path& src, const BundleEntry& entry, std::size_t bundleIndex,
                           const std::vector<std::string>& exclude) {
    // A set drops repeats within a bundle, as when "Art" and "Art/ui" are both listed, and sorts
    // the ids. Folder iteration has no fixed order, so the sorting is what keeps the zip entries,
    // and with them the bundle's hash, the same from run to run.
    std::set<std::string> ids;
    for (std::size_t j = 0; j < entry.paths.size(); ++j) {
        const fs::path full = src / entry.paths[j];
        std::error_code ec;
        if (fs::is_regular_file(full, ec)) {
            // Normalised so that "./a.lua" and "a.lua" become one id.
            ids.insert(fs::path(entry.paths[j]).lexically_normal().generic_string());
        } else if (fs::is_directory(full, ec)) {
            // The error_code forms do not throw. After a failure the loop ends, and the test of ec
            // below it tells a broken listing from a finished one; without that test a bundle
            // could lack files with no message.
            for (auto it = fs::recursive_directory_iterator(full, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file()) {
                    std::string id = it->path().lexically_relative(src).generic_string();
                    if (!excluded(id, exclude)) ids.insert(std::move(id));
                }
            if (ec) fail("cannot list " + full.string() + ": " + ec.message());
        } else {
            fail(std::string(kManifest) + ": bundles[" + std::to_string(bundleIndex) + "].paths[" + std::to_string(j) +
                 "]: missing path '" + entry.paths[j] + "'");
        }
    }
    std::vector<Asset> assets;
    for (const auto& id : ids) {
        auto type = typeOfExtension(fs::path(id).extension().string());
        // One file of unknown type stops the pack. A file that is not meant to be an asset has to
        // be covered by an exclude pattern or lie outside the listed paths.
        if (!type)
            fail("unknown extension '" + fs::path(id).extension().string() + "' of '" + id + "' in bundle '" +
                 entry.name + "'");
        assets.push_back({id, *type});
    }
    return assets;  // sorted: std::set order
}

// ---- bundle writing

// 1980-01-01 00:00 local time: the earliest zip timestamp, and the same bytes in every time zone because
// libzip converts back through local time.
std::time_t fixedTime() {
    std::tm tm{};
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = 12;  // noon keeps clear of DST edges
    // A negative value lets mktime work out whether daylight saving time applies on that date in
    // the local zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Writes the assets in the order given, with fixed times, attributes and compression, so equal
// content gives equal bytes. pack depends on this, since it names the bundle after the hash of the
// file. On an error inside libzip the archive is discarded before PackError is thrown.
void writeBundle(const fs::path& src, const std::vector<Asset>& assets, const fs::path& zipPath) {
    std::error_code ec;
    // The result is ignored because there is usually nothing to remove; if a leftover stays,
    // ZIP_TRUNCATE drops its content.
    fs::remove(zipPath, ec);
    int err = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) fail("cannot create " + zipPath.string());
    // libzip reads the sources at zip_close: keep every buffer alive until then.
    std::vector<std::string> buffers;
    // Must cover all assets up front. A vector that grows moves its strings, and a short string
    // keeps its characters inside the object, so the pointers already given to libzip would
    // dangle.
    buffers.reserve(assets.size());
    const std::time_t when = fixedTime();
    for (const auto& a : assets) {
        buffers.push_back(readFile(src / a.id));
        const std::string& data = buffers.back();
        // The last argument 0 means that libzip does not free the data; it stays owned by buffers.
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_int64_t idx = s ? zip_file_add(za, a.id.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // zip_file_add takes ownership of the source when it succeeds. After a failure it is
            // still ours, so it has to be freed here and nowhere else.
            if (s) zip_source_free(s);
            // Copied before zip_discard, because the text belongs to the archive that the call
            // frees.
            std::string why = zip_strerror(za);
            zip_discard(za);
            fail("cannot add '" + a.id + "' to " + zipPath.string() + ": " + why);
        }
        auto i = static_cast<zip_uint64_t>(idx);
        zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(za, i, when, 0);
        // The upper 16 bits of the attributes hold the Unix mode, here a regular file with
        // rw-r--r--. Being fixed, it keeps the permissions of the files in SRC from changing the
        // bundle's hash.
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    if (zip_close(za) != 0) {
        std::string why = zip_strerror(za);
        // A failed zip_close leaves the archive open, so it must still be discarded.
        zip_discard(za);
        fail("cannot write " + zipPath.string() + ": " + why);
    }
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Comparing sizes first spares reading both files when they differ. A missing b, the usual
    // case in a new OUT, counts as different.
    if (!fs::is_regular_file(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec)) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::ostringstream sx, sy;
    sx << x.rdbuf();
    sy << y.rdbuf();
    return x && y && sx.str() == sy.str();
}

// The sequence of the catalog already in OUT (0 when there is none, or it cannot be read as one).
std::uint64_t previousSequence(const fs::path& out) {
    std::ifstream in(out / "catalog.json", std::ios::binary);
    if (!in) return 0;
    std::ostringstream ss;
    ss << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(ss.str().c_str(), ss.str().size());
    if (doc.HasParseError() || !doc.IsObject()) return 0;
    auto it = doc.FindMember("sequence");
    // A value that is missing, negative, fractional or a string counts as 0, so the next pack
    // starts again at 1.
    return it != doc.MemberEnd() && it->value.IsUint64() ? it->value.GetUint64() : 0;
}

}  // namespace

// Shares readManifest and collect with pack, so both apply the same rules for paths, exclusion and
// types. It has no output folder and writes nothing.
std::vector<AssetFile> listAssets(const fs::path& src) {
    if (!fs::is_directory(src)) fail("missing source folder " + src.string());
    const Manifest manifest = readManifest(src);
    std::vector<AssetFile> files;
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i)
        for (const auto& a : collect(src, manifest.bundles[i], i, manifest.exclude)) files.push_back({a.id, a.type, src / a.id});
    return files;
}

// Works in stages whose order matters: read the manifest, collect the assets, check them, write
// the bundles, copy the site files, then replace the catalog. Faults found in the first three
// leave OUT untouched. Later ones may leave new bundles or site files there, but a clash or a
// failing key is found before the catalog files are replaced. The summary is filled in along the
// way.
PackSummary pack(const fs::path& src, const fs::path& out, const PackOptions& options) {
    if (!fs::is_directory(src)) fail("missing source folder " + src.string());
    Manifest manifest = readManifest(src);

    std::vector<std::vector<Asset>> perBundle;
    // Lets the loop below refuse an asset listed by two bundles, as its id would then have two
    // locations in the catalog. It is used again at the end to look for the entry script.
    std::map<std::string, std::string> owner;  // asset id -> bundle
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
        perBundle.push_back(collect(src, manifest.bundles[i], i, manifest.exclude));
        for (const auto& a : perBundle.back()) {
            auto [it, fresh] = owner.emplace(a.id, manifest.bundles[i].name);
            if (!fresh)
                fail("'" + a.id + "' is listed in bundles '" + it->second + "' and '" + manifest.bundles[i].name + "'");
        }
    }

    if (options.check) {
        std::vector<AssetFile> files;
        for (const auto& bundle : perBundle)
            for (const auto& a : bundle) files.push_back({a.id, a.type, src / a.id});
        // Stands before create_directories, so a failed check does not even create OUT. The assets
        // of all bundles are passed in one call, which lets the check resolve references from one
        // bundle to another.
        if (auto problems = options.check(files); !problems.empty()) throw CheckFailed(std::move(problems));
    }

    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out)) fail("cannot create output folder " + out.string());

    PackSummary summary;
    // Has to be read before catalog.json is replaced further down. An earlier catalog with
    // sequence 7 gives 8; an OUT without one gives 1.
    summary.sequence = previousSequence(out) + 1;
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("catalogId");
    w.String("main");
    w.Key("sequence");
    w.Uint64(summary.sequence);
    w.Key("bundles");
    w.StartArray();
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
        const auto& entry = manifest.bundles[i];
        // The final name contains the hash and is not known until the file is written. The
        // temporary file lies in OUT itself so that the rename stays within one file system, and
        // its ".tmp" ending keeps a leftover out of the list of earlier bundles.
        const fs::path tmp = out / ("." + entry.name + ".bundle.tmp");
        writeBundle(src, perBundle[i], tmp);
        auto sha = content::sha256FileHex(tmp);
        if (!sha) fail("cannot read back " + tmp.string());
        // For a bundle "core" whose hash starts with 9f86d081884c7d65 the file is
        // "core_9f86d081884c7d65.bundle". The catalog entry records the full hash.
        const std::string file = entry.name + "_" + sha->substr(0, 16) + ".bundle";
        const auto size = fs::file_size(tmp);
        // Unchanged content gives the same name as in the last pack, and the rename then replaces
        // that file with identical bytes.
        fs::rename(tmp, out / file, ec);
        if (ec) fail("cannot write " + (out / file).string() + ": " + ec.message());
        summary.bundleFiles.push_back(file);
        w.StartObject();
        w.Key("name");
        w.String(entry.name.c_str());
        w.Key("file");
        w.String(file.c_str());
        w.Key("sha256");
        w.String(sha->c_str());
        w.Key("size");
        w.Uint64(size);
        w.EndObject();
    }
    w.EndArray();
    w.Key("locations");
    w.StartArray();
    // perBundle[i] belongs to manifest.bundles[i]; the two are matched by position alone. Labels
    // are written out for each asset, so every location carries its bundle's whole list.
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
        for (const auto& a : perBundle[i]) {
            w.StartObject();
            w.Key("id");
            w.String(a.id.c_str());
            w.Key("key");
            w.String(a.id.c_str());
            w.Key("type");
            w.String(std::string(content::resourceTypeName(a.type)).c_str());
            w.Key("bundle");
            w.String(manifest.bundles[i].name.c_str());
            w.Key("labels");
            w.StartArray();
            for (const auto& l : manifest.bundles[i].labels) w.String(l.c_str());
            w.EndArray();
            w.EndObject();
            ++summary.assetCount;
        }
    }
    w.EndArray();
    w.EndObject();
    std::string catalog(sb.GetString(), sb.GetSize());
    // The newline is added before signing, hashing and writing, which all use this one string. A
    // change to the text after this point would make catalog.sig and catalog.hash disagree with
    // catalog.json.
    catalog.push_back('\n');

    // ---- site copy (before the catalog, so a clash is reported before anything claims to be complete)
    std::set<std::string> reserved{"catalog.json", "catalog.hash", "catalog.sig"};
    // The new bundles' names are known only after they are written, so they join the fixed names
    // here. "catalog.sig" is reserved for unsigned packs too.
    reserved.insert(summary.bundleFiles.begin(), summary.bundleFiles.end());
    if (!manifest.site.empty()) {
        const fs::path site = src / manifest.site;
        if (!fs::is_directory(site)) fail(std::string(kManifest) + ": site: missing folder '" + manifest.site + "'");
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(site, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
        // Folder iteration has no fixed order; sorting makes the copies, and the first clash
        // reported, the same on each run.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            const std::string rel = f.lexically_relative(site).generic_string();
            if (excluded(rel, manifest.exclude)) continue;
            if (reserved.count(rel)) fail("site file '" + rel + "' would overwrite a generated file");
            fs::create_directories((out / rel).parent_path(), ec);
            // An unchanged file is left as it is, so that its Last-Modified and ETag on a web server stay
            // and devices asking "changed since?" get a 304.
            if (sameBytes(f, out / rel)) {
                // Unchanged files count as well, so the total is the number of site files in
                // place, not the number copied.
                ++summary.siteFileCount;
                continue;
            }
            fs::copy_file(f, out / rel, fs::copy_options::overwrite_existing, ec);
            if (ec) fail("cannot copy site file '" + rel + "': " + ec.message());
            ++summary.siteFileCount;
        }
    }

    // The signature first: a failing key leaves the earlier catalog as it was. Written in the order a
    // host reads them back (the hash last), so a site is never seen with a new hash over an old catalog.
    std::optional<std::string> signature;
    if (!options.signingKey.empty()) {
        std::string why;
        signature = content::signEd25519(options.signingKey, catalog, &why);
        if (!signature) fail("--sign: " + why);
    }
    if (signature)
        writeFile(out / "catalog.sig", *signature);
    else
        fs::remove(out / "catalog.sig", ec);
    summary.signedCatalog = signature.has_value();
    writeFile(out / "catalog.json", catalog);
    summary.catalogHash = content::sha256Hex(catalog);
    writeFile(out / "catalog.hash", summary.catalogHash);

    // Bundles of earlier packs that this catalog no longer names stay: a device that cached an earlier
    // catalog fetches the Initialize bundle it names before it checks for a newer catalog, so removing them
    // would leave such a device retrying for good. They are listed, so a person can sweep them once every
    // device has moved on.
    for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Looks at file names alone. A bundle just written is recognised by its exact name, so an
        // older version of the same bundle, with another hash in its name, is listed as earlier.
        if (it->is_regular_file() && it->path().extension() == ".bundle" &&
            std::find(summary.bundleFiles.begin(), summary.bundleFiles.end(), file) == summary.bundleFiles.end())
            summary.earlierBundles.push_back(file);
    }
    std::sort(summary.earlierBundles.begin(), summary.earlierBundles.end());

    // What the host looks for at start, checked so that a game missing it is told before it is run.
    auto hasLabel = [&](const std::string& label) {
        for (const auto& b : manifest.bundles)
            if (std::find(b.labels.begin(), b.labels.end(), label) != b.labels.end()) return true;
        return false;
    };
    // One bundle with the label is enough, and the comparison is exact, so "initialize" does not
    // count. A missing label is a warning because the files written are complete in themselves.
    for (const char* label : {"Initialize", "SuperRes"})
        if (!hasLabel(label))
            summary.warnings.push_back(std::string("no bundle has the label \"") + label + "\": the host starts with it");
    // The keys of owner are asset ids, so this asks whether any bundle holds the script; a copy
    // among the site files does not count.
    if (!owner.count(kEntryScript))
        summary.warnings.push_back(std::string("no entry script ") + kEntryScript + ": the host runs it to start the game");
    return summary;
}

}  // namespace rh::reelpack
