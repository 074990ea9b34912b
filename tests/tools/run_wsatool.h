// Runs the wsatool built beside the tests, as a shell would. Header-only.
#pragma once

#include "support/run_program.h"

#include <string>
#include <vector>

namespace wsatool::testing {

inline const std::string kWsatool = VORN_BINARY_DIR "/tools/wsatool/wsatool";

inline ProgramResult Wsatool(std::vector<std::string> args,
                             const std::vector<std::string>& extraEnv = {})
{
    args.insert(args.begin(), kWsatool);
    return RunProgram(args, extraEnv, 120);
}

// wsatool with its standard output sent to `file` (such as /dev/full) by a shell.
inline ProgramResult WsatoolWritingTo(const std::string& file, std::vector<std::string> args)
{
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$VORN_STDOUT\"", kWsatool});
    return RunProgram(args, {"VORN_STDOUT=" + file}, 120);
}

} // namespace wsatool::testing
