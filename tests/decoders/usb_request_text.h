// The text that both USB decoders write for a standard request, made from
// the bytes of a SETUP's DATA packet as they went onto the wire: the
// expected text of the decoder tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace veltra::test {

// Nothing for a packet too short to hold the request fields: no request is
// named from bits that never came.
inline std::string usbRequestText(const std::vector<std::uint8_t>& d) {
    if (d.size() < 8) return "";
    const unsigned value = d[2] | d[3] << 8, index = d[4] | d[5] << 8, length = d[6] | d[7] << 8;
    char b[96] = "";
    switch (d[1]) {
        case 0:
            return "GET_STATUS ";
        case 1:
            return "CLEAR_FEATURE ";
        case 3:
            return "SET_FEATURE ";
        case 5:
            std::snprintf(b, sizeof b, "SET_ADDRESS %u", value);
            return b;
        case 6: {
            static const char* const kTypes[] = {"", "DEVICE ", "CONFIG ", "STRING "};
            std::snprintf(b, sizeof b, "GET DESCRIPTOR %sLength:%u",
                          (value >> 8) < 4 ? kTypes[value >> 8] : "", length);
            return b;
        }
        case 7:
            return "SET_DESCRIPTOR ";
        case 8:
            return "GET_CONFIGURATION ";
        case 9:
            std::snprintf(b, sizeof b, "SET_CONFIGURATION %u", value);
            return b;
        case 10:
            return "GET_INTERFACE ";
        case 11:
            std::snprintf(b, sizeof b, "SET_INTERFACE Alt Setting:%u  Interface:%u", value, index);
            return b;
        case 12:
            return "SYNC_FRAME ";
        default:
            return "";
    }
}

}  // namespace veltra::test
