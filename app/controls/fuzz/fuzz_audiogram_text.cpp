// Audiogram texts come from the customer database: any bytes must read without harm, and what
// was read must survive writing and reading again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vel/controls/audiogram_text.h"

using namespace vel::controls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    AudiogramCurves read = audiogramFromText(text);
    AudiogramCurves again = audiogramFromText(audiogramToText(read));
    auto normalise = [](AudiogramCurve& c) {
        for (double& v : c)
            if (!audiogramValuePresent(v)) v = kAudiogramMissing;
    };
    normalise(read.air);
    normalise(read.bone);
    normalise(read.ucl);
    if (!(read == again)) std::abort();
    return 0;
}
