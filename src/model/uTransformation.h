// One range block's gray-level map: which domain block, contrast, brightness, isometry.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace vortanex {

// Whether an object lives in its pool's storage (see TPooledDelete). A copy is never
// pooled: only the pool places objects in its storage.
class TPoolMark {
public:
    TPoolMark() = default;
    TPoolMark(const TPoolMark&) noexcept {}
    TPoolMark& operator=(const TPoolMark&) noexcept { return *this; }
    bool m_On = false;
};

// Deletes an object from the heap; only ends the life of one in its pool's storage,
// which the pool frees as a whole. Takes over any std::unique_ptr<T> of the heap.
template <class T>
struct TPooledDelete {
    TPooledDelete() = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TPooledDelete(std::default_delete<U>) noexcept {} // NOLINT: converts like the default
    void operator()(T* object) const noexcept {
        if (object->m_Pooled.m_On)
            object->~T();
        else
            delete object;
    }
};

class TTransformation {
public:
    std::uint16_t m_DomainX = 0;   // m_X of the chosen domain block
    std::uint16_t m_DomainY = 0;   // m_Y of the chosen domain block
    std::int32_t m_DomainCol = 0;  // grid column of the domain block (quadtree)
    std::int32_t m_DomainRow = 0;  // grid row of the domain block (quadtree)
    std::uint8_t m_ScaleCode = 0;  // contrast code 0..31
    std::uint8_t m_OffsetCode = 0; // brightness code 0..255
    double m_Error = 0.0;          // mean squared error of the pairing (not stored in files)
    std::uint8_t m_Isometry = 0;   // 0..7, 0 = identity
    TPoolMark m_Pooled;            // in its range pool's storage (in the padding)
};

using TTransformationPtr = std::unique_ptr<TTransformation, TPooledDelete<TTransformation>>;

} // namespace vortanex
