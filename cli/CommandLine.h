// The command-line front end: argument parsing and the commands list, show, inspect, install and
// uninstall, run on the same core as the GUI.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// Exit statuses.
enum ExitStatus : int {
    kExitDone = 0,
    kExitFailed =
        1,          // refused, failed or declined; also another program is changing the game folder
    kExitUsage = 2, // usage error or no game folder
};

struct CliStreams {
    std::istream& in;   // answers to questions
    std::ostream& out;  // results only
    std::ostream& err;  // messages, questions and the progress line
    bool errIsTerminal; // draw the progress line
};

// The text printed by --help.
std::string UsageText();

// Runs one invocation; args excludes the program name. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, const CliStreams& streams);
