/*
 * Keeps one process-wide binding to the driver library. load resolves every name in
 * kQorFunctionNames into entries_ and fills the typed table_ for the called functions; inject
 * instead installs a given table and mirrors it into entries_, and both mark the binding loaded.
 * unload calls Qor_close and empties both tables, and removeUser does so when the last user goes;
 * bound and boundCount read entries_.
 */
#include "vel/kx2/qordriver_binding.h"

#include <dlfcn.h>

#include "vel/com/activation.h"

namespace vel::kx2 {

namespace {

// An unknown name yields the table size, which bound treats as not bound.
size_t indexOf(std::string_view name) {
    for (size_t i = 0; i < kQorFunctionNames.size(); ++i)
        if (kQorFunctionNames[i] == name) return i;
    return kQorFunctionNames.size();
}

}  // namespace

QorBinding& QorBinding::instance() {
    static QorBinding binding;
    return binding;
}

bool QorBinding::load(const std::filesystem::path& path) {
    // Once loaded, later calls return true without loading again.
    if (loaded_) return true;
    void* handle = nullptr;
    if (FAILED(vel::loadModule(path, &handle)) || !handle) return false;
    // Names the library does not export are left null by dlsym.
    for (size_t i = 0; i < kQorFunctionNames.size(); ++i)
        entries_[i] = ::dlsym(handle, std::string(kQorFunctionNames[i]).c_str());
#define VEL_QOR_TAKE(name, params) table_.name = reinterpret_cast<name##_fn>(entries_[indexOf(#name)]);
    QOR_CALLED_FUNCTIONS(VEL_QOR_TAKE)
#undef VEL_QOR_TAKE
    loaded_ = true;
    return true;
}

void QorBinding::inject(const QorFunctions& table) {
    // Cleared first, so only functions in QOR_CALLED_FUNCTIONS get entries, and null ones in the
    // table stay unbound.
    entries_ = {};
    table_ = table;
#define VEL_QOR_GIVE(name, params) entries_[indexOf(#name)] = reinterpret_cast<void*>(table_.name);
    QOR_CALLED_FUNCTIONS(VEL_QOR_GIVE)
#undef VEL_QOR_GIVE
    loaded_ = true;
}

void QorBinding::unload() {
    if (loaded_ && table_.Qor_close) {
        try {
            table_.Qor_close();
        } catch (...) {
        }
    }
    table_ = QorFunctions{};
    entries_ = {};
    loaded_ = false;
}

void QorBinding::removeUser() {
    // Only the drop from one user to zero unloads; at zero, further calls change nothing.
    if (users_ > 0 && --users_ == 0 && loaded_) unload();
}

bool QorBinding::bound(std::string_view name) const {
    const size_t i = indexOf(name);
    return i < entries_.size() && entries_[i] != nullptr;
}

int QorBinding::boundCount() const {
    int n = 0;
    for (void* e : entries_) n += e != nullptr;
    return n;
}

}  // namespace vel::kx2
