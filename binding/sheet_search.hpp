#pragma once
// The search methods of Sheet, listed after its other methods.

#include <span>

#include "binding/py.hpp"
#include "core/sheet.hpp"

namespace tabulon::binding {

std::span<const PyMethodDef> sheet_search_methods();

}  // namespace tabulon::binding
