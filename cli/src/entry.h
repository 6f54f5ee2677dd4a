#pragma once
// The program's entry: parse, gather the shell's defaults, run the command,
// print its report or error, and give the exit status.

#include "commands/report.h"

namespace orvane {

// Prints a report: nothing when quiet; with json the compact JSON value on
// one line (null prints nothing); otherwise the text with a final line feed.
// A form longer than a report may print is not printed: the process then
// ends with status 1 and one line.
void emit(commands::Report report, bool json, bool quiet);

int main(int argc, char** argv);

}  // namespace orvane
