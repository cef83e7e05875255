/* tarqa: decoding tarqa files to PCM.
 *
 * Open a file from a path, from memory or through callbacks, read
 * interleaved frames as 16-bit integers or floats, ask for its facts and the
 * last loss, close it. Every function returns a negative TARQA_ERR_* code on
 * failure; tarqa_strerror() gives its text.
 *
 * A handle allocates once, at open, and never again; it holds no global
 * state and writes nothing to standard output or standard error. Handles
 * are independent: different handles may be used by different threads at
 * the same time, one handle by one thread at a time.
 *
 * On 32-bit x86 every function and every callback uses the C calling
 * convention (cdecl). */
#ifndef TARQA_TARQA_H
#define TARQA_TARQA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(TARQA_SHARED)
#if defined(TARQA_BUILDING)
#define TARQA_API __declspec(dllexport)
#else
#define TARQA_API __declspec(dllimport)
#endif
#elif defined(TARQA_BUILDING) && defined(__GNUC__)
#define TARQA_API __attribute__((visibility("default")))
#else
#define TARQA_API
#endif

#if defined(__i386__) || defined(_M_IX86)
#define TARQA_CDECL __attribute__((cdecl))
#else
#define TARQA_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes: every failure is negative. */
#define TARQA_OK 0
#define TARQA_ERR_INVALID_ARGUMENT (-1) /* a null handle or pointer, a bad size */
#define TARQA_ERR_OUT_OF_MEMORY (-2)    /* the allocator refused */
#define TARQA_ERR_NOT_TARQA (-3)        /* no tarqa header, or one refused */
#define TARQA_ERR_TRUNCATED (-4)        /* the input ends inside the header or seek table */
#define TARQA_ERR_IO (-5)               /* the path could not be opened; see errno_value */
#define TARQA_ERR_NOT_SEEKABLE (-6)     /* the input has no seek callback */
#define TARQA_ERR_SEEK_FAILED (-7)      /* the seek callback failed */
#define TARQA_ERR_LOSS (-8)             /* the read passed a loss; read on to go on */
#define TARQA_ERR_BAD_TARGET (-9)       /* a seek target below 0 */

/* Reads up to `size` bytes into `buffer`; returns the bytes read, 0 at the
 * end of the input, negative on an error (taken as the end). */
typedef long(TARQA_CDECL *tarqa_read_fn)(void *user, void *buffer, size_t size);
/* Moves to `offset` bytes from the start; returns 0 on success. */
typedef int(TARQA_CDECL *tarqa_seek_fn)(void *user, int64_t offset);
/* The current offset from the start, negative when unknown. */
typedef int64_t(TARQA_CDECL *tarqa_tell_fn)(void *user);

/* Input callbacks: read is required, seek and tell may be null (an
 * unseekable input decodes, and refuses tarqa_seek). */
typedef struct tarqa_callbacks {
    tarqa_read_fn read;
    tarqa_seek_fn seek;
    tarqa_tell_fn tell;
} tarqa_callbacks;

/* Allocator callbacks for one handle; a null allocator, or null functions,
 * mean the C library's malloc and free. alloc may return any alignment. */
typedef struct tarqa_allocator {
    void *(TARQA_CDECL *alloc)(void *user, size_t size);
    void(TARQA_CDECL *free)(void *user, void *block);
    void *user;
} tarqa_allocator;

/* The facts of an open file. Set `size` to sizeof(tarqa_info) before
 * tarqa_get_info; fields past the size given are not written, so later
 * versions can add fields at the end. */
typedef struct tarqa_info {
    uint32_t size;
    uint32_t channels;
    uint32_t sample_rate;
    uint64_t total_samples; /* frames, as the header states */
    uint32_t duration_ms;   /* total_samples in milliseconds */
    uint32_t bitrate;       /* bits per second: file size over duration */
    uint64_t file_size;     /* bytes, as the header states */
    uint32_t largest_block; /* bytes of the largest block */
    uint32_t seek_entries;
    int64_t block_count;   /* blocks in the file, -1 where not known (see below) */
    uint32_t block_frames; /* frames each block delivers */
} tarqa_info;

/* Where the last loss lay. */
typedef struct tarqa_loss {
    uint32_t size;          /* set to sizeof(tarqa_loss) */
    int64_t block;          /* the block at which decoding lost its way, -1 where not known */
    int64_t byte_offset;    /* input offset of that place */
    int64_t frames_skipped; /* frames not delivered because of it, -1 where not known */
} tarqa_loss;

