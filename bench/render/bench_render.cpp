// The renderer against SDL2's own software renderer on the same scene, and the fill rate against memcpy.
//
//   sprites:  2,000 sprites (16 to 128 pixels, half with soft alpha, one in twenty rotated, some scaled)
//             into a 720 x 1280 frame, by our frame renderer (a scene of SpriteRenderers through the main
//             camera, including the walk over the scene) and by SDL_CreateSoftwareRenderer on a surface
//             (SDL_RenderCopyEx with alpha blending, the same rectangles and angles). Goal: ratio >= 1.
//             Both sides sample bilinearly (our textures' default; SDL_ScaleModeLinear on SDL's), so scaled
//             and rotated sprites are smooth.
//   text:     400 labels (Latin, Chinese and both mixed, 12 to 48 pixels, a few words to two lines each)
//             on a canvas, drawn per frame by our frame renderer (markup, line breaks, the face chain, glyph
//             coverage) and by SDL2_ttf (TTF_RenderUTF8_Blended of each label into a surface blitted onto
//             the frame), both with their glyph caches warm. SDL2_ttf draws with WenQuanYi Micro Hei alone
//             (it has no fallback, and that face holds Latin and CJK). Goal: ratio <= 1 (time).
//             Peak RSS after the text scene is reported (it runs first).
//   fill:     one full-frame rectangle, opaque and half transparent, by our rasteriser against memcpy of a
//             buffer of the same size (the physical bound); the fraction is memcpy time / fill time (an
//             opaque fill only writes, so it may pass 1).
// Also printed: peak RSS of this process after the sprite scene (one frame buffer, the textures, glyphs).
#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/medians.h"
#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/renderer.h"
#include "platform/engine/screen.h"
#include "platform/engine/sprite.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/render/font.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/raster.h"

namespace {

using namespace rh::engine;
constexpr int kW = 720, kH = 1280, kSprites = 2000;

struct SpriteSpec {
    int texture;
    float x, y;  // centre, screen pixels (y up)
    float scale;
    float angle;  // degrees, counter-clockwise
};

struct Scene {
    std::vector<std::shared_ptr<Texture2D>> textures;
    std::vector<SpriteSpec> sprites;
};

std::shared_ptr<Texture2D> makeTexture(int size, bool alpha, int seed) {
    auto t = std::make_shared<Texture2D>(size, size);
    const float r = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Color c((x * 7 + seed * 40) % 256 / 255.0f, (y * 5 + seed * 90) % 256 / 255.0f, (seed * 60) % 256 / 255.0f,
                    1);
            if (alpha) c.a = Mathf::Clamp01((r - std::hypot(x + 0.5f - r, y + 0.5f - r)) / 3.0f) * 0.8f;
            t->SetPixel(x, y, c);
        }
    return t;
}

const Scene& scene() {
    static Scene s = [] {
        Scene sc;
        const int sizes[] = {16, 24, 32, 48, 64, 96, 128, 40};
        for (int i = 0; i < 8; ++i) sc.textures.push_back(makeTexture(sizes[i], i % 2 == 1, i));
        std::uint32_t seed = 7;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        for (int i = 0; i < kSprites; ++i) {
            SpriteSpec sp;
            sp.texture = static_cast<int>(next() % 8);
            sp.x = static_cast<float>(next() % kW);
            sp.y = static_cast<float>(next() % kH);
            sp.scale = (next() % 4 == 0) ? 1.5f : 1.0f;
            sp.angle = (i % 20 == 0) ? 30.0f : 0.0f;
            sc.sprites.push_back(sp);
        }
        return sc;
    }();
    return s;
}

// ---- text: 400 labels
constexpr int kLabels = 400;

struct LabelSpec {
    std::string text;
    int size;
    float x, y;  // top-left corner, screen pixels from the top
};

