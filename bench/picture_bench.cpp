// Pictures at the width the page draws them: store-sized banners (1920 x
// 1080 JPEG, several hundred KB like the ones stores hand out) scaled for a
// card, the first time (decode, scale, encode, write the copy) and from the
// cache, against reading the original as the launcher serves it without a
// width. Writes the banners to FOLDER for bench/pictures_bench.mjs.
//   corvane_picture_bench FOLDER [COUNT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "artwork/scaled_artwork.h"
#include "platform/fs.h"
#include "platform/native_path.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

using Clock = std::chrono::steady_clock;

// Soft shapes and grain: compresses like a photograph, not like a gradient.
std::string storeBanner(int seed) {
    const int w = 1920, h = 1080;
    std::vector<unsigned char> px(std::size_t(w) * h * 3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-18, 18);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(std::size_t(y) * w + x) * 3];
            const int ring = ((x - 960) * (x - 960) + (y - 540) * (y - 540)) / (900 + seed * 37);
            const int base[3] = {(x * 255 / w + ring) & 255, (y * 255 / h + seed * 40) & 255, (ring * 3 + x / 7) & 255};
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(base[c] + grain(rng), 0, 255));
        }
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); },
                           &out, w, h, 3, px.data(), 90);
    return out;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 24;
    const std::string data = corvane::platform::joinNative(folder, "data");
    corvane::platform::makeDirs(data);

    std::vector<std::string> paths;
    double storedBytes = 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = corvane::platform::joinNative(folder, "banner-" + std::to_string(i) + ".jpg");
        const std::string jpeg = storeBanner(i);
        storedBytes += jpeg.size();
        if (!corvane::platform::writeFileAtomic(path, jpeg, 0644)) return 1;
        paths.push_back(path);
    }
    std::printf("%d banners of 1920 x 1080, %.0f KB each on average\n", count, storedBytes / count / 1024);
    std::printf("| width step | stored answer (read) | first scaling | cached answer | bytes served | of the stored |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (int step : {240, 360, 480, 960, 1440}) {
        std::vector<double> read, first, cached;
        double bytes = 0;
        for (const auto& path : paths) {
            auto t0 = Clock::now();
            const auto original = corvane::platform::readFile(path);
            auto t1 = Clock::now();
            const auto made = corvane::artworkAtWidth(data, path, step);
            auto t2 = Clock::now();
            const auto again = corvane::artworkAtWidth(data, path, step);
            auto t3 = Clock::now();
            if (!original || !made || !again || again->Content != made->Content) return 1;
            read.push_back(ms(t1 - t0));
            first.push_back(ms(t2 - t1));
            cached.push_back(ms(t3 - t2));
            bytes += made->Content.size();
        }
        std::printf("| %d | %.2f ms | %.1f ms | %.2f ms | %.1f KB | %.1f %% |\n", step, median(read), median(first),
                    median(cached), bytes / count / 1024, 100.0 * bytes / storedBytes);
    }
    return 0;
}
