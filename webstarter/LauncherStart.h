#pragma once

#include <string>

namespace KeltoStarter {

// Starts the program (a full path) in the directory with the two arguments
// "-t" and the token, and does not wait for it. The token reaches the
// program as one argument whatever it holds: no shell or command line is
// ever built from it outside Windows. Windows passes the parameters text
// " -t <token>" to the shell and asks for elevation from Vista on. True when
// the system accepted the request.
bool startLauncherProgram(const std::string& program, const std::string& token, const std::string& directory);

} // namespace KeltoStarter
