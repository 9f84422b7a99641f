/*
 * Passes the command line to `korvex::run` and returns its exit code.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return korvex::run(argc, argv); }
