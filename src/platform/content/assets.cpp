// Sections: sprite sets - audio clips (WAV) - factories.
#include "platform/content/assets.h"

#include "platform/content/json.h"
#include "platform/engine/animator.h"
#include "platform/engine/mesh.h"
#include "platform/engine/font.h"

#include <algorithm>
#include <cstring>

namespace rh::content {

namespace {

// Turns the bytes of content files into engine objects: JSON descriptions become sprites, meshes
// and materials, and WAV files become clips whose samples can be read as floats.
// AssetFactories::withDefaults ties the decoders to resource types. Sprite assets take two steps:
// textureKeyOf names the texture they need, and readSprites later fetches that texture from the
// resolved dependencies and cuts it up. The JSON and WAV decoders here report malformed input by
// throwing through bad, with a text that names the offending field where there is one. Because bad
// does not return, code after a failed check can rely on the condition it tested.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error(what); }

// parseJson reports success as an empty string. Requiring an object at the top level matters to
// the callers, because FindMember may only be used on an object.
rapidjson::Document jsonObject(const Bytes& bytes) {
    rapidjson::Document doc;
    if (std::string error = parseJson(doc, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !error.empty())
        bad(error);
    if (!doc.IsObject()) bad("expected a JSON object");
    return doc;
}

// The count must match exactly, so a colour with three components is refused rather than padded.
// Integers pass IsNumber too, so [0, 0, 32, 32] is as good as [0.0, 0.0, 32.0, 32.0]. The place
// string prefixes the error so that the author of the file can find the entry.
std::vector<float> numbers(const rapidjson::Value& v, std::size_t count, const std::string& place) {
    if (!v.IsArray() || v.Size() != count) bad(place + ": expected " + std::to_string(count) + " numbers");
    std::vector<float> out;
    for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        if (!v[i].IsNumber()) bad(place + ": expected " + std::to_string(count) + " numbers");
        out.push_back(v[i].GetFloat());
    }
    return out;
}

// Gives the dependency step its key without needing the texture itself. The sprites are not looked
// at here; readSprites parses the same bytes again once the texture is available.
std::string textureKeyOf(const Bytes& bytes) {
    auto doc = jsonObject(bytes);
    auto it = doc.FindMember("texture");
    if (it == doc.MemberEnd() || !it->value.IsString()) bad("\"texture\": expected a texture key");
    return it->value.GetString();
}

// Sprites of an atlas or sprite asset, cut from its texture.
std::vector<std::shared_ptr<Sprite>> readSprites(const Bytes& bytes, const AssetDependencies& deps) {
    auto doc = jsonObject(bytes);
    // Relies on textureKeyOf having accepted the same bytes: that is where a missing or non-string
    // key is rejected, while operator[] here expects the member to exist.
    const std::string key = doc["texture"].GetString();
    // The cast gives null for an object of another type as well as for a null dependency, so both
    // end in the same error.
    auto texture = std::dynamic_pointer_cast<Texture2D>(deps.get(key));
    if (!texture) bad("\"texture\": '" + key + "' is not a texture");
    auto list = doc.FindMember("sprites");
    if (list == doc.MemberEnd() || !list->value.IsArray()) bad("\"sprites\": expected an array");
    std::vector<std::shared_ptr<Sprite>> out;
    for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
        const std::string place = "sprites[" + std::to_string(i) + "]";
        const auto& s = list->value[i];
        if (!s.IsObject() || !s.HasMember("name") || !s["name"].IsString())
            bad(place + ": expected {\"name\", \"rect\"}");
        if (!s.HasMember("rect")) bad(place + ": missing \"rect\"");
        auto r = numbers(s["rect"], 4, place + ".rect");
        engine::Rect rect(r[0], r[1], r[2], r[3]);
        // Touching the edge is allowed, crossing it is not. On a texture 256 wide, x 192 with
        // width 64 ends at 256 and passes, while x 200 ends at 264 and fails. Empty rectangles are
        // refused as well.
        if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
            rect.x + rect.width > static_cast<float>(texture->width()) ||
            rect.y + rect.height > static_cast<float>(texture->height()))
            bad(place + ".rect: outside the texture");
        // The pivot, border and pixels per unit are optional and start from their defaults. A
        // field that is present but malformed is an error and does not fall back to the default.
        engine::Vector2 pivot(0.5f, 0.5f);
        if (s.HasMember("pivot")) {
            auto p = numbers(s["pivot"], 2, place + ".pivot");
            pivot = {p[0], p[1]};
        }
        engine::Vector4 border;
        if (s.HasMember("border")) {
            auto b = numbers(s["border"], 4, place + ".border");
            // Elements 0 and 2 share the width, 1 and 3 the height, so opposite borders may meet
            // but not overlap. For a rectangle 32 wide, 16 and 16 pass, while 20 and 16 add up to
            // 36 and fail.
            if (b[0] < 0 || b[1] < 0 || b[2] < 0 || b[3] < 0 || b[0] + b[2] > rect.width || b[1] + b[3] > rect.height)
                bad(place + ".border: outside the rectangle");
            border = {b[0], b[1], b[2], b[3]};
        }
        float ppu = Sprite::kPixelsPerUnit;
        if (s.HasMember("pixelsPerUnit")) {
            // The type is tested first because GetFloat needs a number. Zero is refused along with
            // negative values.
            if (!s["pixelsPerUnit"].IsNumber() || !(s["pixelsPerUnit"].GetFloat() > 0))
                bad(place + ".pixelsPerUnit: expected a positive number");
            ppu = s["pixelsPerUnit"].GetFloat();
        }
        out.push_back(std::make_shared<Sprite>(s["name"].GetString(), texture, rect, pivot, ppu, border));
    }
    return out;
}

