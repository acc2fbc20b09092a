#pragma once

// A large table of the arena that starts as all zero bytes (each element's default), taken
// from the allocator as zeroed memory instead of being filled with zeros, so that its pages
// are touched only as the battle uses them. The code pool and its decoded slots hold a block
// for every cell, and the groups a place for every code position, but a battle of a few
// programs uses a few of them: a fresh arena then costs a few pages instead of two megabytes
// of zeros, the larger part of a short run's start-up. The arena's own record shrinks to what
// every cycle reads.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace ternox::engine {

template<class T, size_t N> class TZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TZeroedArray()
        : Data(Allocate())
    {
    }
    TZeroedArray(const TZeroedArray& other)
        : Data(Allocate())
    {
        std::memcpy(Data, other.Data, sizeof(T) * N);
    }
    TZeroedArray& operator=(const TZeroedArray& other)
    {
        if (this != &other)
            std::memcpy(Data, other.Data, sizeof(T) * N);
        return *this;
    }
    ~TZeroedArray() { std::free(Data); }

    T& operator[](size_t i) { return Data[i]; }
    const T& operator[](size_t i) const { return Data[i]; }
    T* data() { return Data; }
    const T* data() const { return Data; }
    // Every element back to zero bytes.
    void Clear() { std::memset(static_cast<void*>(Data), 0, sizeof(T) * N); }

private:
    static T* Allocate()
    {
        void* data = std::calloc(N, sizeof(T));
        if (data == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(data);
    }

    T* Data;
};

} // namespace ternox::engine
