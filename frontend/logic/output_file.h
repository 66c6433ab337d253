// Why the output file of an extraction cannot be written, told so that the
// user can act on it.
#pragma once

#include <string>

namespace veltra::frontend {

// The reason that path cannot be opened for writing: its folder is missing,
// it is a folder or something else that is not a regular file (a FIFO, a
// device), another extraction is writing it (it holds the writers' lock), or
// what the system says. Looks without changing the file.
std::string outputFileProblem(const std::string& path);

// The message for a start refused because the output file cannot be written.
std::string outputFileMessage(const std::string& path);

// Checked at "Go", before the monitoring window opens: empty when path can be
// opened for writing now, else outputFileMessage(path). Opens the file as an
// extraction does, without truncating it (a missing file is made empty); what
// is not a regular file is refused without being opened for writing.
std::string outputFileStartProblem(const std::string& path);

// True when path is a file that is not empty: "Go" would replace what an
// earlier run saved there.
bool holdsEarlierCapture(const std::string& path);

}  // namespace veltra::frontend
