/*
 * Checks the parallel helpers against plain serial loops, over sizes on both sides of their serial
 * thresholds and over predicates that match none, all, a few, most, or only edge indices. Further
 * tests force stretches to report matches out of order, throw from a predicate, sort with a
 * comparator other than operator<, fork a child while the pool's workers are running, and stop
 * loops through an installed Interrupt. Forked children report through their exit codes, and the
 * parent polls against a deadline so that a hang fails the test instead of blocking it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel.hpp"

namespace tabulon {
namespace {

using Pred = std::function<bool(std::size_t)>;

// Big enough to split into many stretches on any pool.
constexpr std::size_t kLarge = 200'000;

struct Selection {
  const char* name;
  Pred pred;
};

// Which indices match; each runs over inputs of every size below.
std::vector<Selection> selections(std::size_t n) {
  // Some predicates capture n: for n = 1, "first only", "last only" and "second half" all pick
  // index 0, and for n = 0 every selection matches nothing.
  return {
      {"none", [](std::size_t) { return false; }},
      {"all", [](std::size_t) { return true; }},
      {"sparse", [](std::size_t i) { return i % 9973 == 17; }},
      {"dense", [](std::size_t i) { return i % 3 != 0; }},
      {"first only", [](std::size_t i) { return i == 0; }},
      {"last only", [n](std::size_t i) { return i + 1 == n; }},
      {"second half", [n](std::size_t i) { return i >= n / 2; }},
  };
}

// Sizes run from empty through one below the filter threshold and the find_first threshold up to
// kLarge.
const std::size_t kSizes[] = {0,
                              1,
                              parallel::kFilterSerialBelow - 1,
                              parallel::kFindFirstSerialBelow,
                              kLarge};

// The serial references scan in index order, so their answers are the lowest match and all matches
// in order.
std::optional<std::size_t> first_oracle(std::size_t n, const Pred& pred) {
  for (std::size_t i = 0; i < n; ++i) {
    if (pred(i)) return i;
  }
  return std::nullopt;
}

std::vector<std::size_t> filter_oracle(std::size_t n, const Pred& pred) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (pred(i)) out.push_back(i);
  }
  return out;
}

TEST(Parallel, FindFirstGivesTheLowestMatchingIndex) {
  for (std::size_t n : kSizes) {
    for (const Selection& s : selections(n)) {
      EXPECT_EQ(parallel::find_first(n, s.pred), first_oracle(n, s.pred))
          << s.name << ", n=" << n;
    }
  }
}

// Waits until `flag` is set, or gives up after `limit` (a pool of one thread never sets it).
void wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  // With a single thread the flag is never set, so the wait ends at the deadline and index 999
  // still matches.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

TEST(Parallel, FindFirstIsLeftmostWhateverOrderStretchesReport) {
  // Every 1000th index matches; the leftmost match, 999, is held back so that a stretch
  // further right reports its match either before it or after it.
  for (bool right_reports_first : {true, false}) {
    // When the right stretch should report first, index 999 waits for it and then 5 ms more;
    // otherwise the right stretch sleeps 20 ms after flagging. Three rounds per ordering vary the
    // scheduling.
    for (int round = 0; round < 3; ++round) {
      std::atomic<bool> right_seen{false};
      auto pred = [&](std::size_t i) {
        if (i % 1'000 != 999) return false;
        if (i == 999) {
          wait_for(right_seen, std::chrono::milliseconds(200));
          if (right_reports_first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
          right_seen = true;
          if (!right_reports_first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
      };
      EXPECT_EQ(parallel::find_first(kLarge, pred), std::optional<std::size_t>(999))
          << (right_reports_first ? "right reports first" : "right reports last");
    }
  }
}

TEST(Parallel, FilterKeepsEveryMatchInIndexOrder) {
  for (std::size_t n : kSizes) {
    for (const Selection& s : selections(n)) {
      EXPECT_EQ(parallel::filter(n, s.pred), filter_oracle(n, s.pred)) << s.name << ", n=" << n;
    }
  }
}

TEST(Parallel, FilterMapKeepsValuesInIndexOrder) {
  for (std::size_t n : kSizes) {
    for (const Selection& s : selections(n)) {
      // nullopt leaves the index out; any other value is kept in index order.
      auto text_of = [&](std::size_t i) -> std::optional<std::string> {
        if (!s.pred(i)) return std::nullopt;
        return "cell " + std::to_string(i);
      };
      std::vector<std::string> expected;
      for (std::size_t i : filter_oracle(n, s.pred)) expected.push_back("cell " + std::to_string(i));
      EXPECT_EQ(parallel::filter_map<std::string>(n, text_of), expected) << s.name << ", n=" << n;
    }
  }
}

TEST(Parallel, PredicateExceptionReachesTheCaller) {
  auto throws_late = [](std::size_t i) -> bool {
    // The throw comes late in the range, so other stretches may already have run or finished when
    // it happens.
    if (i == kLarge - 10) throw std::runtime_error("bad cell");
    return false;
  };
  EXPECT_THROW((void)parallel::find_first(kLarge, throws_late), std::runtime_error);
  EXPECT_THROW((void)parallel::filter(kLarge, throws_late), std::runtime_error);
  // The pool stays usable afterwards.
  EXPECT_EQ(parallel::filter(kLarge, [](std::size_t i) { return i % 50'000 == 0; }),
            (std::vector<std::size_t>{0, 50'000, 100'000, 150'000}));
}

using Entry = std::pair<std::uint64_t, std::uint32_t>;

TEST(Parallel, SortAgreesWithStdSort) {
  // A fixed seed keeps the inputs the same on every run.
  std::mt19937_64 random(7);
  struct Input {
    const char* name;
    std::vector<Entry> entries;
  };
  std::vector<Input> inputs;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kLarge}) {
    std::vector<Entry> entries(n);
    // Keys with many duplicates, payloads unique: the comparator looks at both.
    for (std::size_t i = 0; i < n; ++i) entries[i] = {random() % 1000, static_cast<std::uint32_t>(i)};
    inputs.push_back({"random", entries});
    std::sort(entries.begin(), entries.end());
    inputs.push_back({"sorted", entries});
    std::reverse(entries.begin(), entries.end());
    inputs.push_back({"reversed", entries});
  }
  // A comparator that is not operator<: key descending, then payload ascending.
  auto less = [](const Entry& a, const Entry& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  for (Input& input : inputs) {
    std::vector<Entry> expected = input.entries;
    std::sort(expected.begin(), expected.end(), less);
    parallel::sort(input.entries.begin(), input.entries.end(), less);
    EXPECT_EQ(input.entries, expected) << input.name << ", n=" << expected.size();
  }
}

// Runs every primitive on large input in a forked child; the exit code names what failed.
int child_checks() {
  // Exit code 10 means the child reports the pool as usable; codes 11 to 14 each name the
  // primitive that disagreed.
  if (parallel::pool_usable()) return 10;
  const Pred sparse = [](std::size_t i) { return i % 9973 == 17; };
  if (parallel::find_first(kLarge, sparse) != first_oracle(kLarge, sparse)) return 11;
  if (parallel::filter(kLarge, sparse) != filter_oracle(kLarge, sparse)) return 12;
  auto doubled = [&](std::size_t i) -> std::optional<std::size_t> {
    if (!sparse(i)) return std::nullopt;
    return 2 * i;
  };
  std::vector<std::size_t> expected = filter_oracle(kLarge, sparse);
  for (std::size_t& v : expected) v *= 2;
  if (parallel::filter_map<std::size_t>(kLarge, doubled) != expected) return 13;
  std::vector<std::size_t> keys(kLarge);
  // Filling through reverse iterators gives kLarge-1 down to 0, the worst order for the sort
  // check.
  std::iota(keys.rbegin(), keys.rend(), std::size_t{0});
  parallel::sort(keys.begin(), keys.end(), std::less<>());
  if (!std::is_sorted(keys.begin(), keys.end())) return 14;
  return 0;
}

TEST(Parallel, ForkedChildRunsSeriallyAndFinishes) {
  // The parent owns the pool, and its workers are running, when it forks.
  ASSERT_EQ(parallel::filter(kLarge, [](std::size_t i) { return i == 7; }),
            std::vector<std::size_t>{7});
  ASSERT_TRUE(parallel::pool_usable());

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // _exit ends the child without running the parent's exit handlers or the test framework's
  // teardown.
  if (child == 0) _exit(child_checks());

  int status = 0;
  pid_t waited = 0;
  // Polling every 10 ms for up to 30 seconds turns a hang into a failure instead of a blocked test
  // run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((waited = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waited == 0) {
    // The hung child is killed and reaped so that no zombie is left behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "forked child hung";
  }
  ASSERT_EQ(waited, child);
  // A child ended by a signal fails here rather than at the exit code check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: child may use the pool, 11-14: a primitive failed";
}

}  // namespace
}  // namespace tabulon

namespace tabulon {
namespace {

// Each loop kind stops soon once the installing thread's check says so, on the pool and
// serially; an interrupt that never fires changes no result.
TEST(ParallelInterrupt, LoopsStopWhenTheCheckSaysSo) {
  struct Kind {
    const char* name;
    std::function<void(std::size_t, const std::function<bool(std::size_t)>&)> run;
  };
  const std::vector<Kind> kinds = {
      {"find_first", [](std::size_t n, const auto& p) { (void)parallel::find_first(n, p); }},
      {"filter", [](std::size_t n, const auto& p) { (void)parallel::filter(n, p); }},
      {"for_each_stretch",
       [](std::size_t n, const auto& p) {
         parallel::for_each_stretch(n, 64, [&](std::size_t, std::size_t b, std::size_t e) {
           for (std::size_t i = b; i < e; ++i) p(i);
         });
       }},
  };
  // Serially and on the pool: seconds of work in 2 ms items, stopped at the first check.
  for (const Kind& kind : kinds) {
    // At 2 ms per item, 400 items take 0.8 s and 20,000 take 40 s when run through, so the limits
    // of under n/4 items and under 5 s show that the loop stopped early.
    for (std::size_t n : {std::size_t{400}, std::size_t{20'000}}) {
      std::atomic<std::size_t> ran{0};
      auto slow = [&](std::size_t) {
        ++ran;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
      };
      // The check always says stop, and the null context is passed back to it.
      Interrupt interrupt([](void*) { return true; }, nullptr);
      const auto start = std::chrono::steady_clock::now();
      {
        // The scope installs the interrupt for this thread only while the loop runs.
        Interrupt::Scope scope(interrupt);
        kind.run(n, slow);
      }
      EXPECT_TRUE(interrupt.stopped()) << kind.name;
      EXPECT_LT(ran.load(), n / 4) << kind.name << " " << n;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << kind.name;
    }
  }
  Interrupt never([](void*) { return false; }, nullptr);
  Interrupt::Scope scope(never);
  const auto hits = parallel::filter(kLarge, [](std::size_t i) { return i % 7 == 3; });
  // Indices 3, 10, … up to 199,995 give (200,000 + 3) / 7 = 28,571 matches, the same as with no
  // interrupt installed.
  EXPECT_EQ(hits.size(), (kLarge + 3) / 7);
  EXPECT_EQ(parallel::find_first(kLarge, [](std::size_t i) { return i == 123'456; }), std::optional<std::size_t>(123'456));
}

}  // namespace
}  // namespace tabulon
