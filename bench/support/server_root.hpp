#pragma once
// Benchmarks that measure inside the throw-away server root: started outside
// it, the program runs itself again through the root's entry with the same
// arguments (this call then never returns); inside, it answers true. Call it
// before the benchmark library starts, from a namespace-scope initialiser.

namespace korvex::bench {

bool im_server_root();

}  // namespace korvex::bench
