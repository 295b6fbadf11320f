#pragma once

// On several threads each thread allocates from a heap of its own, and what
// one thread frees serves only that thread. Once the C library has seen a
// large block freed it keeps blocks of that size in the heaps instead of
// mapping them apart, and holds freed space up to twice that size at the top
// of each heap: across many threads this comes to a tenth of the run's peak.
// With more than one thread, blocks from a few mebibytes on are therefore
// always mapped apart (and go back to the system when freed); fixing the
// threshold also keeps the heaps' trimming at its small default. A run on one
// thread does not ask for it: its one heap reuses what it freed, and giving
// it back would only cost the faults of taking it again. The setting holds
// for the rest of the process once made.
void TuneHeapForThreads(unsigned threads);