// Assembles the value byte by byte, so it works at any alignment and on any host byte order. The
// bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. The top byte is widened to unsigned before
// the shift because a value of 128 or more would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// ---- audio clips

AudioClip::AudioClip(std::string name, Format format, std::vector<std::uint8_t> data)
    : engine::AudioClipBase(std::move(name)), m_format(format), m_data(std::move(data)) {}

// Makes a silent 16-bit clip: the buffer is zero-filled and zero is the midpoint of signed
// samples. The samples argument counts frames, so 1000 samples in 2 channels take 1000 * 2 * 2 =
// 4000 bytes. Wrong arguments throw std::invalid_argument, unlike the file decoders.
std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int samples, int channels, int frequency, bool) {
    if (samples <= 0 || channels <= 0 || frequency <= 0)
        throw std::invalid_argument("AudioClip.Create: samples, channels and frequency must be positive");
    Format f{channels, frequency, 16, 2 * channels, false};
    return std::make_shared<AudioClip>(std::move(name), f,
                                       std::vector<std::uint8_t>(static_cast<std::size_t>(samples) * 2u * channels));
}

// Channels are interleaved within a frame. In 16-bit stereo a block is 4 bytes, so frame 10,
// channel 1 starts at 10 * 4 + 1 * 2 = 42. A frame or channel out of range reads as silence
// instead of failing.
float AudioClip::sample(int frame, int channel) const {
    if (frame < 0 || frame >= samples() || channel < 0 || channel >= m_format.channels) return 0;
    const std::size_t at = static_cast<std::size_t>(frame) * static_cast<std::size_t>(m_format.blockAlign) +
                           static_cast<std::size_t>(channel) * static_cast<std::size_t>(m_format.bitsPerSample / 8);
    // A clip built from fields that disagree (decodeWav refuses such files) reads silence, never past its data.
    if (at + static_cast<std::size_t>(std::max(m_format.bitsPerSample / 8, 1)) > m_data.size()) return 0;
    const std::uint8_t* p = m_data.data() + at;
    if (m_format.isFloat && m_format.bitsPerSample == 32) {
        float v;
        // Copied rather than read through a cast pointer, as the byte buffer promises no float
        // alignment at this offset. Float samples are returned as stored, without scaling or
        // clamping.
        std::memcpy(&v, p, 4);
        return v;
    }
    switch (m_format.bitsPerSample) {
        // 8-bit WAV samples are unsigned with silence at 128, unlike the wider sizes: 0 gives -1,
        // 128 gives 0 and 255 gives about 0.992.
        case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        // The cast to int16_t restores the sign before scaling: 0x8000 becomes -32768 and so -1,
        // while 0x7FFF gives just under 1.
        case 16: return static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
        case 24: {
            // The three bytes go into the upper part of the int so that the shift back down
            // extends the sign. FF FF FF becomes 0xFFFFFF00 and then -1; assembled in the low bits
            // it would read as 16777215.
            int32_t v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (p[2] << 24)) >> 8;
            return static_cast<float>(v) / 8388608.0f;
        }
        case 32: return static_cast<float>(static_cast<int32_t>(le32(p))) / 2147483648.0f;
        default: return 0;
    }
}

