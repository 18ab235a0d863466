#pragma once

namespace morvex {
// The worker program: reads its three channels from the command line, runs the
// request and writes the result; returns the process exit code.
int worker_main(int argc, char** argv);
}  // namespace morvex
