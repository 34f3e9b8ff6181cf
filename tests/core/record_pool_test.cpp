#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/record_pool.hpp"

namespace tabulon {
namespace {

constexpr std::size_t kBlock = 40;

TEST(RecordPool, BlocksAreDistinctAlignedAndChunksGoBackWhenEmpty) {
  RecordPool pool(kBlock);
  const std::size_t per_chunk = RecordPool::kChunkBytes / kBlock;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 3 * per_chunk; ++i) {
    void* block = pool.allocate();
    std::memset(block, 0xAB, kBlock);  // the whole block is ours to write
    blocks.push_back(block);
  }
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  for (void* block : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
  EXPECT_EQ(pool.usage().live_blocks, blocks.size());
  if (RecordPool::pooled()) {
    EXPECT_EQ(pool.usage().chunks, 4u);
  }

  for (void* block : blocks) pool.release(block);
  EXPECT_EQ(pool.usage().live_blocks, 0u);
  if (RecordPool::pooled()) {
    EXPECT_EQ(pool.usage().chunks, 4u);  // kept as spares for the next allocations
  }
  pool.release(nullptr);
}

TEST(RecordPool, EmptyChunksPastTheSparesGoBackToTheSystem) {
  if (!RecordPool::pooled()) GTEST_SKIP() << "blocks come from operator new here";
  // Large blocks, few to a chunk, none written: many chunks cost little memory.
  constexpr std::size_t kLarge = 4096;
  RecordPool pool(kLarge);
  const std::size_t per_chunk = (RecordPool::kChunkBytes - 64) / kLarge;
  const std::size_t chunks = RecordPool::kMaxSpareChunks + 6;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < chunks * per_chunk; ++i) blocks.push_back(pool.allocate());
  EXPECT_EQ(pool.usage().chunks, chunks);
  for (void* block : blocks) pool.release(block);
  EXPECT_EQ(pool.usage().chunks, RecordPool::kMaxSpareChunks);
  // Spares are used before new chunks are mapped.
  for (std::size_t i = 0; i < per_chunk * 2; ++i) blocks[i] = pool.allocate();
  EXPECT_EQ(pool.usage().chunks, RecordPool::kMaxSpareChunks);
  for (std::size_t i = 0; i < per_chunk * 2; ++i) pool.release(blocks[i]);
}

TEST(RecordPool, ReleasedBlocksAreReusedBeforeNewChunks) {
  if (!RecordPool::pooled()) GTEST_SKIP() << "blocks come from operator new here";
  RecordPool pool(kBlock);
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(pool.allocate());
  const std::set<void*> first(blocks.begin(), blocks.end());
  for (std::size_t i = 0; i < blocks.size(); i += 2) pool.release(blocks[i]);
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i] = pool.allocate();
    EXPECT_TRUE(first.count(blocks[i]));
  }
  EXPECT_EQ(pool.usage().chunks, 1u);
  for (void* block : blocks) pool.release(block);
}

TEST(RecordPool, ThreadsAllocateAndReleaseEachOthersBlocks) {
  RecordPool pool(kBlock);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  // Each thread stamps its blocks and frees them in batches, checking no other thread wrote
  // to them meanwhile; what is left over is freed by this thread.
  std::vector<std::vector<void*>> handed(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> corrupted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*> mine;
      for (int i = 0; i < kRounds; ++i) {
        auto* block = static_cast<std::uint64_t*>(pool.allocate());
        block[1] = static_cast<std::uint64_t>(t) << 32 | static_cast<std::uint32_t>(i);
        mine.push_back(block);
        if (mine.size() == 64) {
          for (std::size_t k = 0; k < mine.size(); ++k) {
            auto* held = static_cast<std::uint64_t*>(mine[k]);
            if (held[1] >> 32 != static_cast<std::uint64_t>(t)) ++corrupted;
            pool.release(held);
          }
          mine.clear();
        }
      }
      handed[t] = std::move(mine);
    });
  }
  for (auto& thread : threads) thread.join();
  for (auto& blocks : handed) {
    for (void* block : blocks) pool.release(block);
  }
  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(pool.usage().live_blocks, 0u);
}

TEST(RecordPool, ForkedChildAllocatesWhileTheParentChurns) {
  RecordPool pool(kBlock);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) pool.release(pool.allocate());
  });
  for (int i = 0; i < 20; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);  // a hang ends the child by a signal, which fails the check below
      // Had the fork caught the churning thread inside the pool, this would hang.
      void* block = pool.allocate();
      pool.release(block);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  stop = true;
  churn.join();
}

}  // namespace
}  // namespace tabulon
