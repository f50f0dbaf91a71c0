#include "modules/pb_schema.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace rh::modules::pb {

namespace {

// Field numbers below this are found through a direct table; larger ones by binary search.
constexpr uint32_t kDenseLimit = 1024;

class PoolErrors : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!text.empty()) text += "; ";
        text += filename;
        text += ": ";
        if (!element.empty()) {
            text += element;
            text += ": ";
        }
        text += message;
    }
    std::string text;
};

class ParseErrors : public gp::io::ErrorCollector {
public:
    explicit ParseErrors(const std::string& file) : m_file(file) {}
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        if (!text.empty()) text += "; ";
        text += m_file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
    std::string text;

private:
    const std::string& m_file;
};

WireType wireOf(gp::FieldDescriptor::Type t) {
    switch (t) {
        case gp::FieldDescriptor::TYPE_FIXED64:
        case gp::FieldDescriptor::TYPE_SFIXED64:
        case gp::FieldDescriptor::TYPE_DOUBLE:
            return kFixed64;
        case gp::FieldDescriptor::TYPE_FIXED32:
        case gp::FieldDescriptor::TYPE_SFIXED32:
        case gp::FieldDescriptor::TYPE_FLOAT:
            return kFixed32;
        case gp::FieldDescriptor::TYPE_STRING:
        case gp::FieldDescriptor::TYPE_BYTES:
        case gp::FieldDescriptor::TYPE_MESSAGE:
            return kLen;
        case gp::FieldDescriptor::TYPE_GROUP:
            return kStartGroup;
        default:
            return kVarint;
    }
}

}  // namespace

std::string_view stripDot(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

const FieldInfo* MsgInfo::findSparse(uint32_t number) const {
    auto it = std::lower_bound(sparse.begin(), sparse.end(), number,
                               [](const std::pair<uint32_t, int32_t>& e, uint32_t n) { return e.first < n; });
    if (it == sparse.end() || it->first != number) return nullptr;
    return &fields[static_cast<size_t>(it->second)];
}

Schema::Schema() : m_pool(std::make_unique<gp::DescriptorPool>()) {}
Schema::~Schema() = default;

namespace {

// Adds `file` and its imports to `scratch`, as copies.
bool copyInto(gp::DescriptorPool& scratch, const gp::FileDescriptor* file) {
    if (scratch.FindFileByName(file->name())) return true;
    for (int i = 0; i < file->dependency_count(); ++i)
        if (!copyInto(scratch, file->dependency(i))) return false;
    gp::FileDescriptorProto proto;
    file->CopyTo(&proto);
    PoolErrors quiet;
    return scratch.BuildFileCollectingErrors(proto, &quiet) != nullptr;
}

// True when `proto` describes the same file as `existing`. Parsed text names types as written
// ("base.Money") where a built file has resolved them (".base.Money"), so both are resolved first.
bool sameFile(const gp::DescriptorPool& pool, const gp::FileDescriptorProto& proto,
              const gp::FileDescriptor* existing) {
    gp::DescriptorPool scratch;
    for (const std::string& dep : proto.dependency()) {
        const gp::FileDescriptor* d = pool.FindFileByName(dep);
        if (!d || !copyInto(scratch, d)) return false;
    }
    PoolErrors quiet;
    const gp::FileDescriptor* built = scratch.BuildFileCollectingErrors(proto, &quiet);
    if (!built) return false;
    gp::FileDescriptorProto a, b;
    built->CopyTo(&a);
    existing->CopyTo(&b);
    return a.SerializeAsString() == b.SerializeAsString();
}

}  // namespace

bool Schema::buildFile(const gp::FileDescriptorProto& proto, std::string& err) {
    if (const gp::FileDescriptor* existing = m_pool->FindFileByName(proto.name())) {
        if (sameFile(*m_pool, proto, existing)) return true;  // loading a file again is harmless
        err = proto.name() + ": a different file of this name is already loaded";
        return false;
    }
    PoolErrors errors;
    const gp::FileDescriptor* file = m_pool->BuildFileCollectingErrors(proto, &errors);
    if (!file) {
        err = errors.text.empty() ? proto.name() + ": cannot be built" : errors.text;
        return false;
    }
    m_files.push_back(file);
    return true;
}

// Imports of Google's well-known types ("google/protobuf/timestamp.proto", ...) that were not loaded
// are taken from the copies compiled into libprotobuf.
bool Schema::ensureWellKnown(const std::string& name, std::string& err) {
    if (m_pool->FindFileByName(name)) return true;
    if (name.rfind("google/protobuf/", 0) != 0) return true;  // not ours to supply: the build reports it
    const gp::FileDescriptor* builtin = gp::DescriptorPool::generated_pool()->FindFileByName(name);
    if (!builtin) return true;
    gp::FileDescriptorProto proto;
    builtin->CopyTo(&proto);
    for (const std::string& dep : proto.dependency())
        if (!ensureWellKnown(dep, err)) return false;
    return buildFile(proto, err);
}

bool Schema::loadSet(std::string_view bytes, std::string& err) {
    gp::FileDescriptorSet set;
    if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        err = "not a serialised FileDescriptorSet";
        return false;
    }
    // Files may come in any order: build, pass after pass, every file whose imports are all present.
    std::vector<const gp::FileDescriptorProto*> pending;
    for (auto& f : *set.mutable_file()) {
        f.clear_source_code_info();  // not kept by the pool: it would make a reload look like a different file
        pending.push_back(&f);
    }
    while (!pending.empty()) {
        std::unordered_set<std::string> waiting;
        for (const auto* f : pending) waiting.insert(f->name());
        std::vector<const gp::FileDescriptorProto*> later;
        bool progress = false;
        for (const auto* f : pending) {
            const bool ready = std::none_of(f->dependency().begin(), f->dependency().end(), [&](const std::string& d) {
                return d != f->name() && waiting.count(d) && !m_pool->FindFileByName(d);
            });
            if (!ready) {
                later.push_back(f);
                continue;
            }
            for (const std::string& dep : f->dependency())
                if (!ensureWellKnown(dep, err)) return false;
            if (!buildFile(*f, err)) return false;
            waiting.erase(f->name());
            progress = true;
        }
        if (!progress) return buildFile(*later.front(), err);  // an import cycle: let the pool say why
        pending.swap(later);
    }
    return true;
}

