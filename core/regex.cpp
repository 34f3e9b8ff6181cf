#include "core/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/fork.hpp"
#include "core/utf8.hpp"

namespace tabulon {
namespace {

// Resource limits of one match call. A backtracking pattern such as (a+)+$ on thirty 'a'
// and a 'b' needs about 2^30 steps; the limits turn that into a quick "no match". They grow
// with the text, so that a pattern whose work is linear in the text (^(ab)*END$, (a|b)*END)
// still finds its match in a text of millions of characters, while a hopeless one still
// gives up on each text after an amount of work proportional to its length.
//
// Match limit: 1,000,000 steps, or 10 per character of a longer text. On this 2-core
// machine (a+)+$ gives up after about 3 ms with JIT and 12-17 ms in the interpreter up to
// 100,000 characters; at 1M characters after about 21 ms (JIT) and 150 ms (interpreter), at
// 5M after about 100 ms and 0.6 s. The linear patterns above need at most 4 steps a
// character in the interpreter (JIT counts fewer).
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint64_t kStepsPerChar = 10;
// Interpreter only (JIT ignores both): nesting of backtracking frames and the heap those
// frames take, which a repeated group needs once per repetition, at roughly 150-520 bytes a
// frame. The heap grows to 1 KiB a character, up to 1 GiB: enough for the linear patterns
// above up to about a million characters (JIT, the usual engine, has no such bound).
constexpr std::uint32_t kDepthLimit = 250'000;
constexpr std::uint64_t kDepthPerChar = 2;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::uint64_t kHeapBytesPerChar = 1024;
constexpr std::uint64_t kHeapMaxKiB = 1024 * 1024;
// Texts up to this length keep the thread's standing limits above.
constexpr std::size_t kScaledFrom = kMatchLimit / kStepsPerChar;
// JIT only: the machine stack of the compiled code. It is reserved, not committed, so a
// generous maximum costs address space only; a repeated capturing group over a
// 32,767-character text needs more than 1 MiB. A longer text whose match runs out of it is
// matched again on a stack of its own, sized for it (a repeated group takes up to about 50
// bytes a character), and freed after the match.
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
constexpr std::size_t kJitStackPerChar = 64;

std::uint32_t clamp32(std::uint64_t value) noexcept {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// JIT code and stacks come from the library's allocator, which guards itself with a
// process-wide lock. A child forked while another thread held that lock would block forever
// on its first compile, so every call into the allocator holds this lock too, and it is held
// across fork() (core/fork.hpp).
std::mutex jit_memory;
[[maybe_unused]] const bool kHeldAcrossFork = fork::hold_across_fork(
    fork::HeldLock::JitMemory, []() noexcept { jit_memory.lock(); },
    []() noexcept { jit_memory.unlock(); });

// The scratch memory of one thread's matches, created on its first match and reused for
// every later match and pattern; never touched by another thread.
class ThreadMatchState {
 public:
  ThreadMatchState() noexcept = default;
  ~ThreadMatchState() {
    if (jit_stack_ != nullptr) {
      std::lock_guard<std::mutex> lock(jit_memory);
      pcre2_jit_stack_free(jit_stack_);
    }
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;

  // Creates what is missing; false while memory for it cannot be had.
  bool prepare() noexcept {
    if (data_ == nullptr) {
      // One ovector pair: only "matched or not" is needed; a pattern with groups then
      // returns 0 ("ovector too small"), which still means a match.
      data_ = pcre2_match_data_create(1, nullptr);
    }
    if (context_ == nullptr) {
      context_ = pcre2_match_context_create(nullptr);
      if (context_ == nullptr) return false;
      standing_limits();
      // Without a stack of its own JIT code runs on 32 KiB of machine stack, which is
      // still correct, only more often exhausted.
      {
        std::lock_guard<std::mutex> lock(jit_memory);
        jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
      }
      if (jit_stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    }
    return data_ != nullptr;
  }
  pcre2_match_data* data() const noexcept { return data_; }
  pcre2_match_context* context() const noexcept { return context_; }

  // The limits for a text of `length` characters past kScaledFrom; undone by standing_limits.
  void scale_limits(std::size_t length) noexcept {
    // Never below the standing limits: a longer text must not get less room than a shorter.
    set_limits(clamp32(std::max<std::uint64_t>(kMatchLimit, kStepsPerChar * length)),
               clamp32(std::max<std::uint64_t>(kDepthLimit, kDepthPerChar * length)),
               static_cast<std::uint32_t>(std::min<std::uint64_t>(
                   kHeapMaxKiB, std::max<std::uint64_t>(kHeapLimitKiB, kHeapBytesPerChar * length / 1024))));
  }
  void standing_limits() noexcept { set_limits(kMatchLimit, kDepthLimit, kHeapLimitKiB); }

  // Runs `match` with a JIT stack sized for a text of `length` characters; false when no
  // such stack can be had.
  template <class Match>
  bool with_stack_for(std::size_t length, Match&& match) {
    pcre2_jit_stack* stack;
    {
      std::lock_guard<std::mutex> lock(jit_memory);
      stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax + kJitStackPerChar * length, nullptr);
    }
    if (stack == nullptr) return false;
    pcre2_jit_stack_assign(context_, nullptr, stack);
    match();
    pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    std::lock_guard<std::mutex> lock(jit_memory);
    pcre2_jit_stack_free(stack);
    return true;
  }

 private:
  void set_limits(std::uint32_t steps, std::uint32_t depth, std::uint32_t heap_kib) noexcept {
    pcre2_set_match_limit(context_, steps);
    pcre2_set_depth_limit(context_, depth);
    pcre2_set_heap_limit(context_, heap_kib);
  }

  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

// Empty views may carry a null pointer, which the library refuses even with length 0.
PCRE2_SPTR code_units(std::string_view text) noexcept {
  static constexpr char kEmpty[] = "";
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : kEmpty);
}

// The library reports error offsets in bytes; users count characters.
std::size_t code_point_index(std::string_view text, std::size_t byte_offset) noexcept {
  return utf8::code_point_count(text.substr(0, byte_offset));
}

std::string error_message(int error_code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(error_code, buffer, sizeof buffer);
  if (length < 0) return "unknown pattern error " + std::to_string(error_code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

void Regex::CodeFree::operator()(pcre2_real_code_8* code) const noexcept {
  std::lock_guard<std::mutex> lock(jit_memory);  // frees the JIT code too, if any
  pcre2_code_free(code);
}

Result<Regex> Regex::compile(std::string_view pattern, Engine engine) {
  // \C would step into the middle of a UTF-8 character, after which matching is undefined.
  constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(code_units(pattern), pattern.size(), kOptions, &error_code,
                                   &error_offset, nullptr);
  if (code == nullptr) {
    return Error{ErrorKind::PatternCompile,
                 error_message(error_code) + " at position " +
                     std::to_string(code_point_index(pattern, error_offset))};
  }
  // Compiled once here, before the pattern is shared; a platform that forbids executable
  // memory makes this fail, and the interpreter takes over.
  bool jit = false;
  if (engine == Engine::JitWhenAvailable) {
    std::lock_guard<std::mutex> lock(jit_memory);
    jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  }
  return Regex(code, jit);
}

Regex::Matcher Regex::matcher() const noexcept {
  thread_local ThreadMatchState state;
  return Matcher(*this, state.prepare() ? &state : nullptr);
}

bool Regex::Matcher::matches(std::string_view text) const noexcept {
  const pcre2_code* code = regex_.code_.get();
  if (code == nullptr || state_ == nullptr) return false;
  ThreadMatchState& state = *static_cast<ThreadMatchState*>(state_);
  const bool jit = regex_.jit_;
  // The JIT entry skips pcre2_match's option and validity checks, a measurable share of a
  // match on short cell texts; the texts are valid UTF-8 by construction.
  const auto match = [&] {
    return jit ? pcre2_jit_match(code, code_units(text), text.size(), 0, 0, state.data(), state.context())
               : pcre2_match(code, code_units(text), text.size(), 0, PCRE2_NO_UTF_CHECK, state.data(),
                             state.context());
  };
  if (text.size() <= kScaledFrom) return match() >= 0;  // any failure counts as no match

  state.scale_limits(text.size());
  int rc = match();
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) state.with_stack_for(text.size(), [&] { rc = match(); });
  state.standing_limits();
  return rc >= 0;
}

namespace {

char other_ascii_case(char c) noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Whether a code unit the pattern asks for can be one of `alphabet`. The library does not say
// whether it compares that unit caselessly, so both ASCII cases count.
bool in_alphabet(std::uint32_t unit, std::string_view alphabet) noexcept {
  for (char c : alphabet) {
    if (unit == static_cast<unsigned char>(c) || unit == static_cast<unsigned char>(other_ascii_case(c))) return true;
  }
  return false;
}

bool bitmap_has(const std::uint8_t* bitmap, char c) noexcept {
  const auto unit = static_cast<unsigned char>(c);
  return (bitmap[unit / 8] & (1u << (unit % 8))) != 0;
}

}  // namespace

bool Regex::may_match_texts_of(std::string_view alphabet, std::size_t max_length) const noexcept {
  const pcre2_code* code = code_.get();
  if (code == nullptr) return false;
  std::uint32_t options = 0;
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options);
  if ((options & PCRE2_NO_START_OPTIMIZE) != 0) return true;  // (*NO_START_OPT): the engine tries every text

  std::uint32_t min_length = 0;  // in characters, a lower bound on any matched string
  pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &min_length);
  if (min_length > max_length) return false;

  std::uint32_t first_type = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &first_type);
  if (first_type == 1) {  // every match starts with this code unit
    std::uint32_t first = 0;
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &first);
    if (!in_alphabet(first, alphabet)) return false;
  } else if (first_type == 0) {  // or with one of a set of them, when the library knows the set
    const std::uint8_t* bitmap = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap);
    if (bitmap != nullptr && std::none_of(alphabet.begin(), alphabet.end(), [&](char c) {
          return bitmap_has(bitmap, c) || bitmap_has(bitmap, other_ascii_case(c));
        })) {
      return false;
    }
  }

  std::uint32_t last_type = 0;  // a code unit every match holds, past its start
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &last_type);
  if (last_type == 1) {
    std::uint32_t last = 0;
    pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &last);
    if (!in_alphabet(last, alphabet)) return false;
  }
  return true;
}

}  // namespace tabulon
