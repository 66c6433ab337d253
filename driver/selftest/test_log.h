// The self-test's diagnostic log, kqlog.txt in the current folder.
//
// The first line, written when a test starts (the file is created or
// truncated), is "<tick>:  KQ Log Init" (two blanks); every message after it
// is one "<tick>: <text>" line, the tick being the millisecond tick count as
// a signed decimal. Lines end in CR LF. The file is opened for each line and
// closed again, so the log is complete on disk after every line; a line whose
// file cannot be opened is not written and nothing else happens.
#pragma once

namespace veltra::selftest {

inline constexpr const char* kTestLogName = "kqlog.txt";

// Messages are formatted into a buffer of this size; longer ones are cut.
inline constexpr int kMessageBufferSize = 1000;

void InitTestLog();

// Formats a message as printf does (in the "C" locale) and appends its line.
void WriteTestLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace veltra::selftest
