#pragma once
// Entry points declared once: a text signature and one typed C++ function.
//
//   PyObject* add_sheet(Book& book, std::string_view name, std::optional<std::string_view> state);
//   call::method<"add_sheet($self, name, sheet_state=\"visible\")", book_of, add_sheet>()
//
// The signature gives the method's name, its parameter names (for keyword matching and for
// the errors that name a parameter), which ones may be left out, and the docstring's text
// signature. The function's parameter types pick the converters. A parameter whose default is
// a quoted text is a std::string_view that gets that text when the argument is left out; any
// other default makes the parameter a std::optional, empty when the argument is left out (or
// is None, when the default is None). Every argument is converted before the body runs, and the body sees no PyObject*
// argument. Its result becomes a Python object: void is None, bool, double, std::string as
// themselves, and a PyObject* is passed through as a new reference.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/py.hpp"

namespace tabulon::py::call {

// A string literal as a template argument.
template <std::size_t L>
struct Text {
  char chars[L]{};
  constexpr Text(const char (&text)[L]) {
    for (std::size_t i = 0; i < L; ++i) chars[i] = text[i];
  }
};

// ---------------------------------------------------------------------------------------
// Converters: Converter<T>::convert(object, arg, out) sets a Python exception and returns false
// when the object is not a T. Other headers add their own types (e.g. a record of a class).

template <class T>
struct Converter;

template <class T, bool (*Convert)(PyObject*, Arg, T&)>
struct ConverterOf {
  static bool convert(PyObject* object, Arg arg, T& out) { return Convert(object, arg, out); }
};

template <> struct Converter<std::uint16_t> : ConverterOf<std::uint16_t, to_u16> {};
template <> struct Converter<std::uint32_t> : ConverterOf<std::uint32_t, to_u32> {};
template <> struct Converter<std::int32_t> : ConverterOf<std::int32_t, to_i32> {};
template <> struct Converter<double> : ConverterOf<double, to_f64> {};
template <> struct Converter<bool> : ConverterOf<bool, to_bool> {};
template <> struct Converter<std::string_view> : ConverterOf<std::string_view, to_str> {};
template <> struct Converter<DateTimeFields> : ConverterOf<DateTimeFields, to_datetime> {};
template <> struct Converter<std::vector<std::uint16_t>> : ConverterOf<std::vector<std::uint16_t>, to_u16_list> {};
template <> struct Converter<std::vector<std::uint32_t>> : ConverterOf<std::vector<std::uint32_t>, to_u32_list> {};
template <> struct Converter<std::vector<std::string>> : ConverterOf<std::vector<std::string>, to_str_list> {};

// A list argument, checked as it is converted; the body takes in its items itself.
struct List {
  PyObject* list;
};
template <>
struct Converter<List> {
  static bool convert(PyObject* object, Arg arg, List& out) {
    if (!require_list(object, arg)) return false;
    out.list = object;
    return true;
  }
};

// ---------------------------------------------------------------------------------------
// The signature, read at compile time.

namespace detail {

inline constexpr std::size_t kMaxParams = 8;

constexpr bool is_space(char c) { return c == ' ' || c == '\n'; }

// The names as C strings in `names` (the function's first), and what the defaults say.
template <std::size_t L>
struct Parsed {
  char names[L]{};
  std::size_t offsets[kMaxParams + 1]{};
  std::size_t count = 0;
  std::size_t required = 0;
  bool has_default[kMaxParams]{};
  bool none_default[kMaxParams]{};
  std::size_t text_default[kMaxParams]{};  // offset in `names` of a quoted default's text, or 0
  std::size_t text_default_size[kMaxParams]{};
  bool ok = true;
};

// Plain index arithmetic on the characters: sanitizer builds cannot evaluate the library's
// string searches at compile time.
template <std::size_t L>
constexpr Parsed<L> parse(const char (&text)[L]) {
  struct Piece {
    std::size_t begin, end;  // [begin, end) of text
  };
  constexpr std::size_t size = L - 1;
  Parsed<L> out;
  std::size_t written = 0;
  auto put = [&](Piece p) {
    for (std::size_t k = p.begin; k < p.end; ++k) out.names[written++] = text[k];
    out.names[written++] = '\0';
  };
  auto trim = [&](Piece p) {
    while (p.begin < p.end && is_space(text[p.begin])) ++p.begin;
    while (p.end > p.begin && is_space(text[p.end - 1])) --p.end;
    return p;
  };
  auto find = [&](Piece p, char c) {
    std::size_t k = p.begin;
    while (k < p.end && text[k] != c) ++k;
    return k;  // p.end when absent
  };
  auto is = [&](Piece p, const char* word) {
    std::size_t k = p.begin;
    for (; k < p.end && *word != '\0'; ++k, ++word) {
      if (text[k] != *word) return false;
    }
    return k == p.end && *word == '\0';
  };
  const std::size_t open = find({0, size}, '(');
  if (open == size || size == 0 || text[size - 1] != ')') {
    out.ok = false;
    return out;
  }
  put({0, open});
  Piece rest{open + 1, size - 1};
  while (rest.begin < rest.end) {
    const std::size_t comma = find(rest, ',');
    const Piece piece = trim({rest.begin, comma});
    rest.begin = comma == rest.end ? rest.end : comma + 1;
    if (is(piece, "$self")) continue;
    if (out.count == kMaxParams || piece.begin == piece.end || text[piece.begin] == '*' || is(piece, "/")) {
      out.ok = false;  // only plain parameters are declared here
      return out;
    }
    const std::size_t equals = find(piece, '=');
    const std::size_t i = out.count++;
    out.offsets[i + 1] = written;
    put(trim({piece.begin, equals}));
    if (equals == piece.end) {
      if (i != out.required) out.ok = false;  // a required parameter after a default
      ++out.required;
      continue;
    }
    out.has_default[i] = true;
    const Piece value = trim({equals + 1, piece.end});
    out.none_default[i] = is(value, "None");
    if (value.end - value.begin >= 2 && text[value.begin] == '"' && text[value.end - 1] == '"') {
      const Piece quoted{value.begin + 1, value.end - 1};
      if (find(quoted, '"') != quoted.end || find(quoted, '\\') != quoted.end) out.ok = false;  // kept plain
      out.text_default[i] = written;
      out.text_default_size[i] = quoted.end - quoted.begin;
      put(quoted);
    }
  }
  return out;
}

template <class T>
struct Optional : std::false_type {
  using type = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using type = T;
};

template <class F>
struct Function;
template <class R, class... Params>
struct Function<R (*)(Params...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<Params>...>;
};
template <class R, class... Params>
struct Function<R (*)(Params...) noexcept> : Function<R (*)(Params...)> {};

// Drops the first parameter (the record of self) from a method's argument tuple.
template <class Tuple>
struct Tail;
template <class Head, class... Rest>
struct Tail<std::tuple<Head, Rest...>> {
  using type = std::tuple<Rest...>;
};

template <class R, class Call>
PyObject* to_python(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return new_none();
  } else if constexpr (std::is_same_v<R, PyObject*>) {
    return call();
  } else if constexpr (std::is_same_v<R, bool>) {
    return new_bool(call());
  } else if constexpr (std::is_same_v<R, double>) {
    return PyFloat_FromDouble(call());
  } else {
    static_assert(std::is_same_v<R, std::string>, "no conversion for this result type");
    return new_str(call());
  }
}

}  // namespace detail

