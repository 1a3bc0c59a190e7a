/*
 * Looks up an embedded file by request path and unpacks its Brotli data anew for each request, as
 * nothing is cached. A failed decompression gives an error text to direct callers of the decoder,
 * while serve_asset turns it into the same empty result as an unknown path.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace host {

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!st) return error("brotli: out of memory");
    std::string out;
    std::size_t avail_in = size;
    const uint8_t* next_in = data;
    char buf[65536];
    for (;;) {
        std::size_t avail_out = sizeof buf;
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
        auto r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Appended before the result is looked at, because the pass that reports success can also
        // bring the last bytes. avail_out is what stayed free in the buffer, so the difference is
        // what was written.
        out.append(buf, sizeof buf - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // The whole input was offered from the start, so a decoder asking for more means that the
        // data ends too early.
        return error(r == BROTLI_DECODER_RESULT_ERROR
                         ? std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get()))
                         : std::string("brotli: truncated stream"));
    }
}

std::optional<ServedFile> serve_asset(const AssetSet& assets, std::string_view path) {
    std::string key(path.empty() || path == "/" ? "/index.html" : path);
    auto it = assets.find(key);
    if (it == assets.end()) return std::nullopt;
    auto body = brotli_decompress(it->second.data, it->second.size);
    if (!body) return std::nullopt;
    return ServedFile{it->second.mime, std::move(body).value()};
}

}  // namespace host
