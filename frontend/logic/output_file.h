// Why the output file of an extraction cannot be written, told so that the
// user can act on it.
#pragma once

#include <string>

namespace veltra::frontend {

// The reason that path cannot be opened for writing: its folder is missing,
// it is a folder, another extraction is writing it (it holds the writers'
// lock), or what the system says. Looks without changing the file.
std::string outputFileProblem(const std::string& path);

// The message for a start refused because the output file cannot be written.
std::string outputFileMessage(const std::string& path);

}  // namespace veltra::frontend
