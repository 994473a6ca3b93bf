// Compiles any bytes as a script; what compiles runs under a step budget against a recording
// host. Nothing may crash, hang or leak; every error must be a ScriptError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vel/text/cp1252.h"
#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/testing/recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = vel::toUtf16(vel::decodeText(bytes).utf8);
    std::shared_ptr<const vel::vbs::Program> program;
    try {
        program = vel::vbs::Engine::compile(text, "fuzz.bas");
    } catch (const vel::vbs::ScriptError&) {
        return 0;
    }
    vel::vbs::Engine engine;
    engine.setHost(std::make_shared<vel::vbs::testing::RecordingHost>());
    engine.setStepBudget(20000);
    try {
        engine.addCode(program);
        if (engine.hasRoutine(u"Main") && engine.parameterCount(u"Main") == 0u) engine.call(u"Main", {});
    } catch (const vel::vbs::ScriptError&) {
    }
    return 0;
}