const std::vector<LabelSpec>& labels() {
    static std::vector<LabelSpec> out = [] {
        const char* latin[] = {"Spin", "Total win", "Free spins left", "Bonus round unlocked", "Tap to collect",
                               "Jackpot 1,250,000", "Level up!", "Daily reward"};
        const char* cjk[] = {"得分", "加载资源中", "超过总长度无法跳转", "恭喜获得免费旋转", "每日奖励",
                             "排行榜", "金币不足", "开始游戏"};
        std::vector<LabelSpec> v;
        std::uint32_t seed = 11;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        for (int i = 0; i < kLabels; ++i) {
            LabelSpec l;
            const int kind = i % 3;  // Latin, Chinese, both
            l.text = kind == 0 ? latin[next() % 8] : kind == 1 ? cjk[next() % 8]
                                                              : std::string(latin[next() % 8]) + " " + cjk[next() % 8];
            l.size = 12 + static_cast<int>(next() % 37);
            l.x = static_cast<float>(next() % (kW - 200));
            l.y = static_cast<float>(next() % (kH - 60));
            v.push_back(l);
        }
        return v;
    }();
    return out;
}

double g_textPeakRssMb = 0;

void BM_OursText(benchmark::State& state) {
    Screen::SetResolution(kW, kH);
    Player player;
    auto canvasGo = GameObject::Create("Canvas", true);
    canvasGo->AddComponent<rh::engine::ui::Canvas>();
    for (const auto& l : labels()) {
        auto go = GameObject::Create("Label", true);
        go->transform().SetParent(&canvasGo->transform(), false);
        auto& rt = dynamic_cast<RectTransform&>(go->transform());
        rt.setAnchorMin({0, 1});
        rt.setAnchorMax({0, 1});
        rt.setPivot({0, 1});
        rt.setSizeDelta({360, static_cast<float>(l.size) * 2.6f});
        rt.setAnchoredPosition({l.x, -l.y});
        auto t = go->AddComponent<rh::engine::ui::Text>();
        t->setFontSize(l.size);
        t->setText(l.text);
    }
    rh::render::FrameRenderer renderer;
    renderer.render(player);  // the glyph cache warm, as SDL2_ttf's is below
    for (auto _ : state) {
        renderer.render(player);
        benchmark::DoNotOptimize(renderer.frame().pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    g_textPeakRssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OursText)->Unit(benchmark::kMillisecond);

void BM_SdlTtfText(benchmark::State& state) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        state.SkipWithError(TTF_GetError());
        return;
    }
    std::vector<TTF_Font*> fonts(49, nullptr);
    for (const auto& l : labels())
        if (!fonts[static_cast<std::size_t>(l.size)])
            fonts[static_cast<std::size_t>(l.size)] = TTF_OpenFont(rh::render::Font::cjkFile().c_str(), l.size);
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    const SDL_Color white{255, 255, 255, 255};
    auto draw = [&] {
        SDL_FillRect(frame, nullptr, SDL_MapRGBA(frame->format, 0, 0, 0, 255));
        for (const auto& l : labels()) {
            TTF_Font* f = fonts[static_cast<std::size_t>(l.size)];
            if (!f) continue;
            SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, l.text.c_str(), white, 360);
            if (!s) continue;
            SDL_Rect dst{static_cast<int>(l.x), static_cast<int>(l.y), s->w, s->h};
            SDL_BlitSurface(s, nullptr, frame, &dst);
            SDL_FreeSurface(s);
        }
    };
    draw();  // warm its glyph caches
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(frame->pixels);
    }
    state.SetItemsProcessed(state.iterations());
    SDL_FreeSurface(frame);
    for (auto* f : fonts)
        if (f) TTF_CloseFont(f);
}
BENCHMARK(BM_SdlTtfText)->Unit(benchmark::kMillisecond);