template <Text Signature>
struct Declaration {
  static constexpr detail::Parsed<sizeof(Signature.chars)> parsed =
      detail::parse(Signature.chars);
  static_assert(parsed.ok, "a signature is name(params) with plain parameters, defaults last");
  static constexpr std::size_t count = parsed.count;

  static constexpr const char* name() { return parsed.names; }
  static constexpr std::array<const char*, count> names = [] {
    std::array<const char*, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = parsed.names + parsed.offsets[i + 1];
    return out;
  }();
  // Signature, "--" and an empty line, then the body, as CPython reads a text signature.
  template <Text Body>
  static constexpr auto docstring = [] {
    constexpr char separator[] = "\n--\n\n";
    std::array<char, sizeof(Signature.chars) + sizeof(separator) + sizeof(Body.chars) - 2> out{};
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < sizeof(Signature.chars); ++k) out[at++] = Signature.chars[k];
    for (std::size_t k = 0; k + 1 < sizeof(separator); ++k) out[at++] = separator[k];
    for (std::size_t k = 0; k + 1 < sizeof(Body.chars); ++k) out[at++] = Body.chars[k];
    return out;
  }();
  // Keyword names, interned on first use and kept for the process.
  static inline std::array<PyObject*, count> interned{};

  // Matches and converts the arguments into `values`, or sets the exception.
  template <class Values>
  static bool convert(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Values& values) {
    static_assert(std::tuple_size_v<Values> == count, "the signature and the function differ in arity");
    std::array<PyObject*, count> given{};
    if (!py::detail::match_arguments(name(), names.data(), interned.data(), count, parsed.required, args,
                                     nargs, kwnames, given.data())) {
      return false;
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (convert_one<I>(given[I], std::get<I>(values)) && ...);
    }(std::make_index_sequence<count>());
  }

 private:
  template <std::size_t I, class T>
  static bool convert_one(PyObject* object, T& out) {
    using Value = typename detail::Optional<T>::type;
    constexpr bool text_default = parsed.text_default[I] != 0;
    static_assert(detail::Optional<T>::value == (parsed.has_default[I] && !text_default),
                  "a parameter is a std::optional exactly when its default is not a quoted text");
    static_assert(!text_default || std::is_same_v<T, std::string_view>,
                  "a quoted default belongs to a str parameter");
    const Arg arg{name(), names[I]};
    if constexpr (text_default) {
      if (object == nullptr) {
        out = std::string_view(parsed.names + parsed.text_default[I], parsed.text_default_size[I]);
        return true;
      }
      return Converter<Value>::convert(object, arg, out);
    } else if constexpr (detail::Optional<T>::value) {
      if (object == nullptr || (parsed.none_default[I] && object == Py_None)) return true;
      return Converter<Value>::convert(object, arg, out.emplace());
    } else {
      return Converter<Value>::convert(object, arg, out);
    }
  }
};

