// The process's binding of the KX2 driver library: loaded from a path with the activation
// checks, every name of kQorFunctionNames looked up in binding order (a missing name leaves its
// entry empty), used by the plug-in objects of this module.
//
//   QorBinding& qor = QorBinding::instance();
//   qor.load(folder / "QorDriver.so");
//   int16_t r = qor.Qor_read(-1);        // throws QorUnbound when the entry is empty
//
// Modules stay mapped: "unloading" closes the box (Qor_close) and empties the entries. Each plug-in
// object counts as a user from its creation; the last user's release unloads a loaded library.
// Tests and the fuzz target install a table of their own with inject().
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "qor/qor_api.h"

namespace vel::kx2 {

// A call through an empty entry.
class QorUnbound : public std::runtime_error {
public:
    explicit QorUnbound(std::string_view name) : std::runtime_error(std::string(name) + " is not bound") {}
};

// The called functions' entries.
struct QorFunctions {
#define VEL_QOR_ENTRY(name, params) name##_fn name = nullptr;
    QOR_CALLED_FUNCTIONS(VEL_QOR_ENTRY)
#undef VEL_QOR_ENTRY
};

class QorBinding {
public:
    static QorBinding& instance();

    // Nothing when loaded already. False when the library cannot be loaded (nothing bound).
    bool load(const std::filesystem::path& path);
    // Binds a table as a loaded library (entries left null stay empty).
    void inject(const QorFunctions& table);
    bool loaded() const { return loaded_; }
    // Qor_close when loaded (its failure ignored), then the entries emptied.
    void unload();

    void addUser() { ++users_; }
    // The last user unloads.
    void removeUser();
    int users() const { return users_; }

    // Whether the name (one of kQorFunctionNames) has an entry.
    bool bound(std::string_view name) const;
    int boundCount() const;

#define VEL_QOR_CALL(name, params)                                 \
    template <class... Args>                                       \
    int16_t name(Args&&... args) const {                           \
        if (!table_.name) throw QorUnbound(#name);                 \
        return table_.name(std::forward<Args>(args)...);           \
    }
    QOR_CALLED_FUNCTIONS(VEL_QOR_CALL)
#undef VEL_QOR_CALL

private:
    QorBinding() = default;

    QorFunctions table_;
    std::array<void*, kQorFunctionNames.size()> entries_{};
    bool loaded_ = false;
    int users_ = 0;
};

}  // namespace vel::kx2
