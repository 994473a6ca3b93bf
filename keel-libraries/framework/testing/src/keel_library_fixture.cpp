/*
 * Installs the built KeelTestLibrary into the rig, which is constructed first as the
 * earlier-declared member.
 */
#include "keel/testing/keel_library_fixture.h"

namespace keel::testing {

std::filesystem::path testLibraryBuildPath() { return KEEL_TEST_LIBRARY_PATH; }

KeelLibraryFixture::KeelLibraryFixture() : testLibrary(rig.addLibrary(testLibraryBuildPath())) {}

}  // namespace keel::testing
