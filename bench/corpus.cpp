// Corpus generator for the benchmarks (filled in with the start-up benchmark).
