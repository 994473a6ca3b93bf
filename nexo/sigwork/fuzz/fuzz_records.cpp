// DSP load records: any bytes read without harm; a pushed-back record comes again, and nothing
// follows the end.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "chunked_stream.h"
#include "sigwork/program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChunkedBuffer pieces(reinterpret_cast<const char*>(data), size, size % 5 + 1);
    std::istream in(&pieces);
    sigwork::Program::LoadRecords records(in);
    sigwork::Program::LoadRecords::Record r, again;
    size_t count = 0;
    while (records.next(r)) {
        if (++count % 3 == 0) {
            records.pushBack();
            if (!records.next(again) || again.memory != r.memory || again.address != r.address || again.value != r.value)
                std::abort();
        }
        if (count > size) std::abort();
    }
    if (records.next(r)) std::abort();
    return 0;
}
