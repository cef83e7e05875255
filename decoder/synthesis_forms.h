// The conversion and crossfade forms one frame's synthesis runs, chosen from
// the CPU variant word once per call rather than per sample.
#ifndef TARQA_DECODER_SYNTHESIS_FORMS_H
#define TARQA_DECODER_SYNTHESIS_FORMS_H

#include <stdint.h>

typedef void (*pcm_mono_fn)(const float *samples, uint32_t count, float scale, int16_t *out);
typedef void (*pcm_stereo_fn)(const float *left, const float *right, uint32_t frames, float scale,
                              int16_t *out);
typedef void (*crossfade_fn)(int16_t *output, const int16_t *tail, uint32_t shift);

struct synthesis_forms {
    pcm_mono_fn float_to_pcm_mono;
    pcm_stereo_fn float_to_pcm_stereo;
    crossfade_fn crossfade_tail;
};

// CPU_SSE2 selects the SSE2 conversion and crossfade; otherwise CPU_MMX
// selects the MMX crossfade; otherwise everything is plain. A word of 0
// (never probed) gives the plain forms.
synthesis_forms synthesis_forms_for_cpu(uint32_t cpu_variant);

#endif
