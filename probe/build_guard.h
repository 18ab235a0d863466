#pragma once
// Included by every source file of the probe itself. The probe must run to its
// answer on the very processors it rejects, so none of its code may be built
// for AVX, AVX2 or FMA. (Its header carries no guard: the bridge library,
// built for AVX2, calls the same test.)
#if defined(__AVX__) || defined(__FMA__)
#error "the processor probe must be built without AVX, AVX2 or FMA code generation"
#endif
