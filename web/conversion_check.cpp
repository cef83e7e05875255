// Checks, run in node on the WebAssembly build, that the module converts
// and crossfades exactly as x86-64 does: the probe reports SSE2, the forms
// chosen are the SSE2 ones, their products are rounded to single precision
// and then to the nearest integer with ties to even, out-of-range values and
// NaN saturate as on x86, and the SIMD crossfade equals the plain one.
// Prints one line per failure and exits non-zero if there is any.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <cstdint>
#include <vector>

#include "decoder/cpu_probe.h"
#include "decoder/crossfade.h"
#include "decoder/pcm_convert.h"
#include "decoder/synthesis_forms.h"

namespace {

int failures = 0;

void expect(bool ok, const char *what, double value, int got, int want) {
    if (ok) return;
    ++failures;
    printf("FAIL %s: %.9g gives %d, want %d\n", what, value, got, want);
}

// The x86-64 rule: the product rounded to float, then to the nearest
// integer (ties to even), clamped to the 16-bit range; NaN gives -32768.
int16_t x86_pcm(float x, float scale) {
    const float p = x * scale;
    if (!(p >= -32768.0f)) return -32768;
    if (p > 32767.0f) return 32767;
    return (int16_t)nearbyint((double)p);
}

struct value_case {
    float x, scale;
    int16_t want;
};

const value_case cases[] = {
    // Ties go to the even neighbour.
    {0.5f, 1.0f, 0},
    {1.5f, 1.0f, 2},
    {2.5f, 1.0f, 2},
    {-2.5f, 1.0f, -2},
    {-0.5f, 1.0f, 0},
    {32766.5f, 1.0f, 32766},
    // Saturation by sign, also beyond the 32-bit range.
    {40000.0f, 1.0f, 32767},
    {-40000.0f, 1.0f, -32768},
    {1e30f, 1e9f, 32767},
    {-1e30f, 1e9f, -32768},
    {NAN, 1.0f, -32768},
};

void check_values() {
    for (const value_case &c : cases) {
        alignas(16) float left[8], right[8];
        alignas(16) int16_t mono[8], stereo[16];
        for (int i = 0; i < 8; ++i) left[i] = right[i] = c.x;
        // Eight values take the vector loop, one more the tail.
        float_to_pcm_mono_sse2(left, 8, c.scale, mono);
        float_to_pcm_stereo_sse2(left, right, 8, c.scale, stereo);
        for (int i = 0; i < 8; ++i) expect(mono[i] == c.want, "mono", c.x, mono[i], c.want);
        for (int i = 0; i < 16; ++i) expect(stereo[i] == c.want, "stereo", c.x, stereo[i], c.want);
        float_to_pcm_mono_sse2(left, 1, c.scale, mono);
        expect(mono[0] == c.want, "mono tail", c.x, mono[0], c.want);
    }
}

// Products whose double value lies off a half but whose float rounding
// lands on one (or across one): the single-precision rule decides them.
void check_single_rounding() {
    const float scale = 0.70710677f;
    int found = 0;
    alignas(16) float x[8];
    alignas(16) int16_t out[8];
    for (uint32_t k = 0; k < 2000000 && found < 64; ++k) {
        const float v = 1.0f + (float)k * 0.0123457f;
        const double exact = (double)v * (double)scale;
        if (nearbyint(exact) == nearbyint((double)(v * scale))) continue;
        ++found;
        for (int i = 0; i < 8; ++i) x[i] = v;
        float_to_pcm_mono_sse2(x, 8, scale, out);
        expect(out[0] == x86_pcm(v, scale), "single rounding", v, out[0], x86_pcm(v, scale));
    }
    expect(found > 0, "single-rounding cases found", 0, found, 1);
}

void check_crossfade() {
    uint32_t seed = 12345;
    for (uint32_t shift = 3; shift <= 8; ++shift) {
        const uint32_t n = 1u << shift;
        alignas(16) int16_t tail[256], plain[256], simd[256];
        for (uint32_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            tail[i] = (int16_t)(seed >> 16);
            seed = seed * 1664525u + 1013904223u;
            plain[i] = simd[i] = (int16_t)(seed >> 16);
        }
        crossfade_tail_plain(plain, tail, shift);
        crossfade_tail_sse2(simd, tail, shift);
        for (uint32_t i = 0; i < n; ++i)
            expect(plain[i] == simd[i], "crossfade", i, simd[i], plain[i]);
    }
}

void check_choice() {
    const uint32_t word = cpu_variant_fill();
    expect((word & CPU_SSE2) != 0, "probe reports SSE2", 0, (int)word, (int)CPU_SSE2);
    const synthesis_forms forms = synthesis_forms_for_cpu(word);
    expect(forms.float_to_pcm_mono == float_to_pcm_mono_sse2, "mono form", 0, 0, 1);
    expect(forms.float_to_pcm_stereo == float_to_pcm_stereo_sse2, "stereo form", 0, 0, 1);
    expect(forms.crossfade_tail == crossfade_tail_sse2, "crossfade form", 0, 0, 1);
}

}  // namespace

int main() {
    check_choice();
    check_values();
    check_single_rounding();
    check_crossfade();
    printf("%s: %d failures\n", failures ? "FAIL" : "ok", failures);
    return failures ? 1 : 0;
}
