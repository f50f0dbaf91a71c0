/*
 * Keeps protobuf definitions loaded at run time and turns them into lookup tables for encoding and
 * decoding. Both loaders, .proto text through loadProto and a serialised descriptor set through
 * loadSet, end in Db::addFile, which stores messages, enums and extensions under full names with a
 * leading dot. Type references stay as written in Db; Compiled resolves them later, when a message
 * is first asked for, and builds that message together with the types it reaches. Types can
 * therefore be loaded in any order, as long as they are there when Compiled::message runs.
 * Compiled answers from its own cache first, so a definition changed in Db after its type was
 * built is not picked up by that call.
 */
#include "modules/pb_schema.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace rh::modules::pb {

namespace {

// Field numbers below this are found through a direct table; larger ones by binary search.
constexpr uint32_t kDenseLimit = 1024;
// 536870911, the largest number that still fits a 32-bit tag once it is shifted left by three to
// make room for the wire type.
constexpr int32_t kMaxFieldNumber = (1 << 29) - 1;

// Gathers the tokenizer's and the parser's errors into one string, joined by "; ", so that
// loadProto can hand back a single message.
class ParseErrors : public gp::io::ErrorCollector {
public:
    explicit ParseErrors(const std::string& file) : m_file(file) {}
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (!text.empty()) text += "; ";
        // The library counts lines and columns from zero, so an error at (0, 4) is shown as 1:5.
        text += m_file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
    std::string text;

private:
    // Held by reference: the file name passed in must outlive this collector.
    const std::string& m_file;
};

// Maps a declared field type to the wire type of one unpacked value. The default branch takes the
// integers that are not fixed width, bool and enum, all of which travel as varints.
WireType wireOf(int t) {
    switch (t) {
        case FT::TYPE_FIXED64:
        case FT::TYPE_SFIXED64:
        case FT::TYPE_DOUBLE:
            return kFixed64;
        case FT::TYPE_FIXED32:
        case FT::TYPE_SFIXED32:
        case FT::TYPE_FLOAT:
            return kFixed32;
        case FT::TYPE_STRING:
        case FT::TYPE_BYTES:
        case FT::TYPE_MESSAGE:
            return kLen;
        case FT::TYPE_GROUP:
            return kStartGroup;
        default:
            return kVarint;
    }
}

bool isComposite(int t) { return t == FT::TYPE_MESSAGE || t == FT::TYPE_GROUP; }

// Flattens a descriptor field into a FieldDef without resolving anything. The scope is kept
// because a relative type name can only be looked up later from the place where it was written.
FieldDef fieldDef(const gp::FieldDescriptorProto& f, const std::string& scope) {
    FieldDef d;
    d.name = f.name();
    d.number = f.number();
    d.label = f.label() == gp::FieldDescriptorProto::LABEL_REPEATED   ? kRepeated
              : f.label() == gp::FieldDescriptorProto::LABEL_REQUIRED ? kRequired
                                                                      : kOptional;
    // The parser cannot tell a message from an enum when it meets a bare type name, so it leaves
    // the type unset. Zero records that, and compileField decides once the name resolves.
    d.type = f.has_type() ? static_cast<int>(f.type()) : 0;
    d.typeName = f.type_name();
    d.scope = scope;
    d.hasDefault = f.has_default_value();
    d.defaultText = f.default_value();
    // -1 stands for no oneof, since 0 is the index of the first one.
    d.oneof = f.has_oneof_index() ? f.oneof_index() : -1;
    d.proto3Optional = f.proto3_optional();
    // Stays untouched when the option is absent, so that compileField can tell an explicit false
    // from no statement and apply the proto3 default only to the latter.
    if (f.has_options() && f.options().has_packed()) d.packed = f.options().packed() ? 1 : 0;
    // .proto text leaves options as the parser read them.
    for (const auto& u : f.options().uninterpreted_option())
        if (u.name_size() == 1 && u.name(0).name_part() == "packed" && !u.name(0).is_extension())
            d.packed = u.identifier_value() == "true" ? 1 : 0;
    return d;
}

// What decoding needs to be safe: a number the wire can carry, a known type and label.
bool checkField(const FieldDef& f, const std::string& owner, std::string& err) {
    if (f.number < 1 || f.number > kMaxFieldNumber) {
        err = owner + "." + f.name + ": field number " + std::to_string(f.number) + " out of range";
        return false;
    }
    // Type 0 passes on purpose: it means the type is still to be found through its name.
    if (f.type < 0 || f.type > FT::MAX_TYPE) {
        err = owner + "." + f.name + ": unknown field type " + std::to_string(f.type);
        return false;
    }
    if (f.name.empty()) {
        err = owner + ": a field without a name";
        return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The C escapes descriptors use for bytes defaults.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                // Takes at most two hex digits, so "\x414" gives 'A' followed by a plain '4'.
                int v = 0, n = 0;
                while (n < 2 && i + 1 < s.size() && hexDigit(s[i + 1]) >= 0) v = v * 16 + hexDigit(s[++i]), ++n;
                out += static_cast<char>(v);
                break;
            }
            default:
                // Octal takes up to three digits: "\101" is 1*64 + 0*8 + 1 = 65, 'A'. Another
                // character after the backslash, such as a quote or a second backslash, stands for
                // itself.
                if (c >= '0' && c <= '7') {
                    int v = c - '0', n = 1;
                    while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7')
                        v = v * 8 + (s[++i] - '0'), ++n;
                    out += static_cast<char>(v);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

// Brings a name to the form used as key in Db: "a.B" becomes ".a.B", and a name that already has
// its dot is left alone.
std::string fullNameOf(std::string_view name) {
    if (!name.empty() && name.front() == '.') return std::string(name);
    std::string s = ".";
    s += name;
    return s;
}

// Gives the part after the last dot, or the whole name when there is none.
std::string_view baseName(std::string_view fullName) {
    const size_t dot = fullName.rfind('.');
    return dot == std::string_view::npos ? fullName : fullName.substr(dot + 1);
}

// Converts default text to the value member that fits f.type and returns false when it does not
// fit. It may have written to `out` by then, so compileField passes a copy. An enum default needs
// f.enumType to be set beforehand.
bool parseDefault(const FieldInfo& f, const std::string& text, DefaultValue& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    switch (f.type) {
        case FT::TYPE_INT32:
        case FT::TYPE_SINT32:
        case FT::TYPE_SFIXED32:
        case FT::TYPE_INT64:
        case FT::TYPE_SINT64:
        case FT::TYPE_SFIXED64:
            // Base 0 accepts the forms .proto text allows: "16", "0x10" and "020" all give 16. The
            // checks below refuse empty text, trailing characters and overflow of 64 bits.
            out.i = std::strtoll(s, &end, 0);
            return end != s && *end == '\0' && errno == 0;
        case FT::TYPE_UINT32:
        case FT::TYPE_FIXED32:
        case FT::TYPE_UINT64:
        case FT::TYPE_FIXED64:
            // strtoull accepts a minus sign and wraps around, which would turn "-1" into the
            // largest value.
            if (std::strchr(s, '-')) return false;
            // Unsigned values share the signed member as a bit pattern: 18446744073709551615 is
            // stored as -1 and must be cast back when read.
            out.i = static_cast<int64_t>(std::strtoull(s, &end, 0));
            return end != s && *end == '\0' && errno == 0;
        case FT::TYPE_FLOAT:
        case FT::TYPE_DOUBLE:
            // The three special values are matched by their exact spelling before strtod sees the
            // text; HUGE_VAL is positive infinity here.
            if (text == "inf") return out.d = HUGE_VAL, true;
            if (text == "-inf") return out.d = -HUGE_VAL, true;
            if (text == "nan") return out.d = std::nan(""), true;
            out.d = std::strtod(s, &end);
            return end != s && *end == '\0';
        case FT::TYPE_BOOL:
            if (text != "true" && text != "false") return false;
            out.b = text == "true";
            return true;
        case FT::TYPE_STRING:
            out.s = text;
            return true;
        case FT::TYPE_BYTES:
            out.s = unescape(text);
            return true;
        case FT::TYPE_ENUM:
            if (!f.enumType || !f.enumType->numberOf(text, out.e)) return false;
            out.s = text;
            out.enumNamed = true;
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Db
// ---------------------------------------------------------------------------------------------------

void Db::addMessage(const gp::DescriptorProto& msg, const std::string& scope, bool proto3, const std::string& file) {
    // Stores one message and, by recursion, the types nested in it, using its full name as their
    // scope. An entry with the same full name is replaced.
    MessageDef def;
    def.name = scope + "." + msg.name();
    def.proto3 = proto3;
    def.mapEntry = msg.options().map_entry();
    for (const auto& f : msg.field()) def.fields.push_back(fieldDef(f, def.name));
    for (const auto& o : msg.oneof_decl()) def.oneofs.push_back(o.name());
    // An extension declared inside a message belongs to the type it extends, not to this one, so
    // it goes to the shared list. The enclosing message only supplies the scope for its names.
    for (const auto& e : msg.extension()) m_extensions.push_back({e.extendee(), fieldDef(e, def.name), file});
    for (const auto& nested : msg.nested_type()) addMessage(nested, def.name, proto3, file);
    for (const auto& e : msg.enum_type()) {
        EnumDef en;
        en.name = def.name + "." + e.name();
        for (const auto& v : e.value()) en.values.emplace_back(v.name(), v.number());
        en.order = ++m_order;
        m_enums[en.name] = std::move(en);
    }
    // Taken after the nested types, so they get lower order numbers than the message around them.
    def.order = ++m_order;
    const std::string name = def.name;
    m_messages[name] = std::move(def);
}

bool Db::addFile(const gp::FileDescriptorProto& file, std::string& err) {
    // Package "a.b" gives ".a.b" and no package gives "", so that adding "." and a name yields a
    // full name with its leading dot in both cases.
    const std::string scope = file.package().empty() ? "" : "." + file.package();
    const bool proto3 = file.syntax() == "proto3";
    // Checked before anything is added, so a refused file leaves nothing behind.
    std::vector<std::pair<const gp::DescriptorProto*, std::string>> stack;
    // An explicit stack visits nested messages at any depth; the pointers stay valid because
    // `file` is not modified.
    for (const auto& m : file.message_type()) stack.emplace_back(&m, scope);
    while (!stack.empty()) {
        // Copies the entry rather than binding a reference, because pop_back destroys the
        // original.
        auto [m, s] = stack.back();
        stack.pop_back();
        const std::string name = s + "." + m->name();
        for (const auto& f : m->field())
            if (!checkField(fieldDef(f, name), name, err)) return false;
        for (const auto& f : m->extension())
            if (!checkField(fieldDef(f, name), name, err)) return false;
        for (const auto& n : m->nested_type()) stack.emplace_back(&n, name);
    }
    for (const auto& f : file.extension())
        if (!checkField(fieldDef(f, scope), scope, err)) return false;

    // Imports come before this file's own types, so a definition in this file replaces an imported
    // one of the same name.
    for (const std::string& dep : file.dependency())
        if (!addWellKnown(dep, err)) return false;
    // Messages and enums are replaced by key, but extensions sit in a list. Dropping those that
    // came from the same file name keeps a reload from adding them twice.
    if (!file.name().empty())
        m_extensions.erase(std::remove_if(m_extensions.begin(), m_extensions.end(),
                                          [&](const ExtensionDef& e) { return e.file == file.name(); }),
                           m_extensions.end());
    for (const auto& m : file.message_type()) addMessage(m, scope, proto3, file.name());
    for (const auto& e : file.enum_type()) {
        EnumDef en;
        en.name = scope + "." + e.name();
        for (const auto& v : e.value()) en.values.emplace_back(v.name(), v.number());
        en.order = ++m_order;
        m_enums[en.name] = std::move(en);
    }
    for (const auto& e : file.extension()) m_extensions.push_back({e.extendee(), fieldDef(e, scope), file.name()});
    if (!file.name().empty()) m_files[file.name()] = true;
    ++m_version;
    return true;
}

// Imports of Google's well-known types ("google/protobuf/timestamp.proto", ...) that were not loaded
// are taken from the copies compiled into libprotobuf.
bool Db::addWellKnown(const std::string& name, std::string& err) {
    // Other imports are not an error. Their types may be loaded later, and a reference that still
    // fails to resolve is dealt with in compileField.
    if (m_files.count(name) || name.rfind("google/protobuf/", 0) != 0) return true;
    const gp::FileDescriptor* builtin = gp::DescriptorPool::generated_pool()->FindFileByName(name);
    if (!builtin) return true;
    gp::FileDescriptorProto proto;
    builtin->CopyTo(&proto);
    // Marked before the call because addFile comes back here for the file's own imports; the mark
    // keeps the same file from being added again on the way.
    m_files[name] = true;
    return addFile(proto, err);
}

namespace {

// Walks [pos, end) of `data` as a message of type `d`, following its message fields down; on malformed
// input sets `fail` to where the read that failed began (0-based) and returns false.
bool walkWire(const uint8_t* data, size_t pos, size_t end, const gp::Descriptor* d, size_t& fail, int depth) {
    // Reads at most ten bytes, with shifts 0 to 63, and returns false when the input ends or the
    // tenth byte still asks for more. `p` has moved on even then, which is why callers save the
    // start.
    const auto varint = [&](size_t& p, uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            const uint8_t b = data[p++];
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    while (pos < end) {
        const size_t tagAt = pos;
        uint64_t tag = 0;
        // Field number 0 is not valid on the wire, so it counts as malformed.
        if (!varint(pos, tag) || (tag >> 3) == 0) return fail = tagAt, false;
        const size_t at = pos;
        uint64_t v = 0;
        switch (tag & 7) {
            case 0:
                if (!varint(pos, v)) return fail = at, false;
                break;
            case 1:
                if (end - pos < 8) return fail = at, false;
                pos += 8;
                break;
            case 5:
                if (end - pos < 4) return fail = at, false;
                pos += 4;
                break;
            case 2: {
                // Compares with the bytes left instead of adding v to pos, which could overflow
                // for a huge length. For the bytes 0A 05 01 the length 5 exceeds the one byte
                // left, so `fail` becomes 1, where the length began.
                if (!varint(pos, v) || v > end - pos) return fail = at, false;
                const gp::FieldDescriptor* f = d ? d->FindFieldByNumber(static_cast<int>(tag >> 3)) : nullptr;
                // Only fields known to be messages are entered; strings and unknown fields are
                // skipped by length. From depth 64 on the contents are skipped too, which bounds
                // the recursion.
                if (f && f->type() == gp::FieldDescriptor::TYPE_MESSAGE && depth < 64 &&
                    !walkWire(data, pos, pos + v, f->message_type(), fail, depth + 1))
                    return false;
                pos += v;
                break;
            }
            default:  // groups have no place in descriptors
                return fail = tagAt, false;
        }
    }
    return true;
}

}  // namespace

// Adds every file of a serialised FileDescriptorSet. On a parse error `offset` is the 1-based
// place of the failure; otherwise, also when a file is refused, it is one past the end.
bool Db::loadSet(std::string_view bytes, size_t& offset, std::string& err) {
    gp::FileDescriptorSet set;
    // The parser takes an int length, so larger input is refused before the cast. The partial
    // parse accepts messages whose required fields are missing.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
        !set.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        // Where it went wrong: where the read that failed began, 1-based.
        size_t fail = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // The library reports only that parsing failed, so the bytes are walked again to find the
        // place. If the walk finds nothing wrong, the offset falls back to 1.
        offset = walkWire(data, 0, bytes.size(), gp::FileDescriptorSet::descriptor(), fail, 0) ? 1 : fail + 1;
        err = "not a serialised FileDescriptorSet";
        return false;
    }
    // Files are added in the order of the set; those added before a refused one stay.
    for (const auto& file : set.file())
        if (!addFile(file, err)) {
            offset = bytes.size() + 1;
            return false;
        }
    offset = bytes.size() + 1;
    return true;
}

bool Db::loadProto(std::string_view text, const std::string& filename, std::string& err) {
    gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    ParseErrors errors(filename);
    gp::io::Tokenizer tokenizer(&input, &errors);
    gp::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    gp::FileDescriptorProto proto;
    // Recorded errors count as failure even when Parse itself returns true.
    if (!parser.Parse(&tokenizer, &proto) || !errors.text.empty()) {
        err = errors.text.empty() ? filename + ": cannot be parsed" : errors.text;
        return false;
    }
    // The parser does not know the file's name; addFile needs it to replace the extensions of an
    // earlier load and to recognise the file when it is imported.
    proto.set_name(filename);
    if (proto.syntax().empty()) proto.set_syntax("proto2");
    return addFile(proto, err);
}

bool Db::clearType(std::string_view name) {
    const std::string full = fullNameOf(name);
    // The sum makes both erases run, where || would skip the enum once a message had been removed.
    const bool found = m_messages.erase(full) + m_enums.erase(full) > 0;
    if (found) ++m_version;
    return found;
}

// Removes the named field from a message, along with extensions of that name which extend it.
// Returns false for an unknown type or when nothing matched.
bool Db::clearField(std::string_view type, std::string_view field) {
    const std::string full = fullNameOf(type);
    auto it = m_messages.find(full);
    if (it == m_messages.end()) return false;
    auto& fields = it->second.fields;
    // Both lists are counted together, so one comparison afterwards shows whether either of them
    // shrank.
    const size_t before = fields.size() + m_extensions.size();
    fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == field; }),
                 fields.end());
    m_extensions.erase(std::remove_if(m_extensions.begin(), m_extensions.end(),
                                      [&](const ExtensionDef& e) {
                                          // The extendee is stored as written and may be relative,
                                          // so it is resolved from the extension's own scope
                                          // before comparing. An extension of the same name on
                                          // another type is kept.
                                          bool isEnum = false, found = false;
                                          return e.field.name == field &&
                                                 resolve(e.extendee, e.field.scope, isEnum, found) == full && found;
                                      }),
                       m_extensions.end());
    const bool removed = fields.size() + m_extensions.size() != before;
    if (removed) ++m_version;
    return removed;
}

const MessageDef* Db::message(const std::string& fullName) const {
    auto it = m_messages.find(fullName);
    return it == m_messages.end() ? nullptr : &it->second;
}

const EnumDef* Db::enumeration(const std::string& fullName) const {
    auto it = m_enums.find(fullName);
    return it == m_enums.end() ? nullptr : &it->second;
}

// Finds the full name a reference means, trying the innermost scope first. "Foo" in scope ".a.b.M"
// is tried as ".a.b.M.Foo", ".a.b.Foo", ".a.Foo" and ".Foo". When nothing matches, `found` is
// false and `isEnum` is left as the caller set it.
std::string Db::resolve(const std::string& name, const std::string& scope, bool& isEnum, bool& found) const {
    const auto lookup = [&](const std::string& candidate) {
        if (m_messages.count(candidate)) return isEnum = false, found = true;
        if (m_enums.count(candidate)) return isEnum = true, found = true;
        return false;
    };
    found = false;
    if (name.empty()) return name;
    // A leading dot means the name is already absolute, so no outer scopes are tried.
    if (name.front() == '.') {
        lookup(name);
        return name;
    }
    std::string s = scope;
    while (true) {
        const std::string candidate = s + "." + name;
        if (lookup(candidate)) return candidate;
        if (s.empty()) return "." + name;
        const size_t dot = s.rfind('.');
        // Cuts the last component; ".a" becomes "", which leaves one last try at the top level.
        s.resize(dot == std::string::npos ? 0 : dot);
    }
}

// ---------------------------------------------------------------------------------------------------
// Compiled
// ---------------------------------------------------------------------------------------------------

const FieldInfo* MsgInfo::findSparse(uint32_t number) const {
    // Needs `sparse` ordered by number, which holds because Compiled::message fills it from the
    // sorted field list.
    auto it = std::lower_bound(sparse.begin(), sparse.end(), number,
                               [](const std::pair<uint32_t, int32_t>& e, uint32_t n) { return e.first < n; });
    if (it == sparse.end() || it->first != number) return nullptr;
    return &fields[static_cast<size_t>(it->second)];
}

const std::string* EnumInfo::nameOf(int32_t v) const {
    auto it = std::lower_bound(byNumber.begin(), byNumber.end(), v,
                               [](const std::pair<int32_t, uint32_t>& e, int32_t n) { return e.first < n; });
    if (it == byNumber.end() || it->first != v) return nullptr;
    return &values[it->second].first;
}

// A linear search over all declared names, so each alias of a number is accepted, while nameOf
// returns just one of them.
bool EnumInfo::numberOf(std::string_view name, int32_t& v) const {
    for (const auto& [n, number] : values)
        if (n == name) return v = number, true;
    return false;
}

// Compiles an enum once and returns the cached copy from then on. The EnumInfo lives behind a
// unique_ptr, so pointers to it survive growth of the map.
EnumInfo* Compiled::enumeration(const std::string& name) {
    if (auto it = m_enums.find(name); it != m_enums.end()) return it->second.get();
    const EnumDef* def = m_db.enumeration(name);
    if (!def) return nullptr;
    auto e = std::make_unique<EnumInfo>();
    e->fullName = def->name;
    // Enums count down from -1 and messages count up from 1, so an index tells the kind and 0 is
    // neither.
    e->index = -static_cast<int>(m_enums.size()) - 1;
    e->values = def->values;
    for (uint32_t i = 0; i < e->values.size(); ++i) e->byNumber.emplace_back(e->values[i].second, i);
    // Sorted by number, and among equal numbers the last declared name is kept.
    std::stable_sort(e->byNumber.begin(), e->byNumber.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int32_t, uint32_t>> unique;
    // With A = 1 and B = 1, the stable sort keeps A before B and B overwrites it, so nameOf(1)
    // gives "B".
    for (const auto& entry : e->byNumber) {
        if (!unique.empty() && unique.back().first == entry.first)
            unique.back() = entry;
        else
            unique.push_back(entry);
    }
    e->byNumber.swap(unique);
    EnumInfo* out = e.get();
    m_enums.emplace(name, std::move(e));
    m_freshEnums.push_back(out);
    return out;
}

void Compiled::compileField(MsgInfo& mi, const FieldDef& fd, bool proto3, std::vector<const MessageDef*>& todo) {
    FieldInfo f;
    f.name = fd.name;
    f.fullName = mi.fullName + "." + fd.name;
    f.number = static_cast<uint32_t>(fd.number);
    f.label = fd.label;
    f.repeated = fd.label == kRepeated;
    int type = fd.type;
    if (!fd.typeName.empty() &&
        (type == 0 || type == FT::TYPE_MESSAGE || type == FT::TYPE_ENUM || type == FT::TYPE_GROUP)) {
        bool isEnum = false, found = false;
        f.typeName = m_db.resolve(fd.typeName, fd.scope, isEnum, found);
        if (!found) f.typeName = fd.typeName;  // shown as written while it is not loaded
        if (found && type == 0) type = isEnum ? FT::TYPE_ENUM : FT::TYPE_MESSAGE;
        if (found && isEnum != (type == FT::TYPE_ENUM)) found = false;  // names the wrong kind
        if (type == FT::TYPE_ENUM) {
            // An enum that is not loaded does not make the field unresolved: its numbers can still
            // be read and written, only without names.
            f.enumType = found ? enumeration(f.typeName) : nullptr;
        } else if (found && isComposite(type)) {
            const MessageDef* sub = m_db.message(f.typeName);
            // A type that refers to itself is already in m_infos at this point, so recursive
            // messages do not queue themselves again.
            if (!m_infos.count(f.typeName) && std::find(todo.begin(), todo.end(), sub) == todo.end())
                todo.push_back(sub);
        }
        // A message type that is not loaded (or was cleared): the field is left out both ways.
        if (type == 0 || (!found && isComposite(type))) {
            f.unresolved = true;
            type = FT::TYPE_BYTES;  // never read or written; a wire type must still be named
        }
    }
    if (type == 0) {
        f.unresolved = true;
        type = FT::TYPE_BYTES;
    }
    f.type = static_cast<FT::Type>(type);
    f.wire = wireOf(type);
    f.wireTag = (f.number << 3) | f.wire;
    uint64_t tag = f.wireTag;
    // Stores the tag as a ready varint, low seven bits first. Field 1000 as a varint has the tag
    // 1000 << 3 = 8000, which becomes the bytes C0 3E.
    do {
        f.tag[f.tagLen++] = static_cast<char>((tag & 0x7f) | (tag >= 0x80 ? 0x80 : 0));
        tag >>= 7;
    } while (tag);
    const bool scalarNumeric = !isComposite(type) && type != FT::TYPE_STRING && type != FT::TYPE_BYTES;
    // Strings, bytes and messages cannot be packed. An explicit option decides; without one,
    // proto3 packs and proto2 does not.
    f.packed = f.repeated && scalarNumeric && (fd.packed == 1 || (fd.packed == -1 && proto3));
    // An index outside the message's oneof list is treated as no oneof, because message() later
    // uses it as a subscript.
    f.oneofDecl = fd.oneof >= 0 && fd.oneof < static_cast<int>(mi.oneofs.size()) ? fd.oneof : -1;
    // A proto3 optional field is the only member of its synthetic oneof "_name", which names it too.
    f.oneof = f.oneofDecl;
    // Such a field cannot tell unset from zero. A proto3 optional field is excluded through its
    // synthetic oneof.
    f.implicitPresence = proto3 && !f.repeated && !isComposite(type) && f.oneofDecl < 0;
    f.proto3 = proto3;
    // The implied default: zero, empty, false; for an enum, proto3's value 0 (its name when it has one),
    // proto2's first value.
    if (f.type == FT::TYPE_ENUM && f.enumType && !f.enumType->values.empty()) {
        if (proto3) {
            if (const std::string* zero = f.enumType->nameOf(0)) {
                f.def.s = *zero;
                f.def.enumNamed = true;
            }
        } else {
            f.def.s = f.enumType->values.front().first;
            f.def.e = f.enumType->values.front().second;
            f.def.enumNamed = true;
        }
    }
    f.hasDefaultText = fd.hasDefault;
    f.defaultText = fd.defaultText;
    // Under proto3 the text is kept but has no effect on the value.
    if (fd.hasDefault && !proto3) {
        DefaultValue declared = f.def;
        if (parseDefault(f, fd.defaultText, declared)) {  // text that does not fit the type is ignored
            f.def = std::move(declared);
            f.hasDeclaredDefault = true;
        }
    }
    mi.fields.push_back(std::move(f));
}

// Registers an empty MsgInfo before its fields are compiled, so that references back to it find
// it. Its index is its position in m_byIndex plus one, as both containers grow together.
MsgInfo* Compiled::build(const MessageDef& def) {
    auto owned = std::make_unique<MsgInfo>();
    MsgInfo* mi = owned.get();
    mi->fullName = def.name;
    mi->proto3 = def.proto3;
    mi->index = static_cast<int>(m_infos.size()) + 1;
    mi->oneofs = def.oneofs;
    m_infos.emplace(def.name, std::move(owned));
    m_byIndex.push_back(mi);
    return mi;
}

MsgInfo* Compiled::message(const std::string& name) {
    // m_fresh lists only what the latest call compiled, so it is emptied even when the answer
    // comes from the cache.
    m_fresh.clear();
    if (auto it = m_infos.find(name); it != m_infos.end()) return it->second.get();
    const MessageDef* root = m_db.message(name);
    if (!root) return nullptr;
    // Compile the whole closure of reachable types now, so that encoding and decoding never allocate.
    std::vector<const MessageDef*> todo{root};
    // Remembers what this call created, because the passes below must not give slots a second time
    // to types built earlier.
    std::vector<std::pair<MsgInfo*, const MessageDef*>> built;
    while (!todo.empty()) {
        const MessageDef* def = todo.back();
        todo.pop_back();
        if (m_infos.count(def->name)) continue;
        MsgInfo* mi = build(*def);
        built.emplace_back(mi, def);
        for (const FieldDef& fd : def->fields) compileField(*mi, fd, def->proto3, todo);
        // Extensions come after the message's own fields, so on a shared number the own field wins
        // below. They are compiled with proto2 rules whatever the message uses.
        for (const ExtensionDef& ext : m_db.extensions()) {
            bool isEnum = false, found = false;
            if (m_db.resolve(ext.extendee, ext.field.scope, isEnum, found) == def->name && found && !isEnum)
                compileField(*mi, ext.field, false, todo);
        }
    }
    // Runs once the whole closure exists, since a field's `sub` may point to a type built after
    // its own. Sorting comes first because the indexes, the tables and the map check depend on it.
    for (auto& [mi, def] : built) {
        std::stable_sort(mi->fields.begin(), mi->fields.end(),
                         [](const FieldInfo& a, const FieldInfo& b) { return a.number < b.number; });
        // One field per number: the first declared keeps it.
        mi->fields.erase(std::unique(mi->fields.begin(), mi->fields.end(),
                                     [](const FieldInfo& a, const FieldInfo& b) { return a.number == b.number; }),
                         mi->fields.end());
        uint32_t maxDense = 0;
        for (size_t i = 0; i < mi->fields.size(); ++i) {
            FieldInfo& f = mi->fields[i];
            f.index = static_cast<int>(i);
            f.slot = m_nextSlot++;
            if (isComposite(f.type) && !f.unresolved) {
                auto it = m_infos.find(f.typeName);
                if (it != m_infos.end()) f.sub = it->second.get();
            }
            if (f.number < kDenseLimit) maxDense = std::max(maxDense, f.number);
            // Bit i marks field i as one that may get a default: resolved and outside any oneof.
            // The bound on i matters because shifting a 64-bit value by 64 or more is undefined.
            if (f.oneofDecl < 0 && !f.unresolved) mi->defaultable |= i < 64 ? uint64_t{1} << i : 0;
        }
        if (mi->fields.size() > 64) mi->defaultable = ~uint64_t{0};  // the rest are looked up
        mi->isMap = def->mapEntry;
        // Entries hold index + 1, so 0 means no such field. Fields 1, 5 and 2000 give six dense
        // entries with dense[1] = 1 and dense[5] = 2, while sparse holds {2000, 2}.
        mi->dense.assign(mi->fields.empty() ? 0 : maxDense + 1, 0);
        for (size_t i = 0; i < mi->fields.size(); ++i) {
            const uint32_t n = mi->fields[i].number;
            if (mi->fields[i].unresolved) continue;  // read as an unknown field
            if (n < kDenseLimit)
                mi->dense[n] = static_cast<int32_t>(i + 1);
            else
                mi->sparse.emplace_back(n, static_cast<int32_t>(i));
        }
        m_fresh.push_back(mi);
    }
    // Oneof name slots follow the field slots; fields of unresolved message types read as empty messages.
    for (auto& [mi, def] : built) {
        std::vector<int> oneofSlots;
        for (size_t i = 0; i < mi->oneofs.size(); ++i) oneofSlots.push_back(m_nextSlot++);
        for (FieldInfo& f : mi->fields) {
            if (f.oneof >= 0) f.oneofSlot = oneofSlots[static_cast<size_t>(f.oneof)];
            // Reached by a message or group field whose definition carried no type name at all; it
            // gets an empty type of its own.
            if (isComposite(f.type) && !f.sub && !f.unresolved) {
                auto empty = std::make_unique<MsgInfo>();
                empty->fullName = f.typeName;
                empty->index = static_cast<int>(m_infos.size()) + 1;
                f.sub = empty.get();
                m_byIndex.push_back(empty.get());
                // Full names begin with a dot, so the "?" keeps this key apart from them, and the
                // index makes it unique.
                m_infos.emplace("?" + f.typeName + "#" + std::to_string(empty->index), std::move(empty));
            }
            // A map is a repeated entry message of two fields, 1 key (no message) and 2 value.
            f.isMap = f.repeated && f.type == FT::TYPE_MESSAGE && f.sub && f.sub->isMap && f.sub->fields.size() == 2 &&
                      f.sub->fields[0].number == 1 && f.sub->fields[1].number == 2 &&
                      !isComposite(f.sub->fields[0].type);
        }
    }
    return m_infos.at(name).get();
}

}  // namespace rh::modules::pb
