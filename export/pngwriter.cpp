// SPDX-License-Identifier: MIT
#include "export/pngwriter.h"

#include "export/outputfailure.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <spng.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

struct Sink
{
    OutputFile& out;
    std::exception_ptr failure; // a write's exception, kept across libspng's C frames
};

int WriteOut(spng_ctx*, void* user, void* data, std::size_t length)
{
    auto& sink = *static_cast<Sink*>(user);
    try {
        sink.out.write(data, length);
        return 0;
    } catch (...) {
        sink.failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

struct Context
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    ~Context()
    {
        if (ctx)
            spng_ctx_free(ctx);
    }
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

bool AllOpaque(const std::uint32_t* pixels, std::size_t count)
{
    std::uint32_t all = 0xFF000000u;
    for (std::size_t i = 0; i < count; ++i)
        all &= pixels[i];
    return (all >> 24) == 0xFFu;
}

[[noreturn]] void EncoderFailed(const OutputFile& out, int status)
{
    throw OutputFailure(OutputFailure::Kind::Write,
        std::string("the PNG encoder failed: ") + spng_strerror(status), 0, out.name());
}

} // namespace

void WritePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool alpha,
    OutputFile& out)
{
    const std::size_t w = std::size_t(width);
    if (alpha && AllOpaque(pixels, w * std::size_t(height)))
        alpha = false;
    Context context;
    if (!context.ctx)
        throw std::bad_alloc();
    spng_ctx* ctx = context.ctx;
    Sink sink { out, {} };
    spng_ihdr ihdr {};
    ihdr.width = std::uint32_t(width);
    ihdr.height = std::uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    // Measured on the benchmark's 8000 x 6000 outline at zlib level 1: rows unfiltered with the
    // default strategy 11.4 MB, Sub with the run-length strategy (the usual libraries' quick
    // default) 13.3 MB, Up 13.0 MB, a filter chosen for each row 12.8 MB and slower; higher
    // levels gave no smaller file. Flat colours repeat along a row and from row to row, which
    // zlib's matches find unfiltered.
    constexpr int filter = SPNG_FILTER_CHOICE_NONE, level = 1, strategy = Z_DEFAULT_STRATEGY;
    int status = spng_set_png_stream(ctx, WriteOut, &sink);
    if (status == 0)
        status = spng_set_ihdr(ctx, &ihdr);
    if (status == 0)
        status = spng_set_option(ctx, SPNG_FILTER_CHOICE, filter);
    if (status == 0)
        status = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    if (status == 0)
        status = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    if (status == 0)
        status = spng_encode_image(
            ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> row(w * channels);
    for (std::int32_t y = 0; y < height && status == 0; ++y) {
        const std::uint32_t* in = pixels + std::size_t(y) * w;
        std::uint8_t* o = row.data();
        if (alpha) {
            for (std::size_t x = 0; x < w; ++x, o += 4) {
                const std::uint32_t p = in[x];
                o[0] = std::uint8_t(p >> 16);
                o[1] = std::uint8_t(p >> 8);
                o[2] = std::uint8_t(p);
                o[3] = std::uint8_t(p >> 24);
            }
        } else {
            for (std::size_t x = 0; x < w; ++x, o += 3) {
                const std::uint32_t p = in[x];
                o[0] = std::uint8_t(p >> 16);
                o[1] = std::uint8_t(p >> 8);
                o[2] = std::uint8_t(p);
            }
        }
        status = spng_encode_row(ctx, row.data(), row.size());
        if (status == SPNG_EOI && y + 1 == height)
            status = 0;
    }
    if (sink.failure)
        std::rethrow_exception(sink.failure);
    if (status != 0)
        EncoderFailed(out, status);
}
