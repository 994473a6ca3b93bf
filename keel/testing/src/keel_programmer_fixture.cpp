/*
 * Holds one rig, built from the arguments in the rig's own order: kind, then anyLocation.
 */
#include "keel/testing/keel_programmer_fixture.h"

namespace keel::testing {

KeelProgrammerFixture::KeelProgrammerFixture(bool anyLocation, ProgrammerKind kind) : rig(kind, anyLocation) {}

KeelProgrammerFixture::~KeelProgrammerFixture() = default;

}  // namespace keel::testing
