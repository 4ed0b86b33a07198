// varlock-tessel-cli: installs and uninstalls Varlock mods from the command line.
#include "cli/CommandLine.h"
#include "cli/TerminalUi.h"
#include "platform/Environment.h"

#include <iostream>

int main(int argc, char** argv) {
    plat::SettleTimeZone();
    const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
    plat::ConsoleStream out(plat::ConsoleStream::Which::Output);
    plat::ConsoleStream err(plat::ConsoleStream::Which::Error);
    const int status = RunCommandLine(args, {std::cin, out.Get(), err.Get(), StderrIsTerminal()});
    out.Get().flush();
    return out.Get() ? status : kExitFailed; // a result that could not be written is a failure
}