bool Schema::loadProto(std::string_view text, const std::string& filename, std::string& err) {
    gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    ParseErrors errors(filename);
    gp::io::Tokenizer tokenizer(&input, &errors);
    gp::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    gp::FileDescriptorProto proto;
    if (!parser.Parse(&tokenizer, &proto) || !errors.text.empty()) {
        err = errors.text.empty() ? filename + ": cannot be parsed" : errors.text;
        return false;
    }
    proto.set_name(filename);
    proto.clear_source_code_info();  // not kept by the pool: it would make a reload look like a different file
    for (const std::string& dep : proto.dependency())
        if (!ensureWellKnown(dep, err)) return false;
    return buildFile(proto, err);
}

const gp::Descriptor* Schema::findMessage(std::string_view name) const {
    return m_pool->FindMessageTypeByName(std::string(stripDot(name)));
}

const gp::EnumDescriptor* Schema::findEnum(std::string_view name) const {
    return m_pool->FindEnumTypeByName(std::string(stripDot(name)));
}

MsgInfo* Schema::makeInfo(const gp::Descriptor* desc) {
    auto owned = std::make_unique<MsgInfo>();
    MsgInfo* mi = owned.get();
    mi->desc = desc;
    mi->fullName = "." + desc->full_name();
    mi->index = static_cast<int>(m_infos.size()) + 1;
    uint32_t maxDense = 0;
    for (int i = 0; i < desc->field_count(); ++i) {
        const gp::FieldDescriptor* fd = desc->field(i);
        FieldInfo f;
        f.fd = fd;
        f.name = fd->name();
        f.number = static_cast<uint32_t>(fd->number());
        f.slot = m_nextSlot++;
        f.index = i;
        f.type = fd->type();
        f.wire = wireOf(f.type);
        f.wireTag = (f.number << 3) | f.wire;  // field numbers have at most 29 bits
        uint64_t tag = f.wireTag;
        do {
            f.tag[f.tagLen++] = static_cast<char>((tag & 0x7f) | (tag >= 0x80 ? 0x80 : 0));
            tag >>= 7;
        } while (tag);
        f.repeated = fd->is_repeated();
        f.packed = fd->is_packed();
        f.isMap = fd->is_map();
        f.implicitPresence = !f.repeated && !fd->has_presence();
        f.enumType = fd->enum_type();
        const bool composite = f.type == gp::FieldDescriptor::TYPE_MESSAGE || f.type == gp::FieldDescriptor::TYPE_GROUP;
        if (!f.repeated && !composite && !fd->containing_oneof()) mi->hasDefaults = true;
        if (f.number < kDenseLimit) maxDense = std::max(maxDense, f.number);
        mi->fields.push_back(std::move(f));
    }
    mi->dense.assign(mi->fields.empty() ? 0 : maxDense + 1, 0);
    for (size_t i = 0; i < mi->fields.size(); ++i) {
        const uint32_t n = mi->fields[i].number;
        if (n < kDenseLimit)
            mi->dense[n] = static_cast<int32_t>(i + 1);
        else
            mi->sparse.emplace_back(n, static_cast<int32_t>(i));
    }
    std::sort(mi->sparse.begin(), mi->sparse.end());
    m_infos.emplace(desc, std::move(owned));
    return mi;
}

MsgInfo* Schema::info(const gp::Descriptor* desc) {
    if (auto it = m_infos.find(desc); it != m_infos.end()) return it->second.get();
    // Build the whole closure of reachable types now, so that encoding and decoding never allocate.
    std::vector<MsgInfo*> fresh;
    std::deque<const gp::Descriptor*> todo{desc};
    while (!todo.empty()) {
        const gp::Descriptor* d = todo.front();
        todo.pop_front();
        if (m_infos.count(d)) continue;
        MsgInfo* mi = makeInfo(d);
        fresh.push_back(mi);
        for (const FieldInfo& f : mi->fields)
            if (const gp::Descriptor* sub = f.fd->message_type(); sub && !m_infos.count(sub)) todo.push_back(sub);
    }
    for (MsgInfo* mi : fresh)
        for (FieldInfo& f : mi->fields)
            if (const gp::Descriptor* sub = f.fd->message_type()) f.sub = m_infos.at(sub).get();
    return m_infos.at(desc).get();
}

}  // namespace rh::modules::pb