// Walks the chunks in file order, skips the kinds it does not know, and returns at the first data
// chunk, so whatever follows that chunk is not examined.
std::shared_ptr<AudioClip> AudioClip::decodeWav(const Bytes& wav, std::string name) {
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        bad("not a RIFF/WAVE file");
    Format fmt;
    bool haveFmt = false;
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        const std::uint8_t* chunk = wav.data() + pos;
        const std::uint32_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        // The loop condition guarantees that body is at most wav.size(), so the subtraction cannot
        // wrap. Comparing against the remainder also avoids adding an untrusted size to an offset.
        if (size > wav.size() - body)
            bad(std::string("WAVE chunk '") + std::string(reinterpret_cast<const char*>(chunk), 4) +
                "' runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below occupy the first 16 bytes of the body. Longer fmt chunks are
            // accepted and their extra bytes skipped.
            if (size < 16) bad("WAVE fmt chunk too short");
            const std::uint16_t tag = le16(wav.data() + body);
            fmt.channels = le16(wav.data() + body + 2);
            // A rate too large for int turns negative in this cast and is then caught by the check
            // for values of zero or less.
            fmt.frequency = static_cast<int>(le32(wav.data() + body + 4));
            fmt.blockAlign = le16(wav.data() + body + 12);
            fmt.bitsPerSample = le16(wav.data() + body + 14);
            fmt.isFloat = tag == 3;
            if (tag != 1 && tag != 3) bad("WAVE format " + std::to_string(tag) + " is not PCM or float");
            if (fmt.channels <= 0 || fmt.frequency <= 0 || fmt.blockAlign <= 0) bad("WAVE fmt chunk has zero fields");
            // The samples are read by these fields: they must agree, or a frame would reach past its block.
            const bool sizeKnown = fmt.isFloat ? fmt.bitsPerSample == 32
                                               : (fmt.bitsPerSample == 8 || fmt.bitsPerSample == 16 ||
                                                  fmt.bitsPerSample == 24 || fmt.bitsPerSample == 32);
            if (!sizeKnown) bad("WAVE sample size of " + std::to_string(fmt.bitsPerSample) + " bits is not supported");
            // 16-bit stereo must therefore have a block size of 4. Mono 24-bit samples padded to 4
            // bytes are refused, because sample() steps by 3 bytes per channel.
            if (fmt.blockAlign != fmt.channels * (fmt.bitsPerSample / 8))
                bad("WAVE fmt chunk is inconsistent: block size " + std::to_string(fmt.blockAlign) + " for " +
                    std::to_string(fmt.channels) + " channels of " + std::to_string(fmt.bitsPerSample) + " bits");
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples cannot be interpreted without the format, so the fmt chunk has to come
            // first.
            if (!haveFmt) bad("WAVE data chunk before the fmt chunk");
            std::vector<std::uint8_t> data(wav.begin() + static_cast<std::ptrdiff_t>(body),
                                           wav.begin() + static_cast<std::ptrdiff_t>(body + size));
            return std::make_shared<AudioClip>(std::move(name), fmt, std::move(data));
        }
        // A chunk with its body at 44 and a size of 5 is followed by one pad byte, so the next
        // header is looked for at 50.
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    bad("WAVE file without a data chunk");
}

