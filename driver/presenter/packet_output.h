// Layout matching and the packet file's lines.
//
// A packet line is a run of comma-terminated items:
//
//   NAME,<first sample index>,  label,value,  ...  EoP, ,<first text offset>,<text offset reached>
//
// literals print as " ,text,", ignored data fields and bus-event fields print
// nothing. The packet tables and the packet-file merge read this format.
#pragma once

#include <cstdint>
#include <string>

namespace veltra::presenter {

// Tries the protocol's layouts in file order; prints the first that matches
// and feeds its fields into the protocols named after them.
void MatchLayouts(int stream);
// Sizes the layout's last variable-width field from the packet's bits on its
// channel. 1 when the layout has one.
int SizeVariableField(int stream, int layout);
// Writes the packet line of a matched layout and performs the layer feed.
void PrintPacket(int stream, int layout);
// Appends the text of one value piece in a base (1 character, 2, 10, 16).
void FormatFieldValue(std::string& text, std::int32_t n, double d, int bits, int base,
                      int decimals);

}  // namespace veltra::presenter
