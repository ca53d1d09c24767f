/*
 * Holds the two host hooks as plain process-wide pointers and supplies the fallback while either
 * is null.
 */
#include "errors.hpp"

namespace velmorapid {
namespace {
AssertionsEnabledFn g_assertions = nullptr;
WarnFn g_warn = nullptr;
}  // namespace

// Passing null brings back the default, assertions on.
void set_assertions_hook(AssertionsEnabledFn fn) noexcept { g_assertions = fn; }
bool assertions_enabled() { return g_assertions ? g_assertions() : true; }

void set_warn_hook(WarnFn fn) noexcept { g_warn = fn; }
void host_warn(Warning category, const std::string& text) {
    // With no hook the warning is dropped silently.
    if (g_warn) g_warn(category, text);
}

}  // namespace velmorapid
