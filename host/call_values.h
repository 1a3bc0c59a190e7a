#pragma once
// A call's array of values as the call reader left it. An SQL statement's
// parameters come as one array of up to tens of thousands of numbers; building
// a tree of them on the main thread cost more than reading the call's text, so
// the array stays in the reader's own document and binding reads it there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/json.h"
#include "host/result.h"

namespace host {

// One value of an array, the kind as the call reader told it.
struct CallValue {
    enum class Kind { Null, Boolean, Integer, UnsignedInteger, Real, Text, Other };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;  // only numbers past the largest int64
    double real = 0;
    std::string_view text;      // valid while the array is held
    const char* type = "null";  // the kind's name as the JSON library says it ("array", "object", ...)
};

// A shared, read-only handle; copies are cheap and may go to another thread.
class CallValues {
public:
    struct Document;  // the reader's document and the array in it
    CallValues() = default;
    explicit CallValues(std::shared_ptr<const Document> doc) : doc_(std::move(doc)) {}

    // Whether an array is held (a call read by the slow reader keeps its values in the tree).
    [[nodiscard]] bool held() const { return doc_ != nullptr; }
    [[nodiscard]] std::size_t size() const;
    // Calls `each` with every value in order; the first failure stops the walk and is answered.
    [[nodiscard]] Result<void> for_each(const std::function<Result<void>(const CallValue&)>& each) const;
    // The array as the tree reader builds it.
    [[nodiscard]] Json to_json() const;

private:
    std::shared_ptr<const Document> doc_;
};

}  // namespace host
