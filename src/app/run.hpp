#pragma once

namespace korvex {

// The whole life of the process: logging, front end, setup hook, event loop,
// exit event. Answers the process exit code.
int run(int argc, const char* const* argv);

}  // namespace korvex
