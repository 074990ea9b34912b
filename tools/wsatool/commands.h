// wsatool's subcommands. Each takes the arguments after its own name and returns the exit
// status: 0 success, 1 a file was damaged, invalid or could not be written, 2 a usage error.
#pragma once

namespace wsatool {

int RunInfo(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunMake(int argc, char** argv);
int RunList(int argc, char** argv);
int RunExtract(int argc, char** argv);

} // namespace wsatool