/* Losses, tell and seek on damaged input. After lost framing the read goes
 * on at the next block found. Where the block headers tell that block's
 * number k (a seekable input whose headers lead from the last block read to
 * it, also over one block whose sync word is broken), frames_skipped counts
 * the frames an undamaged file gives in between and tarqa_tell() is k * N
 * once the loss is returned. Where they do not (a damaged size field, bytes
 * inserted or cut out, an unseekable input), frames_skipped and later
 * losses' block are -1 and tarqa_tell() goes on counting the frames
 * delivered until the next seek. An input that ends short, or in which no
 * block is found again before its end, reports one loss whose
 * frames_skipped is the rest of the length; tarqa_tell() stays at the
 * frames delivered. A seek whose target frame was lost lands on the next
 * block decoded (tarqa_tell() its first frame) and the next read returns
 * the loss.
 *
 * block_count is known at open for an input in memory whose seek table has
 * one entry per block up to its end, and otherwise once a read or a seek has
 * taken in the whole input with the position counting blocks. */

typedef struct tarqa_file tarqa_file;

/* The library's version: major << 16 | minor << 8 | patch. */
TARQA_API uint32_t TARQA_CDECL tarqa_version(void);
/* The version as text, "major.minor.patch". */
TARQA_API const char *TARQA_CDECL tarqa_version_string(void);

/* A constant text for an error code. */
TARQA_API const char *TARQA_CDECL tarqa_strerror(int error);

/* Opens a file; `error` (may be null) receives the code of a failure, 0 on
 * success; `errno_value` (may be null) the system's errno when the path
 * cannot be opened, else 0. `path` is UTF-8 on every system. */
TARQA_API tarqa_file *TARQA_CDECL tarqa_open_path(const char *path,
                                                  const tarqa_allocator *allocator, int *error,
                                                  int *errno_value);
/* Opens `size` bytes at `data`, which must stay valid until close. */
TARQA_API tarqa_file *TARQA_CDECL tarqa_open_memory(const void *data, size_t size,
                                                    const tarqa_allocator *allocator, int *error);
/* Opens through callbacks, reading from the input's current position. */
TARQA_API tarqa_file *TARQA_CDECL tarqa_open_callbacks(void *user, const tarqa_callbacks *callbacks,
                                                       const tarqa_allocator *allocator,
                                                       int *error);

/* Closes the file and frees its memory (and, for a path, the file). */
TARQA_API void TARQA_CDECL tarqa_close(tarqa_file *file);

TARQA_API int TARQA_CDECL tarqa_get_info(const tarqa_file *file, tarqa_info *info);

/* Reads up to `frames` interleaved frames. Returns the frames read, 0 at the
 * end, TARQA_ERR_LOSS once when reading passes a loss (the frames before it
 * come with the read before), or another negative code. */
/* The buffer's samples past the frames returned may be written too: a read
 * decodes whole blocks straight into the caller's buffer where they fit. */
TARQA_API long TARQA_CDECL tarqa_read_s16(tarqa_file *file, int16_t *pcm, long frames);
/* The same frames as tarqa_read_s16, each sample scaled by 1/32768. */
TARQA_API long TARQA_CDECL tarqa_read_float(tarqa_file *file, float *pcm, long frames);

/* The frame the next read delivers first. */
TARQA_API int64_t TARQA_CDECL tarqa_tell(const tarqa_file *file);
/* The frames the file delivers in all. */
TARQA_API int64_t TARQA_CDECL tarqa_length(const tarqa_file *file);

/* Moves to frame `frame`; a frame at or past the length moves to the end. */
TARQA_API int TARQA_CDECL tarqa_seek(tarqa_file *file, int64_t frame);

/* The last loss; TARQA_ERR_INVALID_ARGUMENT when there has been none. */
TARQA_API int TARQA_CDECL tarqa_last_loss(const tarqa_file *file, tarqa_loss *loss);

/* The code of the handle's last failure, 0 when none. */
TARQA_API int TARQA_CDECL tarqa_last_error(const tarqa_file *file);

/* ---- Encoding --------------------------------------------------------------
 *
 * Open an encoder on a path, on memory or on write callbacks, write
 * interleaved frames as 16-bit integers or floats, finish, close. The
 * container's header and seek table come first in the file but are known
 * only when the last frame has been coded: with an expected_frames hint and
 * an output that can seek (a path, or callbacks with seek) the encoder
 * reserves room for them, writes the blocks straight behind it and goes back
 * at finish; otherwise it holds the blocks in an anonymous temporary file
 * (not in memory) and copies them behind the head at finish. A memory
 * output grows as the blocks come.
 *
 * An encoder allocates through its handle's allocator as it goes (the
 * record of block sizes, a memory output, the head), never otherwise. The
 * same rules on handles and threads hold as for decoding. */

/* Encoder errors (continuing the decoder's codes). TARQA_ERR_TOO_LONG: the
 * container would pass the format's limits (2^32 frames, bytes, or ms).
 * TARQA_ERR_STATE: a call out of order (write after finish, output before
 * finish). */
