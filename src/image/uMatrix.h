// Picture matrices indexed [x][y] and the allocator that puts large ones on huge pages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vortanex {

// Storage of a matrix: blocks of 4 MB and more go on transparent huge pages where the
// system offers them (a hint, ignored elsewhere), so that walking a 4096 x 4096
// picture column by column needs a few TLB entries instead of one per column.
template <typename T>
struct TMatrixAllocator {
    using value_type = T;
    static constexpr std::size_t HugePage = std::size_t{2} << 20;
    static constexpr std::size_t HugeFrom = std::size_t{4} << 20;

    TMatrixAllocator() = default;
    template <typename U>
    explicit TMatrixAllocator(const TMatrixAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < HugeFrom) return std::allocator<T>{}.allocate(n);
        const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        void* p = std::aligned_alloc(HugePage, rounded);
        if (p == nullptr) throw std::bad_alloc();
        adviseHugePages(p, rounded);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < HugeFrom)
            std::allocator<T>{}.deallocate(p, n);
        else
            std::free(p);
    }
    friend bool operator==(const TMatrixAllocator&, const TMatrixAllocator&) { return true; }
    friend bool operator!=(const TMatrixAllocator&, const TMatrixAllocator&) { return false; }

private:
    static void adviseHugePages(void* p, std::size_t bytes) {
#if defined(__linux__)
        ::madvise(p, bytes, MADV_HUGEPAGE);
#else
        (void)p;
        (void)bytes;
#endif
    }
};

// A picture as a matrix indexed M[x][y]: x the column (outer length = width),
// y the row (inner length = height). Storage is one contiguous block, column
// after column, so M[x] is a pointer to column x and M[x][y] reads like the
// classic array of arrays. Moving is cheap; a copy must be asked for by name.
template <typename T>
class TMatrix {
public:
    TMatrix() = default;
    TMatrix(std::size_t outer, std::size_t inner) { resize(outer, inner); }
    TMatrix(TMatrix&& other) noexcept = default;
    TMatrix& operator=(TMatrix&& other) noexcept = default;
    TMatrix(const TMatrix&) = delete;
    TMatrix& operator=(const TMatrix&) = delete;

    [[nodiscard]] TMatrix copy() const {
        TMatrix m;
        m.m_Outer = m_Outer;
        m.m_Inner = m_Inner;
        m.m_Data = m_Data;
        return m;
    }

    // Outer length (picture width) and inner length (picture height).
    [[nodiscard]] std::size_t outer() const { return m_Outer; }
    [[nodiscard]] std::size_t inner() const { return m_Inner; }
    [[nodiscard]] bool empty() const { return m_Outer == 0; }

    T* operator[](std::size_t x) { return m_Data.data() + x * m_Inner; }
    const T* operator[](std::size_t x) const { return m_Data.data() + x * m_Inner; }

    T* data() { return m_Data.data(); }
    const T* data() const { return m_Data.data(); }

    // New shape; values inside the kept area stay, new cells are zero.
    void resize(std::size_t outer, std::size_t inner) {
        if (inner == m_Inner) {
            m_Data.resize(outer * inner, T{});
        } else {
            std::vector<T, TMatrixAllocator<T>> data(outer * inner, T{});
            const std::size_t keepOuter = outer < m_Outer ? outer : m_Outer;
            const std::size_t keepInner = inner < m_Inner ? inner : m_Inner;
            for (std::size_t x = 0; x < keepOuter; ++x)
                for (std::size_t y = 0; y < keepInner; ++y) data[x * inner + y] = m_Data[x * m_Inner + y];
            m_Data = std::move(data);
        }
        m_Outer = outer;
        m_Inner = inner;
    }

    void clear() {
        m_Data.clear();
        m_Outer = m_Inner = 0;
    }

    friend bool operator==(const TMatrix& a, const TMatrix& b) {
        return a.m_Outer == b.m_Outer && a.m_Inner == b.m_Inner && a.m_Data == b.m_Data;
    }

private:
    std::size_t m_Outer = 0;
    std::size_t m_Inner = 0;
    std::vector<T, TMatrixAllocator<T>> m_Data;
};

using TPixels = TMatrix<std::uint8_t>;       // gray levels 0..255
using TExtPixels = TMatrix<double>;          // gray levels as reals, not rounded
using TExtPixelsArray = std::array<TExtPixels, 4>;
using TIntArray = std::vector<std::int32_t>;

} // namespace vortanex