// ---- meshes

// {"vertices": [[x, y, z], ...], "uv": [[u, v], ...], "triangles": [i, ...], "colors": [[r, g, b, a], ...]};
// all but the vertices optional. Triangle indices must name vertices.
std::shared_ptr<engine::Mesh> decodeMesh(const Bytes& bytes, std::string name) {
    auto doc = jsonObject(bytes);
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->setName(std::move(name));
    // Returns null only for an absent optional member. A member that is present but not an array
    // is an error even when it is optional.
    auto list = [&doc](const char* key, bool required) -> const rapidjson::Value* {
        auto it = doc.FindMember(key);
        if (it == doc.MemberEnd()) {
            if (required) bad(std::string("mesh: missing \"") + key + "\"");
            return nullptr;
        }
        if (!it->value.IsArray()) bad(std::string("mesh: \"") + key + "\": expected an array");
        return &it->value;
    };
    // Cannot be null, since a missing required list throws. The vertices are read before the
    // triangles because the index check below needs their final count.
    const rapidjson::Value* v = list("vertices", true);
    for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
        auto n = numbers((*v)[i], 3, "mesh: vertices[" + std::to_string(i) + "]");
        mesh->vertices.push_back({n[0], n[1], n[2]});
    }
    if (const rapidjson::Value* uv = list("uv", false))
        for (rapidjson::SizeType i = 0; i < uv->Size(); ++i) {
            auto n = numbers((*uv)[i], 2, "mesh: uv[" + std::to_string(i) + "]");
            mesh->uv.push_back({n[0], n[1]});
        }
    if (const rapidjson::Value* c = list("colors", false))
        for (rapidjson::SizeType i = 0; i < c->Size(); ++i) {
            auto n = numbers((*c)[i], 4, "mesh: colors[" + std::to_string(i) + "]");
            mesh->colors.push_back({n[0], n[1], n[2], n[3]});
        }
    if (const rapidjson::Value* t = list("triangles", false)) {
        if (t->Size() % 3 != 0) bad("mesh: \"triangles\": expected three indices per triangle");
        for (rapidjson::SizeType i = 0; i < t->Size(); ++i) {
            const auto& x = (*t)[i];
            // IsInt also refuses 2.0 and numbers too large for int. The sign is tested before the
            // conversion to size_t, where a negative index would turn into a huge one. With 4
            // vertices the valid indices are 0 to 3.
            if (!x.IsInt() || x.GetInt() < 0 || static_cast<std::size_t>(x.GetInt()) >= mesh->vertices.size())
                bad("mesh: triangles[" + std::to_string(i) + "]: expected a vertex index");
            mesh->triangles.push_back(x.GetInt());
        }
    }
    return mesh;
}

// ---- factories

std::string assetNameOf(const Location& loc) {
    // The directory is cut before the extension, so a dot in a folder name does no harm:
    // "v1.2/coin" gives "coin". Only the last extension goes, so "ui/coin.big.png" gives
    // "coin.big", and a name that starts with its only dot, such as ".png", is kept whole.
    std::string id = loc.internalId;
    if (auto slash = id.find_last_of('/'); slash != std::string::npos) id = id.substr(slash + 1);
    if (auto dot = id.find_last_of('.'); dot != std::string::npos && dot > 0) id = id.substr(0, dot);
    return id;
}

