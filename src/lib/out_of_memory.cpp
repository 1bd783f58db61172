// Running out of memory ends the process at once, with the number of bytes that were asked for.
// The standard library's own failure (std::bad_alloc) would unwind through code that cannot handle it.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Writes the requested size to stderr and aborts, so an allocation failure never unwinds and never
// returns null.
[[noreturn]] void out_of_memory(std::size_t size)
{
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}

void* allocate(std::size_t size)
{
    // A zero-byte request asks malloc for one byte, so each successful new returns a distinct
    // non-null block.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    out_of_memory(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at alignment 32
    // rounds to (40 + 31) / 32 * 32 = 64, and zero becomes one alignment unit.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded ? rounded : align))
        return block;
    out_of_memory(size);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms share allocate, so they too abort instead of returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
// Every form frees with free, which matches blocks from both malloc and aligned_alloc; the size
// and alignment arguments are ignored.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
