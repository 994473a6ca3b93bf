// Snapshot enumerator of GUIDs.
#include "vel/com/enum.h"
#include "vel/com/snapshot_enum.h"

namespace vel {

ComPtr<IEnumGUID> makeGuidEnum(std::vector<GUID> items) {
    return SnapshotEnum<IEnumGUID, GUID>::create(std::move(items));
}

}  // namespace vel
