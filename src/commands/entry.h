#pragma once

namespace commands {

// The whole program: parses the command line, runs one command routine and
// returns the process exit status (0 to 255).
int deniscope_main(int argc, char** argv);

} // namespace commands
