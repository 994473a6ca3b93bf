/*
 * Builds the NOAHlink test set-up. The server module goes into the temporary installation only
 * when registered is true. Both chips are attached to the simulated NOAHlink, which stays
 * installed until destruction.
 */
#include "noahlink_link.h"

#include <vector>

namespace brlink::testing {

std::filesystem::path noahlinkModuleBuildPath() { return NOAHLINK_MODULE; }

namespace {
// An empty list gives an installation with no server in it.
std::vector<std::filesystem::path> serverIf(bool registered) {
    if (!registered) return {};
    return {noahlinkModuleBuildPath()};
}
}  // namespace

NoahlinkLink::NoahlinkLink(int generation, bool registered)
    : installation(serverIf(registered)), left(generation), right(generation) {
    noahlink.attach(0, &left);
    noahlink.attach(1, &right);
    vel::sim::Noahlink::install(&noahlink);
}

NoahlinkLink::~NoahlinkLink() { vel::sim::Noahlink::install(nullptr); }

}  // namespace brlink::testing
