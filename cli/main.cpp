// varlock-tessel-cli: installs and uninstalls Varlock mods from the command line.
#include "cli/CommandLine.h"
#include "cli/TerminalUi.h"
#include "platform/Environment.h"

#include <iostream>

int main(int argc, char** argv) {
    plat::SettleTimeZone();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = RunCommandLine(args, {std::cin, std::cout, std::cerr, StderrIsTerminal()});
    std::cout.flush();
    return std::cout ? status : kExitFailed; // a result that could not be written is a failure
}
