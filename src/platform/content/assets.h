#pragma once
// The asset kinds the content layer loads itself, and the factory registry that turns bundle bytes into
// engine objects.
//
// Formats (one entry of a bundle each):
//   Texture      a PNG or JPEG file, decoded to RGBA8 rows, top row first.
//   AudioClip    a RIFF/WAVE file with PCM (format 1) or float (format 3) samples; the length comes from
//                the header: data bytes / block align / sample rate.
//   Material     JSON {"shader": "default" | "gray" | NAME, "color": [r, g, b, a]}; both optional.
//   SpriteAtlas  JSON {"texture": TEXTURE KEY, "sprites": [{"name": N, "rect": [x, y, w, h],
//   SpriteAsset       "pivot": [px, py], "border": [l, b, r, t], "pixelsPerUnit": PPU}, ...]}; rects in
//                texture pixels (y up from the bottom row); pivot (default 0.5, 0.5), border (default 0:
//                the pixels a sliced image keeps unscaled) and pixelsPerUnit (default 100) optional. A SpriteAsset's sprites are addressed by index, as rich-text
//                <sprite=N> tags do. The texture is loaded by key as a dependency.
//   AnimatorController  the animator controller JSON of platform/engine/animator.h.
//   Font         a TrueType or OpenType file (.ttf, .otf, .ttc), kept as its bytes (platform/engine/font.h).
// DataAsset has no built-in factory: the host registers its own class; SkeletonData is the skeletal layer's.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/content/catalog.h"
#include "platform/engine/audio.h"
#include "platform/engine/math.h"
#include "platform/engine/material.h"
#include "platform/engine/mesh.h"
#include "platform/engine/object.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"

namespace rh::content {

using Bytes = std::vector<std::uint8_t>;

// The drawing assets are engine classes; the content layer loads them.
using engine::Material;
using engine::Sprite;
using engine::SpriteAsset;
using engine::SpriteAtlas;
using engine::Texture2D;

// A mesh asset (JSON): {"vertices": [[x, y, z], ...], "uv": [[u, v], ...], "triangles": [i, ...],
// "colors": [[r, g, b, a], ...]}, all but the vertices optional. Throws std::runtime_error naming the fault.
std::shared_ptr<engine::Mesh> decodeMesh(const Bytes& bytes, std::string name);

class AudioClip : public engine::AudioClipBase {
public:
    struct Format {
        int channels = 0;
        int frequency = 0;  // samples per second
        int bitsPerSample = 0;
        int blockAlign = 0;
        bool isFloat = false;
    };
    AudioClip(std::string name, Format format, std::vector<std::uint8_t> data);
    const char* typeName() const override { return "AudioClip"; }
    int channels() const override { return m_format.channels; }
    int frequency() const override { return m_format.frequency; }
    int bitsPerSample() const { return m_format.bitsPerSample; }
    int samples() const override {
        return static_cast<int>(m_data.size() / static_cast<std::size_t>(m_format.blockAlign));
    }
    float length() const override { return static_cast<float>(samples()) / static_cast<float>(m_format.frequency); }
    float sample(int frame, int channel) const override;
    const std::vector<std::uint8_t>& data() const { return m_data; }
    // Takes the format and samples of `other` (a clip edited while the game runs: whoever holds this one
    // plays the new sound; a playing source's time goes on against the new length).
    void takeSamplesOf(AudioClip& other) {
        m_format = other.m_format;
        m_data.swap(other.m_data);
    }

    // Throws std::runtime_error for a malformed WAVE file.
    static std::shared_ptr<AudioClip> decodeWav(const Bytes& wav, std::string name);
    // A silent 16-bit clip of `samples` frames (what scripts make with AudioClip.Create). `stream` is kept
    // for the signature scripts use and changes nothing. Throws std::invalid_argument for a non-positive
    // count, channel count or frequency.
    static std::shared_ptr<AudioClip> Create(std::string name, int samples, int channels, int frequency, bool stream);

private:
    Format m_format;
    std::vector<std::uint8_t> m_data;
};

// Assets another asset needed, by key, loaded before its factory runs.
class AssetDependencies {
public:
    void add(std::string key, std::shared_ptr<engine::Object> obj) { m_byKey[std::move(key)] = std::move(obj); }
    std::shared_ptr<engine::Object> get(const std::string& key) const {
        auto it = m_byKey.find(key);
        return it == m_byKey.end() ? nullptr : it->second;
    }
    const std::map<std::string, std::shared_ptr<engine::Object>>& all() const { return m_byKey; }

private:
    std::map<std::string, std::shared_ptr<engine::Object>> m_byKey;
};

struct AssetFactory {
    // Keys of other assets this one needs (may be empty). Throws std::runtime_error for bad bytes.
    std::function<std::vector<std::string>(const Bytes&, const Location&)> dependencies;
    // Builds the object. Throws std::runtime_error for bad bytes; the message is reported with the
    // asset's internal id.
    std::function<std::shared_ptr<engine::Object>(const Bytes&, const Location&, const AssetDependencies&)> create;
    // Optional: makes a decoded object what the new bytes decode to, in place, so that whoever holds it
    // sees the change (an asset edited while the game runs). False: the bytes do not decode; it is as it was.
    std::function<bool(engine::Object&, const Bytes&)> update{};
};

// Resource type -> factory. The host fills DataAsset (its own class) and may replace any other.
class AssetFactories {
public:
    // Texture, AudioClip, Material, SpriteAtlas and SpriteAsset; Template is added by the content system.
    static AssetFactories withDefaults();

    void set(ResourceType type, AssetFactory factory) { m_factories[type] = std::move(factory); }
    const AssetFactory* find(ResourceType type) const {
        auto it = m_factories.find(type);
        return it == m_factories.end() ? nullptr : &it->second;
    }

private:
    std::map<ResourceType, AssetFactory> m_factories;
};

// The name an asset object gets: the file name of its internal id without the extension.
std::string assetNameOf(const Location& loc);

}  // namespace rh::content
