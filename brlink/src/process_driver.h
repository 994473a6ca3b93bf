// ProcessDriver: the DriverLibrary of one vendor driver for the process, found by
// vel::loadLibraryByName.
#pragma once

#include "brlink/driver_library.h"
#include "vel/com/activation.h"

namespace brlink {

// Binds a driver function table from a library loaded by name. Before a successful Load and after
// Free, table_ holds file.placeholders(), so Functions() always returns a filled table. Load
// returns 0 when already loaded. It returns file.notFound if loading fails and file.incomplete if
// bind returns true; in both cases the current table is kept.
template <class Table>
class ProcessDriver final : public DriverLibrary<Table> {
public:
    explicit ProcessDriver(const DriverFile<Table>& file) : file_(file), table_(file.placeholders()) {}

    int Load(const char* const* names, int count) override {
        if (loaded_) return 0;
        void* handle = nullptr;
        if (FAILED(vel::loadLibraryByName(file_.name, &handle)) || !handle) return file_.notFound;
        Table bound = file_.placeholders();
        if (file_.bind(handle, bound, std::span<const char* const>(names, static_cast<size_t>(count))))
            return file_.incomplete;
        table_ = bound;
        loaded_ = true;
        return 0;
    }
    void Free() override {
        if (!loaded_) return;
        table_ = file_.placeholders();
        loaded_ = false;
    }
    bool Loaded() const override { return loaded_; }
    const Table& Functions() const override { return table_; }

private:
    // A reference, so the DriverFile must outlive this object.
    const DriverFile<Table>& file_;
    Table table_;
    bool loaded_ = false;
};

}  // namespace brlink
