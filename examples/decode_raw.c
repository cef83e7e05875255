/* Decodes a tarqa file to raw interleaved 16-bit PCM in the machine's byte
 * order: decode_raw IN OUT. */
#include <stdio.h>

#include <tarqa/tarqa.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: decode_raw IN OUT\n");
        return 2;
    }
    int error = 0, errno_value = 0;
    tarqa_file *in = tarqa_open_path(argv[1], NULL, &error, &errno_value);
    if (!in) {
        fprintf(stderr, "%s: %s\n", argv[1], tarqa_strerror(error));
        return 1;
    }
    tarqa_info info = {sizeof info};
    tarqa_get_info(in, &info);
    FILE *out = fopen(argv[2], "wb");
    if (!out) return 1;
    /* Holds 4096 samples for each of up to 8 channels, the container's limit. */
    int16_t pcm[4096 * 8];
    long n;
    while ((n = tarqa_read_s16(in, pcm, 4096)) != 0) {
        /* Tested before the other negative results: a loss is reported and reading goes on, while
           any other error ends the loop. */
        if (n == TARQA_ERR_LOSS) {
            fprintf(stderr, "%s: %s\n", argv[1], tarqa_strerror((int)n));
            continue;
        }
        if (n < 0) break;
        fwrite(pcm, sizeof pcm[0] * info.channels, (size_t)n, out);
    }
    fclose(out);
    tarqa_close(in);
    /* n is 0 after a normal end, so losses reported on the way still exit with 0. */
    return n < 0 ? 1 : 0;
}