#define TARQA_ERR_SETTINGS (-10)     /* channels, rate, bitrate or quality out of range */
#define TARQA_ERR_TOO_LONG (-11)     /* the container would pass the format's limits */
#define TARQA_ERR_EMPTY (-12)        /* finish with no frame written */
#define TARQA_ERR_WRITE_FAILED (-13) /* the output could not be written; for a path see errno */
#define TARQA_ERR_STATE (-14)        /* a call out of order */

/* What to encode. Set it up with tarqa_encoder_settings_init and change
 * what differs; `size` lets later versions add fields at the end (fields
 * past the size given take their defaults). */
typedef struct tarqa_encoder_settings {
    uint32_t size;         /* sizeof(tarqa_encoder_settings) */
    uint32_t channels;     /* 1..8 */
    uint32_t sample_rate;  /* 1..65535 Hz */
    uint32_t bitrate_kbps; /* average kbit/s counting every container byte; 0: use quality */
    int32_t quality;       /* 0..10 (10 the highest); -1: the default quality */
    /* Hint for callback/path outputs: reserve the seek table; 0 = unknown. */
    uint64_t expected_frames;
} tarqa_encoder_settings;

/* What a finished encode wrote. Set `size` to sizeof(tarqa_encoder_result);
 * fields past the size given are not written. */
typedef struct tarqa_encoder_result {
    uint32_t size; /* sizeof(tarqa_encoder_result) */
    uint64_t total_samples;
    uint64_t file_size;
    uint32_t block_count;
    double bitrate;          /* bit/s, 8 file_size / duration */
    int target_out_of_reach; /* bitrate mode: even the highest quality stayed below the target */
} tarqa_encoder_result;

/* Writes `size` bytes; returns 0 on success, non-zero on failure. */
typedef int(TARQA_CDECL *tarqa_write_fn)(void *user, const void *data, size_t size);
/* Output callbacks. Offsets count from where the output stood when the
 * encoder was opened; after a seek back the encoder seeks to the end again
 * before finish returns. */
typedef struct tarqa_write_callbacks {
    tarqa_write_fn write; /* required */
    /* Optional: moves to an offset from the output's start (the same type
     * as the input seek). */
    tarqa_seek_fn seek;
} tarqa_write_callbacks;

typedef struct tarqa_encoder tarqa_encoder;

/* Sets `size`, stereo, 44100 Hz, the default quality (5), no bitrate and
 * no hint. */
TARQA_API void TARQA_CDECL tarqa_encoder_settings_init(tarqa_encoder_settings *settings);
/* Opens an encoder writing to `path` (UTF-8 on every system; an existing
 * file is replaced). `error` (may be null) receives the code of a failure,
 * 0 on success: TARQA_ERR_IO when the path cannot be created, and then
 * `errno_value` (may be null) the system's errno, else 0. */
TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_path(const char *path,
                                                             const tarqa_encoder_settings *settings,
                                                             const tarqa_allocator *allocator,
                                                             int *error, int *errno_value);
/* Opens an encoder writing to memory (tarqa_encoder_output after finish). */
TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_memory(
    const tarqa_encoder_settings *settings, const tarqa_allocator *allocator, int *error);
/* Opens an encoder writing through callbacks. */
TARQA_API tarqa_encoder *TARQA_CDECL tarqa_encoder_open_callbacks(
    void *user, const tarqa_write_callbacks *callbacks, const tarqa_encoder_settings *settings,
    const tarqa_allocator *allocator, int *error);
/* Appends `frames` interleaved frames; returns 0 or a negative code. After
 * a failure every later write and the finish return TARQA_ERR_STATE. */
TARQA_API int TARQA_CDECL tarqa_encoder_write_s16(tarqa_encoder *encoder, const int16_t *pcm,
                                                  long frames);
/* Samples x 32768, rounded to the nearest integer, clipped to 16 bits. */
TARQA_API int TARQA_CDECL tarqa_encoder_write_float(tarqa_encoder *encoder, const float *pcm,
                                                    long frames);
/* Codes the last frames and completes the container; `result` may be
 * null. */
TARQA_API int TARQA_CDECL tarqa_encoder_finish(tarqa_encoder *encoder,
                                               tarqa_encoder_result *result);
/* Memory output, valid after finish until close. */
TARQA_API int TARQA_CDECL tarqa_encoder_output(const tarqa_encoder *encoder, const void **data,
                                               size_t *size);
/* Frees the handle; also after a failure. Without a finish, a path output
 * is removed. */
TARQA_API void TARQA_CDECL tarqa_encoder_close(tarqa_encoder *encoder);
/* The code of the handle's last failure, 0 when none. */
TARQA_API int TARQA_CDECL tarqa_encoder_last_error(const tarqa_encoder *encoder);

#ifdef __cplusplus
}
#endif

#endif
