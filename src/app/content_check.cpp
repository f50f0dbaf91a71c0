// Sections: positions in text; JSON paths to positions; per-kind checks (Lua, .proto, JSON data); decoding
// with the host's factories in dependency order; sprite names in templates.
#include "app/content_check.h"

#include <google/protobuf/stubs/logging.h>
#include <lua.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "app/templates.h"
#include "pack.h"
#include "modules/pb_schema.h"
#include "platform/content/json.h"
#include "platform/content/object_template.h"
#include "platform/skeletal/skeletal_bind.h"
#include "script/data_asset.h"

namespace rh::app {

// Joins the parts as file:line:column: message, for example menu.json:4:9: text. Decoder::report
// compares problems through this string too, so changing the format can change which problems
// count as duplicates.
std::string ContentProblem::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// Puts the template, script and skeletal factories into a set the caller already holds. Decoder
// starts from AssetFactories::withDefaults and adds these on top before it decodes anything.
void addHostFactories(content::AssetFactories& factories, const content::ComponentRegistry& registry) {
    factories.set(content::ResourceType::Template, content::templateFactory(registry));
    script::registerContentTypes(factories);
    skeletal::registerContentTypes(factories);
}

// Registers the template types in the process-wide registry on each call before returning it, so
// no caller of this function gets the registry without them. registerTemplateTypes therefore has
// to tolerate being run repeatedly.
const content::ComponentRegistry& hostRegistry() {
    registerTemplateTypes(content::ComponentRegistry::global());
    return content::ComponentRegistry::global();
}

namespace {

// ---- positions in text

struct Position {
    // Both counts start at 1, so a default Position is the start of the file.
    int line = 1;
    int column = 1;
};

Position positionOf(std::string_view text, std::size_t offset) {
    Position p;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

// Returns line number `line`, counted from 1, without its newline. The result is a view into
// `text`, so it lives only as long as that does. A line beyond the last one gives an empty view,
// which checkLua can search and measure without a special case.
std::string_view lineText(std::string_view text, int line) {
    std::size_t start = 0;
    for (int l = 1; l < line; ++l) {
        start = text.find('\n', start);
        if (start == std::string_view::npos) return {};
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// ---- JSON paths ("root.children[0].fields.speed") to positions

class JsonWalker {
public:
    // Keeps only a view: the text must outlive the walker. Nothing is parsed up front; locate
    // scans the raw bytes, because a parsed document would not tell where in the file a value
    // stands.
    explicit JsonWalker(std::string_view text) : m_t(text) {}

    // The offset of the value at `path` (of its key instead, with `key` and a path that ends in a member name).
    std::optional<std::size_t> locate(std::string_view path, bool key = false) {
        // The path is first cut into segments held in two parallel lists, one entry in each per
        // segment. "children[0].speed" becomes the keys "children", "", "speed" and the indices
        // -1, 0, -1. Each branch below has to push to both lists, or the later loop pairs the
        // wrong entries.
        std::vector<std::string> keys;
        std::vector<long> indices;  // -1: a key segment
        std::size_t i = 0;
        while (i < path.size()) {
            if (path[i] == '.') {
                ++i;
                continue;
            }
            if (path[i] == '[') {
                const std::size_t close = path.find(']', i);
                if (close == std::string_view::npos) return std::nullopt;
                try {
                    indices.push_back(std::stol(std::string(path.substr(i + 1, close - i - 1))));
                } catch (const std::exception&) {
                    return std::nullopt;
                }
                keys.emplace_back();
                i = close + 1;
                continue;
            }
            const std::size_t end = path.find_first_of(".[", i);
            keys.emplace_back(path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            indices.push_back(-1);
            i = end == std::string_view::npos ? path.size() : end;
        }
        // The second half descends through the text one segment at a time. At the start of each
        // round m_i stands on the value reached so far. An empty path skips the loop and gives the
        // offset of the outermost value.
        m_i = 0;
        space();
        std::size_t at = m_i;
        for (std::size_t s = 0; s < keys.size(); ++s) {
            space();
            if (indices[s] >= 0) {
                if (!take('[')) return std::nullopt;
                // Element n is reached by skipping the n values before it, each with its comma. An
                // array that is too short fails at the missing comma, so [2] in [5, 6] passes 5
                // and its comma, then 6, and returns nothing.
                for (long n = 0; n < indices[s]; ++n) {
                    space();
                    if (!skipValue()) return std::nullopt;
                    space();
                    if (!take(',')) return std::nullopt;
                }
                space();
                at = m_i;
                continue;
            }
            if (!take('{')) return std::nullopt;
            // Members are read in file order until the name matches, so the first of two equal
            // keys wins. When the object ends without a match there is no comma after the last
            // value, and the search returns nothing.
            for (;;) {
                space();
                const std::size_t keyAt = m_i;
                std::string name;
                if (!string(&name)) return std::nullopt;
                space();
                if (!take(':')) return std::nullopt;
                space();
                if (name == keys[s]) {
                    // Only the last segment may answer with the key's offset. In both cases m_i
                    // stays at the value, which is where the next segment has to start.
                    at = s + 1 == keys.size() && key ? keyAt : m_i;
                    break;
                }
                if (!skipValue()) return std::nullopt;
                space();
                if (!take(',')) return std::nullopt;
            }
        }
        return at;
    }

private:
    void space() {
        while (m_i < m_t.size() && (m_t[m_i] == ' ' || m_t[m_i] == '\t' || m_t[m_i] == '\n' || m_t[m_i] == '\r')) ++m_i;
    }
    bool take(char c) {
        if (m_i >= m_t.size() || m_t[m_i] != c) return false;
        ++m_i;
        return true;
    }
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (m_i < m_t.size() && m_t[m_i] != '"') {
            // Stepping over the backslash keeps an escaped quote from ending the string. The
            // character after it is taken as it stands, so escapes are not decoded before names
            // are compared.
            if (m_t[m_i] == '\\') ++m_i;
            if (out && m_i < m_t.size()) out->push_back(m_t[m_i]);
            ++m_i;
        }
        return take('"');
    }
    // Skips one value without recursion (templates may nest deeply): brackets are counted, strings skipped.
    bool skipValue() {
        if (m_i >= m_t.size()) return false;
        if (m_t[m_i] == '"') return string(nullptr);
        // Numbers, true, false and null have no closing mark, so they run up to the next comma or
        // closing bracket. That character is left in place for the caller to test.
        if (m_t[m_i] != '{' && m_t[m_i] != '[') {
            while (m_i < m_t.size() && m_t[m_i] != ',' && m_t[m_i] != '}' && m_t[m_i] != ']') ++m_i;
            return true;
        }
        std::size_t depth = 0;
        while (m_i < m_t.size()) {
            const char c = m_t[m_i];
            // Strings are skipped whole, since a bracket inside one must not change the depth. For
            // {"a": "}"} the depth goes to 1 at the first brace and returns to 0 only at the last.
            if (c == '"') {
                if (!string(nullptr)) return false;
                continue;
            }
            ++m_i;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }

    std::string_view m_t;
    std::size_t m_i = 0;
};

// A problem from a decoder's message: "offset N: ..." (a JSON syntax error) or "PATH: ..." is placed where it
// points; anything else is placed at the file's start.
ContentProblem fromMessage(const ContentFile& f, std::string message) {
    const std::string_view text(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    ContentProblem p{f.shownPath, 1, 1, {}};
    // A leading file key is removed first, because the "offset " test and the path search both
    // expect their text at the very start of the message.
    const std::string self = f.key + ": ";
    if (message.compare(0, self.size(), self) == 0) message.erase(0, self.size());
    if (message.compare(0, 7, "offset ") == 0) {
        const std::size_t colon = message.find(": ");
        // For "offset 12: text" the colon is at 9, so the two characters from 7 on are read as 12.
        // If no number can be read, the exception is swallowed and the message goes on to the path
        // search.
        try {
            const Position at = positionOf(text, std::stoul(message.substr(7, colon - 7)));
            p.line = at.line;
            p.column = at.column;
            p.message = colon == std::string::npos ? message : message.substr(colon + 2);
            return p;
        } catch (const std::exception&) {
        }
    }
    // The longest leading "PATH: " that names a place in the file.
    for (std::size_t colon = message.rfind(": "); colon != std::string::npos && colon > 0;
         colon = message.rfind(": ", colon - 1)) {
        // Candidates go from the last ": " back to the first, since the explanation may contain
        // colons itself. With "root.speed: expected: number", the prefix "root.speed: expected" is
        // dropped for its space, then "root.speed" is looked up.
        const std::string path = message.substr(0, colon);
        if (path.find(' ') != std::string::npos && path != "top level") continue;
        JsonWalker walker(text);
        // A name that is not known is shown at the name, anything else at the value.
        const bool atKey = message.compare(colon + 2, 8, "unknown ") == 0 && message.find("unknown component type") == std::string::npos;
        // A prefix that locates nothing is not an error; the loop goes on with a shorter one. "top
        // level" stands for the start of the file and is cut from the message, while a real path
        // stays in it to tell the reader which field is meant.
        if (auto at = path == "top level" ? std::optional<std::size_t>(0) : walker.locate(path, atKey)) {
            const Position pos = positionOf(text, *at);
            p.line = pos.line;
            p.column = pos.column;
            p.message = path == "top level" ? message.substr(colon + 2) : message;
            return p;
        }
        if (colon == 0) break;
    }
    p.message = message;
    return p;
}

// ---- per-kind checks of data items

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Compiles the file in a fresh Lua state without running it, so scripts have no effect here. Mode
// "t" accepts source text only; a precompiled chunk is reported as an error. Lua gives just a
// line, so the column is found by searching that line for the token the message quotes.
std::optional<ContentProblem> checkLua(const ContentFile& f) {
    lua_State* L = luaL_newstate();
    if (!L) return ContentProblem{f.shownPath, 1, 1, "cannot check: out of memory"};
    const std::string chunk = "=?";  // a short name: Lua cuts long ones; the file is named below
    const int rc = luaL_loadbufferx(L, reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size(), chunk.c_str(), "t");
    std::optional<ContentProblem> out;
    if (rc != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot be compiled";
        ContentProblem p{f.shownPath, 1, 1, message};
        // "?:<line>: <what> near '<token>'"
        const std::string head = "?:";
        if (message.compare(0, head.size(), head) == 0) {
            const std::size_t colon = message.find(": ", head.size());
            try {
                p.line = std::stoi(message.substr(head.size(), colon - head.size()));
                p.message = message.substr(colon + 2);
            } catch (const std::exception&) {
            }
        }
        const std::string_view text(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        const std::string_view line = lineText(text, p.line);
        if (const std::size_t near = p.message.rfind(" near '"); near != std::string::npos) {
            // The 7 skips " near '" and the 8 also leaves out the closing quote. For "unexpected
            // symbol near ')'" on the line "x = )", the token is ")", found at index 4, giving
            // column 5. If the token occurs more than once, the first occurrence is taken.
            const std::string token = p.message.substr(near + 7, p.message.size() - near - 8);
            if (const std::size_t at = line.find(token); at != std::string_view::npos && !token.empty())
                p.column = static_cast<int>(at) + 1;
        } else if (endsWith(p.message, "near <eof>")) {
            // The input ended too early, so the problem is shown just behind the last character of
            // the line.
            p.column = static_cast<int>(line.size()) + 1;
        }
        out = p;
    }
    lua_close(L);
    return out;
}

// Loads the file into a temporary Db and splits the joined error text into one problem per error,
// each with its own line and column.
std::vector<ContentProblem> checkProto(const ContentFile& f) {
    // The parser's warnings (a file without a syntax line) would go to stderr between the problems.
    auto* previous = google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    // The log handler is global to the process, so the earlier one is put back by a destructor,
    // which covers each return and also an exception.
    struct Restore {
        google::protobuf::LogHandler* handler;
        ~Restore() { google::protobuf::SetLogHandler(handler); }
    } restore{previous};
    modules::pb::Db db;
    std::string err;
    const std::string_view text(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    if (db.loadProto(text, f.shownPath, err)) return {};
    // "<file>:<line>:<column>: <what>; <file>:<line>:<column>: <what>"
    std::vector<ContentProblem> out;
    const std::string head = f.shownPath + ":";
    std::size_t at = 0;
    while (at < err.size()) {
        // The separator is searched together with the file name after it, so a semicolon inside a
        // message does not cut it in two.
        std::size_t next = err.find("; " + head, at + 1);
        const std::string one = err.substr(at, next == std::string::npos ? std::string::npos : next - at);
        ContentProblem p{f.shownPath, 1, 1, one};
        if (one.compare(0, head.size(), head) == 0) {
            std::size_t c1 = one.find(':', head.size());
            std::size_t c2 = c1 == std::string::npos ? c1 : one.find(": ", c1 + 1);
            try {
                p.line = std::stoi(one.substr(head.size(), c1 - head.size()));
                p.column = std::stoi(one.substr(c1 + 1, c2 - c1 - 1));
                p.message = one.substr(c2 + 2);
            } catch (const std::exception&) {
                p.message = one;
            }
        }
        out.push_back(p);
        if (next == std::string::npos) break;
        at = next + 2;
    }
    return out;
}

// parseJson reports success as an empty string. Otherwise its message goes through fromMessage,
// which turns a byte offset into line and column.
std::optional<ContentProblem> checkJson(const ContentFile& f) {
    rapidjson::Document doc;
    std::string error = content::parseJson(doc, {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()});
    if (error.empty()) return std::nullopt;
    return fromMessage(f, error);
}

// ---- decoding in dependency order

class Decoder {
public:
    // Holds the file list by reference, so it must outlive the decoder. Files are known by their
    // index from here on; if two share a key, emplace keeps the first, and references to that key
    // lead there.
    Decoder(const std::vector<ContentFile>& files, const content::ComponentRegistry& registry)
        : m_files(files), m_factories(content::AssetFactories::withDefaults()) {
        addHostFactories(m_factories, registry);
        for (std::size_t i = 0; i < files.size(); ++i) {
            m_byKey.emplace(files[i].key, i);
            m_keys.push_back(files[i].key);
        }
    }

    // Takes one problem list per file, in the order of the files, and adds to what is already
    // there. Sprite names are checked in a second pass, once every file has been through decode,
    // and only for templates that could be built.
    void run(std::vector<std::vector<ContentProblem>>& problems) {
        m_problems = &problems;
        for (std::size_t i = 0; i < m_files.size(); ++i) decode(i);
        for (std::size_t i = 0; i < m_files.size(); ++i)
            if (m_files[i].type == content::ResourceType::Template && m_objects[i]) checkSprites(i);
    }

private:
    // Decodes a file after its dependencies, recursively, and remembers the result by index. A
    // null result is remembered as well, so a broken file shared by many templates is tried once
    // and its problem is not repeated for each of them.
    std::shared_ptr<engine::Object> decode(std::size_t i) {
        if (auto it = m_objects.find(i); it != m_objects.end()) return it->second;
        m_objects[i] = nullptr;  // a cycle ends here
        const ContentFile& f = m_files[i];
        const content::AssetFactory* factory = m_factories.find(f.type);
        if (!factory || !factory->create) return nullptr;
        content::Location loc;
        loc.internalId = f.key;
        loc.primaryKey = f.key;
        loc.resourceType = f.type;
        try {
            content::AssetDependencies deps;
            // A missing or undecoded dependency does not stop the loop, so all missing keys of a
            // file are reported in one run. The file itself is then not built, as create would
            // lack some of its inputs.
            bool complete = true;
            if (factory->dependencies) {
                for (const auto& key : factory->dependencies(f.bytes, loc)) {
                    auto dep = m_byKey.find(key);
                    if (dep == m_byKey.end()) {
                        report(i, placeOfString(f, key, "asset key '" + key + "' is not in the content" +
                                                            content::knownNamesHint(key, m_keys, "keys", 0)));
                        complete = false;
                        continue;
                    }
                    auto obj = decode(dep->second);
                    if (!obj) {
                        complete = false;  // its own problem is reported with it
                        continue;
                    }
                    deps.add(key, obj);
                }
            }
            if (!complete) return nullptr;
            auto obj = factory->create(f.bytes, loc, deps);
            m_objects[i] = obj;
            return obj;
        } catch (const std::exception& e) {
            // Exceptions from finding the dependencies and from building the object both end here,
            // and the message text is the only source for the position.
            report(i, fromMessage(f, e.what()));
            return nullptr;
        }
    }

    // {"asset": ATLAS, "sprite": NAME} in a template names a sprite the atlas must have.
    void checkSprites(std::size_t i) {
        const ContentFile& f = m_files[i];
        rapidjson::Document doc;
        if (!content::parseJson(doc, {reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()}).empty()) return;
        // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack. The
        // pointers stay valid because the document is not changed during the walk.
        std::vector<const rapidjson::Value*> stack{&doc};
        while (!stack.empty()) {
            const rapidjson::Value* v = stack.back();
            stack.pop_back();
            if (v->IsArray()) {
                for (const auto& e : v->GetArray()) stack.push_back(&e);
                continue;
            }
            if (!v->IsObject()) continue;
            for (const auto& m : v->GetObject()) stack.push_back(&m.value);
            auto asset = v->FindMember("asset");
            auto sprite = v->FindMember("sprite");
            if (asset == v->MemberEnd() || sprite == v->MemberEnd() || !asset->value.IsString() || !sprite->value.IsString())
                continue;
            auto dep = m_byKey.find(asset->value.GetString());
            if (dep == m_byKey.end()) continue;
            auto atlas = std::dynamic_pointer_cast<content::SpriteAtlas>(decode(dep->second));
            const std::string name = sprite->value.GetString();
            // Nothing is reported if the asset failed to decode or is not an atlas, since its
            // sprite names are then unknown.
            if (!atlas || atlas->GetSprite(name)) continue;
            std::vector<std::string> names;
            for (const auto& s : atlas->sprites()) names.push_back(s->name());
            report(i, placeOfString(f, name, "atlas '" + dep->first + "' has no sprite '" + name + "'" +
                                                 content::knownNamesHint(name, names, "sprites")));
        }
    }

    // Placed at the first occurrence of the string "text" in the file.
    ContentProblem placeOfString(const ContentFile& f, const std::string& text, std::string message) const {
        const std::string_view all(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        // The quotes are part of the search, so "hero" does not match inside "hero_idle", and the
        // column is that of the opening quote. Text that is not found is placed at the start of
        // the file.
        const std::size_t at = all.find("\"" + text + "\"");
        const Position p = positionOf(all, at == std::string_view::npos ? 0 : at);
        return {f.shownPath, p.line, p.column, std::move(message)};
    }

    // Drops a problem whose full text is already listed for the file. Two uses of the same wrong
    // sprite name are both placed at its first occurrence and so appear once.
    void report(std::size_t i, ContentProblem p) {
        auto& list = (*m_problems)[i];
        for (const auto& q : list)
            if (q.text() == p.text()) return;
        list.push_back(std::move(p));
    }

    const std::vector<ContentFile>& m_files;
    content::AssetFactories m_factories;
    std::map<std::string, std::size_t> m_byKey;
    std::vector<std::string> m_keys;
    std::map<std::size_t, std::shared_ptr<engine::Object>> m_objects;
    std::vector<std::vector<ContentProblem>>* m_problems = nullptr;
};

}  // namespace

// Data assets are first checked by the ending of their key, which is case-sensitive; then all
// files are decoded. Both steps write into one list per file, so the result follows the order of
// the input files, with data check problems ahead of decoding ones.
std::vector<ContentProblem> checkContent(const std::vector<ContentFile>& files, const content::ComponentRegistry& registry) {
    std::vector<std::vector<ContentProblem>> perFile(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ContentFile& f = files[i];
        if (f.type != content::ResourceType::DataAsset) continue;
        if (endsWith(f.key, ".lua")) {
            if (auto p = checkLua(f)) perFile[i].push_back(*p);
        } else if (endsWith(f.key, ".proto")) {
            for (auto& p : checkProto(f)) perFile[i].push_back(std::move(p));
        } else if (endsWith(f.key, ".json")) {
            if (auto p = checkJson(f)) perFile[i].push_back(*p);
        }
    }
    Decoder(files, registry).run(perFile);
    std::vector<ContentProblem> out;
    for (auto& list : perFile)
        for (auto& p : list) out.push_back(std::move(p));
    return out;
}

// Places a message for text that is already in memory, without decoding it. `file` serves only to
// strip a leading "file: " from the message; `shownPath` is what appears in the result.
ContentProblem jsonProblem(const std::string& file, const std::string& shownPath, const std::string& text,
                           const std::string& message) {
    ContentFile f;
    f.key = file;
    f.shownPath = shownPath;
    f.bytes.assign(text.begin(), text.end());
    return fromMessage(f, message);
}

std::vector<std::string> checkPackFiles(const std::vector<reelpack::AssetFile>& assets) {
    std::vector<ContentFile> files;
    for (const auto& a : assets) {
        // Binary mode keeps the bytes as they are on disk, so line endings are not translated and
        // offsets match the file.
        std::ifstream in(a.path, std::ios::binary);
        ContentFile f;
        f.key = a.id;
        f.type = a.type;
        f.shownPath = a.path.string();
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(f));
    }
    std::vector<std::string> out;
    for (const auto& p : checkContent(files, hostRegistry())) out.push_back(p.text());
    return out;
}

}  // namespace rh::app