// A module function: Impl takes the converted arguments.
template <Text Signature, auto Impl>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using F = detail::Function<decltype(Impl)>;
  return guard([&]() -> PyObject* {
    typename F::Args values;
    if (!Declaration<Signature>::convert(args, nargs, kwnames, values)) return nullptr;
    return detail::to_python<typename F::Result>([&] { return std::apply(Impl, std::move(values)); });
  });
}

// A method: Impl takes the record SelfOf finds in self, then the converted arguments.
template <Text Signature, auto SelfOf, auto Impl>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using F = detail::Function<decltype(Impl)>;
  return guard([&]() -> PyObject* {
    typename detail::Tail<typename F::Args>::type values;
    if (!Declaration<Signature>::convert(args, nargs, kwnames, values)) return nullptr;
    return detail::to_python<typename F::Result>([&] {
      return std::apply([&](auto&&... v) { return Impl(SelfOf(self), std::move(v)...); }, std::move(values));
    });
  });
}

template <auto SelfOf, auto Impl>
PyObject* noargs_method_entry(PyObject* self, PyObject*) {
  return guard([&] {
    return detail::to_python<typename detail::Function<decltype(Impl)>::Result>([&] { return Impl(SelfOf(self)); });
  });
}

template <auto Impl>
PyObject* noargs_function_entry(PyObject*, PyObject*) {
  return guard([&] {
    return detail::to_python<typename detail::Function<decltype(Impl)>::Result>([&] { return Impl(); });
  });
}

// Method-table rows. A signature without parameters makes a METH_NOARGS entry, which
// refuses any argument with the interpreter's own error.
template <Text Signature, auto SelfOf, auto Impl, Text Body = "">
PyMethodDef method() {
  using D = Declaration<Signature>;
  if constexpr (D::count == 0) {
    return {D::name(), noargs_method_entry<SelfOf, Impl>, METH_NOARGS, D::template docstring<Body>.data()};
  } else {
    return {D::name(), as_cfunction(method_entry<Signature, SelfOf, Impl>), METH_FASTCALL | METH_KEYWORDS,
            D::template docstring<Body>.data()};
  }
}

template <Text Signature, auto Impl, Text Body = "">
PyMethodDef function() {
  using D = Declaration<Signature>;
  if constexpr (D::count == 0) {
    return {D::name(), noargs_function_entry<Impl>, METH_NOARGS, D::template docstring<Body>.data()};
  } else {
    return {D::name(), as_cfunction(function_entry<Signature, Impl>), METH_FASTCALL | METH_KEYWORDS,
            D::template docstring<Body>.data()};
  }
}

}  // namespace tabulon::py::call
