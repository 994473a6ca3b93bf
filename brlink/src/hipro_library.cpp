#include "brlink/hipro_library.h"

#include <span>

#include "brlink/errors.h"
#include "hip32225/binding.h"
#include "vel/com/activation.h"

namespace brlink {

namespace {

constexpr int kPlaceholderLastError = 205;

class DriverLibrary final : public HiProLibrary {
public:
    int Load(const char* const* names, int count) override {
        if (loaded_) return 0;
        void* handle = nullptr;
        if (FAILED(vel::loadLibraryByName("HIP32225.DLL", &handle)) || !handle) return kErrHiProMissing;
        Hip32225Table bound = HiProPlaceholders();
        if (hip32225::Bind(handle, bound, std::span<const char* const>(names, static_cast<size_t>(count))))
            return kErrHiProDriverVersion;
        table_ = bound;
        loaded_ = true;
        return 0;
    }
    void Free() override {
        if (!loaded_) return;
        table_ = HiProPlaceholders();
        loaded_ = false;
    }
    bool Loaded() const override { return loaded_; }
    const Hip32225Table& Functions() const override { return table_; }

private:
    Hip32225Table table_ = HiProPlaceholders();
    bool loaded_ = false;
};

}  // namespace

Hip32225Table HiProPlaceholders() {
    Hip32225Table t{};
#define BRLINK_PLACEHOLDER(name, params) t.name = [](auto...) { return 0; };
    HIP32225_FUNCTIONS(BRLINK_PLACEHOLDER)
#undef BRLINK_PLACEHOLDER
    t.GetLastHiProError = [] { return kPlaceholderLastError; };
    return t;
}

HiProLibrary& ProcessHiProLibrary() {
    static DriverLibrary library;
    return library;
}

}  // namespace brlink
