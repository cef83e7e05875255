// Choice of the conversion and crossfade forms from the CPU variant word.
#include "decoder/synthesis_forms.h"

#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/pcm_convert.h"

synthesis_forms synthesis_forms_for_cpu(uint32_t cpu_variant) {
    synthesis_forms forms;
    if (cpu_variant & CPU_SSE2) {
        forms.float_to_pcm_mono = float_to_pcm_mono_sse2;
        forms.float_to_pcm_stereo = float_to_pcm_stereo_sse2;
        forms.crossfade_tail = crossfade_tail_sse2;
        return forms;
    }
    forms.float_to_pcm_mono = float_to_pcm_mono_plain;
    forms.float_to_pcm_stereo = float_to_pcm_stereo_plain;
#if defined(__i386__) || defined(__x86_64__)
    forms.crossfade_tail = (cpu_variant & CPU_MMX) ? crossfade_tail_mmx : crossfade_tail_plain;
#else
    // MMX is x86's alone; other builds have no MMX form.
    forms.crossfade_tail = crossfade_tail_plain;
#endif
    return forms;
}
