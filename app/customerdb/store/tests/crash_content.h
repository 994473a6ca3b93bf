// What the crash test's writer saves for a sequence number: large device data, different for
// every number, with quotes, CR LF and non-ASCII text.
#pragma once

#include <string>

#include "vel/customerdb/schema.h"

namespace vel::customerdb::crashtest {

inline std::string deviceXml(int sequence, char side) {
    std::string xml = "<?xml version=\"1.0\"?>\r\n<DSP_Device seq=\"" + std::to_string(sequence) + "\" side='" + side + "'>\r\n";
    for (int i = 0; i < 30000; ++i)
        xml += "<P n=\"" + std::to_string(i) + "\">" + std::to_string(sequence * 7919 + i) + " \xC3\xBC'\"</P>\r\n";
    return xml + "</DSP_Device>";
}

inline SessionValues sessionValues(int sequence) {
    return {"Session " + std::to_string(sequence), "Left " + std::to_string(sequence),
            "Right " + std::to_string(sequence), deviceXml(sequence, 'L'), deviceXml(sequence, 'R')};
}

}  // namespace vel::customerdb::crashtest