// ---- ours: a scene of sprite renderers
void BM_OursSprites(benchmark::State& state) {
    Screen::SetResolution(kW, kH);
    Player player;
    auto cam = GameObject::Create("camera");
    cam->tag = "MainCamera";
    auto c = cam->AddComponent<Camera>();
    c->orthographicSize = kH / 200.0f;  // 100 pixels a unit
    cam->transform().setPosition({kW / 200.0f, kH / 200.0f, -10});
    const Scene& sc = scene();
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (auto& t : sc.textures) sprites.push_back(Sprite::ofTexture(t));
    for (std::size_t i = 0; i < sc.sprites.size(); ++i) {
        const SpriteSpec& sp = sc.sprites[i];
        auto go = GameObject::Create("s");
        go->transform().setPosition({sp.x / 100.0f, sp.y / 100.0f, 0});
        go->transform().setLocalScale({sp.scale, sp.scale, 1});
        go->transform().setEulerAngles({0, 0, sp.angle});
        auto r = go->AddComponent<SpriteRenderer>();
        r->sprite = sprites[static_cast<std::size_t>(sp.texture)];
        r->sortingOrder = static_cast<int>(i);
    }
    rh::render::FrameRenderer renderer;
    for (auto _ : state) {
        renderer.render(player);
        benchmark::DoNotOptimize(renderer.frame().pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursSprites)->Unit(benchmark::kMillisecond);

// ---- SDL2's software renderer on a surface
void BM_SdlSprites(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!surface || !r) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const Scene& sc = scene();
    std::vector<SDL_Texture*> textures;
    for (auto& t : sc.textures) {
        SDL_Texture* tex =
            SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, t->width(), t->height());
        SDL_UpdateTexture(tex, nullptr, t->data(), t->width() * 4);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);  // bilinear, as ours
        textures.push_back(tex);
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (const SpriteSpec& sp : sc.sprites) {
            const auto& t = sc.textures[static_cast<std::size_t>(sp.texture)];
            const float w = t->width() * sp.scale, h = t->height() * sp.scale;
            SDL_FRect dst{sp.x - w / 2, (kH - sp.y) - h / 2, w, h};
            SDL_RenderCopyExF(r, textures[static_cast<std::size_t>(sp.texture)], nullptr, &dst, -sp.angle, nullptr,
                              SDL_FLIP_NONE);
        }
        SDL_RenderPresent(r);  // runs the queued commands
        benchmark::DoNotOptimize(surface->pixels);
    }
    state.SetItemsProcessed(state.iterations());
    for (auto* t : textures) SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_SdlSprites)->Unit(benchmark::kMillisecond);

// ---- fill rate
void BM_OursFill(benchmark::State& state) {
    rh::render::FrameBuffer fb(kW, kH);
    rh::render::Raster r(fb);
    std::uint8_t v = 0;
    for (auto _ : state) {
        r.fillRect(r.full(), 0, 0, kW, kH, {v, 100, 50, 255});
        ++v;
        benchmark::DoNotOptimize(fb.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursFill);

void BM_OursBlendFill(benchmark::State& state) {
    rh::render::FrameBuffer fb(kW, kH);
    rh::render::Raster r(fb);
    for (auto _ : state) {
        r.fillRect(r.full(), 0, 0, kW, kH, {200, 100, 50, 128});
        benchmark::DoNotOptimize(fb.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursBlendFill);

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(kW) * kH * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ns("BM_OursSprites"), sdl = reporter.ns("BM_SdlSprites");
    const double fill = reporter.ns("BM_OursFill"), blend = reporter.ns("BM_OursBlendFill"),
                 copy = reporter.ns("BM_Memcpy");
    benchmark::Shutdown();
    const double text = reporter.ns("BM_OursText"), ttf = reporter.ns("BM_SdlTtfText");
    rh::bench::figure("render", "2,000 bilinear sprites at 720x1280, frames per second", ours > 0 ? 1e9 / ours : 0,
                      sdl > 0 ? 1e9 / sdl : 0, "fps", 1.0, rh::bench::Better::Higher);
    rh::bench::figure("render", "400 labels (Latin + CJK, 12-48 px), ms a frame, glyph cache warm", text / 1e6,
                      ttf / 1e6, "ms", 1.0, rh::bench::Better::Lower);
    rh::bench::info("render", "peak RSS after the text scene", g_textPeakRssMb, "MB");
    if (fill > 0 && blend > 0) {
        rh::bench::compared("render", "full-frame opaque fill against memcpy", fill / 1e6, copy / 1e6, "ms");
        rh::bench::compared("render", "full-frame half-alpha fill against memcpy", blend / 1e6, copy / 1e6, "ms");
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    rh::bench::info("render", "peak RSS of the benchmark", static_cast<double>(ru.ru_maxrss) / 1024.0, "MB");
    return rh::bench::finish();
}
