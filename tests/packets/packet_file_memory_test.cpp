// The memory that LoadPackets takes for a packet file: one allocation holds
// the whole text with its terminating NUL. Before the mend the NUL after an
// exact-size read made the text's vector grow, copying the whole file once
// more (on the largest file accepted, 2 GiB of NULs, that took a minute and
// 4 GiB). Counted here on a smaller file through the program's operator new.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "veltra.h"

namespace {

std::atomic<std::size_t> gLargeFrom{0};  // 0: not counting
std::atomic<int> gLarge{0};

void* allocate(std::size_t n) {
    const std::size_t from = gLargeFrom.load(std::memory_order_relaxed);
    if (from != 0 && n >= from) gLarge.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(PacketFileMemory, OneAllocationHoldsTheWholeText) {
    constexpr std::size_t kBytes = 8u << 20;
    for (const char fill : {'\0', 'x'}) {
        SCOPED_TRACE(static_cast<int>(fill));
        const std::string path =
            ::testing::TempDir() + "packets_" + std::to_string(::getpid()) + ".txt";
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const std::string chunk(1 << 20, fill);
            for (std::size_t i = 0; i < kBytes / chunk.size(); ++i)
                ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
            ASSERT_EQ(std::fclose(f), 0);
        }
        gLarge = 0;
        gLargeFrom = kBytes;
        EXPECT_EQ(LoadPackets(0, path.c_str()), 0);  // no "EoP": no rows
        gLargeFrom = 0;
        EXPECT_EQ(gLarge.load(), 1) << "allocations of the file's size or more";
        EXPECT_EQ(UnLoadPackets(0), 1);
        std::remove(path.c_str());
    }
}

}  // namespace
