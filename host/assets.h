#pragma once
// Serving the embedded page: lookup and Brotli decompression.
#include <optional>
#include <string>
#include <string_view>

#include "host/context.h"
#include "host/result.h"

namespace host {

struct ServedFile {
    std::string mime;
    std::string body;
};

// Decompresses a Brotli stream.
[[nodiscard]] Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// The file for a request path ("/" means "/index.html"); none for a 404.
std::optional<ServedFile> serve_asset(const AssetSet& assets, std::string_view path);

}  // namespace host