// Each entry holds up to three functions: one listing the asset keys it depends on (null when
// there are none), one building the object from bytes, and one refilling an existing object in
// place. Only textures and audio clips have the third. Results are cast to engine::Object so that
// all builders share one signature.
AssetFactories AssetFactories::withDefaults() {
    AssetFactories f;
    f.set(ResourceType::Texture,
          {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
               return std::static_pointer_cast<engine::Object>(Texture2D::decodeImage(b, assetNameOf(l)));
           },
           [](engine::Object& o, const Bytes& b) {
               // An object of another type gives false instead of being touched.
               auto* t = dynamic_cast<Texture2D*>(&o);
               return t && t->LoadImage(b);
           }});
    f.set(ResourceType::AnimatorController,
          {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
               return std::static_pointer_cast<engine::Object>(engine::AnimatorController::FromJson(
                   std::string(reinterpret_cast<const char*>(b.data()), b.size()), assetNameOf(l)));
           }});
    f.set(ResourceType::AudioClip,
          {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
               return std::static_pointer_cast<engine::Object>(AudioClip::decodeWav(b, assetNameOf(l)));
           },
           [](engine::Object& o, const Bytes& b) {
               auto* clip = dynamic_cast<AudioClip*>(&o);
               if (!clip) return false;
               // This path reports failure as false, while decodeWav throws, so exceptions are
               // converted here. The new file is decoded completely before takeSamplesOf is
               // called, so a malformed one leaves the existing clip as it was.
               try {
                   clip->takeSamplesOf(*AudioClip::decodeWav(b, clip->name()));
               } catch (const std::exception&) {
                   return false;
               }
               return true;
           }});
    f.set(ResourceType::Material, {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
                                       // Both fields are optional, so an empty object gives a
                                       // white material with the "default" shader. A colour, when
                                       // given, needs all four components, alpha included.
                                       auto doc = jsonObject(b);
                                       std::string shader = "default";
                                       engine::Color color = engine::Color::white();
                                       if (auto it = doc.FindMember("shader"); it != doc.MemberEnd()) {
                                           if (!it->value.IsString()) bad("\"shader\": expected a string");
                                           shader = it->value.GetString();
                                       }
                                       if (auto it = doc.FindMember("color"); it != doc.MemberEnd()) {
                                           auto c = numbers(it->value, 4, "\"color\"");
                                           color = {c[0], c[1], c[2], c[3]};
                                       }
                                       return std::static_pointer_cast<engine::Object>(
                                           std::make_shared<Material>(assetNameOf(l), shader, color));
                                   }});
    f.set(ResourceType::Mesh, {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
                                   return std::static_pointer_cast<engine::Object>(decodeMesh(b, assetNameOf(l)));
                               }});
    f.set(ResourceType::Font, {nullptr, [](const Bytes& b, const Location& l, const AssetDependencies&) {
                                   // Checked before the Font is constructed, so bytes of another
                                   // kind fail with a clear message at load time.
                                   if (!engine::Font::looksLikeFont(b)) bad("not a TrueType or OpenType font file");
                                   return std::static_pointer_cast<engine::Object>(
                                       std::make_shared<engine::Font>(assetNameOf(l), b));
                               }});
    // Shared by both sprite types. It reports the same "texture" member that readSprites later
    // looks up in the dependencies, so the two must keep using the same key.
    auto textureDependency = [](const Bytes& b, const Location&) { return std::vector<std::string>{textureKeyOf(b)}; };
    f.set(ResourceType::SpriteAtlas,
          {textureDependency, [](const Bytes& b, const Location& l, const AssetDependencies& d) {
               return std::static_pointer_cast<engine::Object>(
                   std::make_shared<SpriteAtlas>(assetNameOf(l), readSprites(b, d)));
           }});
    // Reads the same JSON layout as the atlas; only the class that receives the sprites differs.
    f.set(ResourceType::SpriteAsset,
          {textureDependency, [](const Bytes& b, const Location& l, const AssetDependencies& d) {
               return std::static_pointer_cast<engine::Object>(
                   std::make_shared<SpriteAsset>(assetNameOf(l), readSprites(b, d)));
           }});
    return f;
}

}  // namespace rh::content
