/*
 * Turns the JSON text of a content catalog into lookup tables and answers queries on them. The
 * parse handles the bundles first and the locations second, because each asset location links to
 * the shared Location built for its bundle. Lists and maps are filled side by side, so a location
 * reached by key, by internal id or through a list is the same shared object. A field that fails
 * its check ends the parse with a CatalogError, so a caller gets a complete catalog or none. The
 * lookups afterwards only read.
 */
#include "platform/content/catalog.h"

#include <array>
#include <set>

#include "platform/content/json.h"
#include "platform/content/sha256.h"

namespace rh::content {

namespace {

// Indexed by the numeric value of ResourceType, so the order has to match the enum in catalog.h:
// Texture has value 4 and sits at index 4. A type inserted in one place but not the other shifts
// the names after it in both directions of the conversion.
constexpr std::array<std::string_view, 12> kTypeNames = {
    "DataAsset", "AudioClip", "SpriteAtlas",        "SpriteAsset",  "Texture", "Material",
    "Template",  "AnimatorController", "SkeletonData", "Bundle",  "Mesh",    "Font"};

[[noreturn]] void fail(std::string_view file, const std::string& place, const std::string& what) {
    throw CatalogError(std::string(file) + ": " + place + ": " + what);
}

// The reference points into the parsed document and is good only while that document lives.
const rapidjson::Value& member(const rapidjson::Value& obj, const char* name, std::string_view file,
                               const std::string& place) {
    auto it = obj.FindMember(name);
    if (it == obj.MemberEnd()) fail(file, place, std::string("missing \"") + name + "\"");
    return it->value;
}

std::string stringMember(const rapidjson::Value& obj, const char* name, std::string_view file,
                         const std::string& place) {
    const auto& v = member(obj, name, file, place);
    if (!v.IsString()) fail(file, place + "." + name, "expected a string");
    // Built from pointer and length, so a string with an embedded NUL is kept whole and the later
    // character checks see it.
    return {v.GetString(), v.GetStringLength()};
}

}  // namespace

// There is no range check: the value must be one of the declared enumerators.
std::string_view resourceTypeName(ResourceType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

// The match is exact and case-sensitive, so "texture" gives no type. "Bundle" does match, and
// parse has to turn it down itself.
std::optional<ResourceType> resourceTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return static_cast<ResourceType>(i);
    return std::nullopt;
}

bool isSafeFileName(std::string_view name) {
    // Refusing a leading dot also rules out "." and "..". A name of 200 characters passes, one of
    // 201 does not.
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    for (char c : name) {
        // Explicit ranges, because std::isalnum depends on the locale. Slash, backslash and colon
        // fall outside them, so an accepted name stays a single path component.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return true;
}

Catalog Catalog::parse(std::string_view json, std::string_view baseUrl, std::string_view file) {
    rapidjson::Document doc;
    if (std::string error = parseJson(doc, json); !error.empty()) throw CatalogError(std::string(file) + ": " + error);
    if (!doc.IsObject()) fail(file, "top level", "expected an object");

    Catalog cat;
    // Trailing slashes go, because the bundle ids below add their own: a base of "site//" becomes
    // "site", and the id "site/file".
    cat.m_baseUrl = std::string(baseUrl);
    while (!cat.m_baseUrl.empty() && cat.m_baseUrl.back() == '/') cat.m_baseUrl.pop_back();
    cat.m_id = "main";
    // An absent id keeps the default, but one that is present and empty or of another type is an
    // error.
    if (auto it = doc.FindMember("catalogId"); it != doc.MemberEnd()) {
        if (!it->value.IsString() || it->value.GetStringLength() == 0)
            fail(file, "catalogId", "expected a non-empty string");
        cat.m_id = it->value.GetString();
    }
    if (auto it = doc.FindMember("sequence"); it != doc.MemberEnd()) {
        if (!it->value.IsUint64()) fail(file, "sequence", "expected a whole number of at least 0");
        cat.m_sequence = it->value.GetUint64();
    }

    // try_emplace tells whether the key is new, so m_keys lists it once, where first seen, while
    // its location list grows with each call. Two assets labelled "ui" give one key with two
    // locations.
    auto addKey = [&cat](const std::string& key, const LocationPtr& loc) {
        auto [it, fresh] = cat.m_byKey.try_emplace(key);
        if (fresh) cat.m_keys.push_back(key);
        it->second.push_back(loc);
    };

    // Bundles first: asset locations depend on them.
    std::map<std::string, LocationPtr, std::less<>> bundleLocs;
    const auto& bundles = member(doc, "bundles", file, "top level");
    if (!bundles.IsArray()) fail(file, "bundles", "expected an array");
    for (rapidjson::SizeType i = 0; i < bundles.Size(); ++i) {
        const std::string place = "bundles[" + std::to_string(i) + "]";
        const auto& b = bundles[i];
        if (!b.IsObject()) fail(file, place, "expected an object");
        BundleInfo info;
        info.name = stringMember(b, "name", file, place);
        info.file = stringMember(b, "file", file, place);
        info.sha256 = stringMember(b, "sha256", file, place);
        const auto& size = member(b, "size", file, place);
        if (!size.IsUint64()) fail(file, place + ".size", "expected a non-negative integer");
        info.size = size.GetUint64();
        // A bundle's size bounds its download; a bundle always has its header, so 0 is no size at all.
        if (info.size == 0) fail(file, place + ".size", "a bundle of size 0");
        if (!isSafeFileName(info.name)) fail(file, place + ".name", "invalid bundle name '" + info.name + "'");
        if (!isSafeFileName(info.file)) fail(file, place + ".file", "invalid file name '" + info.file + "'");
        if (!isSha256Hex(info.sha256)) fail(file, place + ".sha256", "expected 64 lower-case hex digits");
        if (bundleLocs.count(info.name)) fail(file, place + ".name", "duplicate bundle '" + info.name + "'");

        auto loc = std::make_shared<Location>();
        loc->internalId = cat.m_baseUrl + "/" + info.file;
        loc->primaryKey = info.name;
        loc->resourceType = ResourceType::Bundle;
        // Copies from info, so it has to come before info is moved into m_bundles at the end of
        // the loop body.
        loc->bundleRequest = BundleRequest{info.name, info.sha256, info.file, info.size};
        bundleLocs.emplace(info.name, loc);
        cat.m_bundleLocations.push_back(loc);
        // emplace keeps an entry that is already there: if two bundles name the same file,
        // byInternalId gives the first.
        cat.m_byInternalId.emplace(loc->internalId, loc);
        cat.m_bundles.push_back(std::move(info));
    }

    const auto& locations = member(doc, "locations", file, "top level");
    if (!locations.IsArray()) fail(file, "locations", "expected an array");
    for (rapidjson::SizeType i = 0; i < locations.Size(); ++i) {
        const std::string place = "locations[" + std::to_string(i) + "]";
        const auto& l = locations[i];
        if (!l.IsObject()) fail(file, place, "expected an object");
        auto loc = std::make_shared<Location>();
        loc->internalId = stringMember(l, "id", file, place);
        if (loc->internalId.empty()) fail(file, place + ".id", "empty internal id");
        // Only an absent key falls back to the id. A key that is present but no string is an
        // error.
        loc->primaryKey = l.HasMember("key") ? stringMember(l, "key", file, place) : loc->internalId;
        const std::string typeName = stringMember(l, "type", file, place);
        auto type = resourceTypeFromName(typeName);
        // Bundle is reserved for the locations made from the "bundles" array, so an entry here may
        // not claim it.
        if (!type || *type == ResourceType::Bundle)
            fail(file, place + ".type", "unknown resource type '" + typeName + "'");
        loc->resourceType = *type;
        const std::string bundle = stringMember(l, "bundle", file, place);
        auto b = bundleLocs.find(bundle);
        if (b == bundleLocs.end()) fail(file, place + ".bundle", "unknown bundle '" + bundle + "'");
        // The holding bundle is dependencies[0], and ContentSystem::acquire relies on finding it
        // there.
        loc->dependencies.push_back(b->second);

        std::vector<std::string> labels;
        if (auto it = l.FindMember("labels"); it != l.MemberEnd()) {
            if (!it->value.IsArray()) fail(file, place + ".labels", "expected an array of strings");
            for (rapidjson::SizeType j = 0; j < it->value.Size(); ++j) {
                if (!it->value[j].IsString())
                    fail(file, place + ".labels[" + std::to_string(j) + "]", "expected a string");
                labels.emplace_back(it->value[j].GetString(), it->value[j].GetStringLength());
            }
        }
        LocationPtr shared = loc;
        cat.m_assets.push_back(shared);
        cat.m_byInternalId.emplace(shared->internalId, shared);  // first one wins
        addKey(shared->primaryKey, shared);
        // Seeded with the primary key, so a label that equals it or comes twice does not list the
        // location twice under one key. Key "a" with labels "a", "b", "b" leads to one addKey for
        // "a" and one for "b".
        std::set<std::string> seen{shared->primaryKey};
        for (const auto& label : labels)
            if (seen.insert(label).second) addKey(label, shared);
    }
    // Added after the assets, so where a bundle and an asset share a key, the asset comes first in
    // the list.
    for (const auto& loc : cat.m_bundleLocations) addKey(loc->primaryKey, loc);
    return cat;
}

// The pointer leads into m_bundles and must not outlive the catalog.
const BundleInfo* Catalog::bundle(std::string_view name) const {
    for (const auto& b : m_bundles)
        if (b.name == name) return &b;
    return nullptr;
}

// An unknown key gives an empty list, not an error; callers decide whether that is a failure.
std::vector<LocationPtr> Catalog::locate(std::string_view key, std::optional<ResourceType> type) const {
    std::vector<LocationPtr> out;
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) return out;
    for (const auto& loc : it->second)
        if (!type || loc->resourceType == *type) out.push_back(loc);
    return out;
}

LocationPtr Catalog::byInternalId(std::string_view internalId) const {
    auto it = m_byInternalId.find(internalId);
    return it == m_byInternalId.end() ? nullptr : it->second;
}

}  // namespace rh::content
