#pragma once
// A constructor argument only T can make: lets T's factory use make_unique or
// make_shared with a public constructor that nobody else can call.
namespace base {

template <class T>
class PassKey {
    friend T;
    PassKey() = default;
};

}  // namespace base
