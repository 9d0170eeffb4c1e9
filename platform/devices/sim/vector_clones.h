// Loops of the simulated devices that make a block of samples at a time are
// built for AVX-512 (x86-64-v4) and AVX2 as well, taken where the processor
// has them; the sources holding them are compiled without fused
// multiply-adds, so the values are the same in every build.
// ThreadSanitizer instruments the resolver that picks a clone, and that
// resolver runs while the library is being loaded, before the sanitizer has
// started: such a build takes the default code only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VELMORA_SIM_CLONES
#else
#define VELMORA_SIM_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
