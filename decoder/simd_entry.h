// Marks a vector form that plain code may call. A 32-bit Windows host may
// call in with a stack aligned only to 4 bytes; on i686 such an entry point
// realigns its own stack so any vector spill stays aligned.
#ifndef TARQA_DECODER_SIMD_ENTRY_H
#define TARQA_DECODER_SIMD_ENTRY_H

#if defined(__i386__)
#define SIMD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define SIMD_ENTRY
#endif

#endif
